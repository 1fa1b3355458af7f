# Language, visibility and floating-point settings, and the project's options. The compile options are
# set for this directory and below only, so a parent project's targets are not affected.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(WVK_BUILD_TESTS "Build the tests" ${PROJECT_IS_TOP_LEVEL})
option(WVK_BUILD_BENCH "Build the benchmarks" ${PROJECT_IS_TOP_LEVEL})
option(WVK_BUILD_EXAMPLES "Build the example host program" ${PROJECT_IS_TOP_LEVEL})
option(WVK_INSTALL "Generate the install rules" ${PROJECT_IS_TOP_LEVEL})
option(WVK_WERROR "Treat compiler warnings as errors (on in the project's own checks)" OFF)
set(WVK_SANITIZE "" CACHE STRING
    "Sanitizers: address (AddressSanitizer with UndefinedBehaviorSanitizer; ON means the same), thread, or empty")
set_property(CACHE WVK_SANITIZE PROPERTY STRINGS "" address thread)
option(WVK_FUZZ "Build the libFuzzer targets (clang only, with WVK_SANITIZE=address)" OFF)

# Every sum is formed in the order the algorithms give, on every machine.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(WVK_WERROR)
  add_compile_options(-Werror)
endif()

string(TOLOWER "${WVK_SANITIZE}" wvk_sanitize)
if(wvk_sanitize MATCHES "^(|off|false|no|0)$")
  set(WVK_SANITIZERS "")
elseif(wvk_sanitize MATCHES "^(on|true|yes|1|address|address,undefined|undefined,address)$")
  set(WVK_SANITIZERS address,undefined)
elseif(wvk_sanitize STREQUAL "thread")
  set(WVK_SANITIZERS thread)
else()
  message(FATAL_ERROR "WVK_SANITIZE=${WVK_SANITIZE}: use address, thread or leave it empty")
endif()
if(WVK_SANITIZERS)
  add_compile_options(-fsanitize=${WVK_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${WVK_SANITIZERS})
  # C programs that link the library need the sanitizers' C++ run-time parts too.
  if(CMAKE_C_COMPILER_ID MATCHES "Clang")
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
endif()

# Installed programs (the command-line tool) find the installed libraries beside them.
if(PROJECT_IS_TOP_LEVEL AND NOT DEFINED CMAKE_INSTALL_RPATH AND NOT WIN32 AND NOT APPLE)
  file(RELATIVE_PATH wvk_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${wvk_bin_to_lib}")
endif()
