# The Windows build, cross-compiled with MinGW-w64 (cmake/toolchains/mingw-w64.cmake): wvk.dll on a
# static reference CBLAS/LAPACK built from Debian's sources, Google Test built from Debian's sources,
# and the tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The Windows build is cross-compiled: --toolchain cmake/toolchains/mingw-w64.cmake")
endif()
set(WVK_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(WVK_FUZZ OFF CACHE BOOL "" FORCE)

# The Windows stack is only 16-byte aligned and GCC does not realign it, yet it can emit aligned 32-byte
# moves for AVX values it keeps there (GCC bug 54412). The assembler turns every aligned vector move into
# its unaligned form (same speed on aligned data), so the AVX2 kernels chosen at run time are safe on
# any stack; tests/windows checks the DLL for aligned wide moves.
add_compile_options(-Wa,-muse-unaligned-vector-move)
# libgcc, libstdc++, libgfortran, libquadmath and winpthread are linked in: the DLL and the programs
# import system DLLs only.
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")

# Programs and DLLs side by side in bin/, as a Windows host has them: the loader finds dxrt.dll and
# wvk.dll beside the program, under these names (no "lib" prefix).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Reference BLAS, CBLAS and LAPACK, cross-built once per build tree.
set(WVK_LAPACK_PREFIX ${CMAKE_BINARY_DIR}/lapack CACHE PATH "Cross-built static BLAS, CBLAS and LAPACK")
if(NOT EXISTS ${WVK_LAPACK_PREFIX}/.wvk-lapack-done)
  message(STATUS "Cross-building BLAS, CBLAS and LAPACK into ${WVK_LAPACK_PREFIX} (once per build tree)")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/build-lapack.sh ${WVK_LAPACK_PREFIX}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/windows/build-lapack.sh failed (logs under ${WVK_LAPACK_PREFIX}.work)")
  endif()
endif()
# The libraries in link order, each after the ones that use it; the Fortran run-time last.
set(WVK_CBLAS_INCLUDE ${WVK_LAPACK_PREFIX}/include CACHE PATH "" FORCE)
set(WVK_CBLAS_LIBRARY ${WVK_LAPACK_PREFIX}/lib/libcblas.a CACHE FILEPATH "" FORCE)
set(LAPACK_LIBRARIES ${WVK_LAPACK_PREFIX}/lib/liblapack.a)
set(BLAS_LIBRARIES ${WVK_LAPACK_PREFIX}/lib/libblas.a gfortran quadmath)
# find_package(BLAS) and find_package(LAPACK) take the libraries above.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)

# Google Test from Debian's sources (libgtest-dev ships them), found by find_package(GTest) as a package.
if(WVK_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
  file(WRITE ${CMAKE_BINARY_DIR}/gtest-package/GTestConfig.cmake "# Targets made by cmake/windows.cmake\n")
  set(GTest_DIR ${CMAKE_BINARY_DIR}/gtest-package CACHE PATH "" FORCE)
endif()

# Wine runs the programs headless, in a prefix of the build tree made here once (a few seconds), so
# that parallel first starts do not race to make it.
find_program(WVK_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(WVK_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(WVK_WINE)
  set(WVK_WINE_ENV WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${WVK_WINE_ENV}
                                    ${WVK_WINE})
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/wine-prefix/system.reg)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init RESULT_VARIABLE rc OUTPUT_QUIET
                    ERROR_QUIET)
    if(WVK_WINESERVER)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env ${WVK_WINE_ENV} ${WVK_WINESERVER} -w)
    endif()
  endif()
else()
  message(WARNING "wine64 not found: the Windows programs are built but cannot run here")
endif()
