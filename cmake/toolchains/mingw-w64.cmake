# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model); cmake/windows.cmake
# does the rest (static run-times, BLAS/LAPACK, Wine as the emulator that runs the tests):
#   cmake -S . -B build-win -G Ninja --toolchain cmake/toolchains/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WVK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${WVK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WVK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_Fortran_COMPILER ${WVK_MINGW_TRIPLE}-gfortran-posix)
set(CMAKE_RC_COMPILER ${WVK_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${WVK_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${WVK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

