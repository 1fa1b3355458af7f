# Install rules: the library and its header (component wvk), the stand-in run-time and its header
# (component dxrt), a CMake package with the targets wvk::wvk and wvk::dxrt, and pkg-config files.
include(CMakePackageConfigHelpers)
set(WVK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wvk CACHE STRING "Where the CMake package files are installed")

install(TARGETS wvk EXPORT wvkTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wvk
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT wvk NAMELINK_COMPONENT wvk
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT wvk)
install(FILES ${PROJECT_SOURCE_DIR}/include/wvk/wvk.h ${PROJECT_SOURCE_DIR}/include/wvk/codes.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/wvk COMPONENT wvk)
install(EXPORT wvkTargets NAMESPACE wvk:: DESTINATION ${WVK_CMAKE_DIR} COMPONENT wvk)

install(TARGETS dxrt EXPORT wvkDxrtTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dxrt
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dxrt NAMELINK_COMPONENT dxrt
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dxrt)
install(FILES ${PROJECT_SOURCE_DIR}/include/dxrt/dxrt.h ${PROJECT_SOURCE_DIR}/include/dxrt/dxrt.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dxrt COMPONENT dxrt)
install(EXPORT wvkDxrtTargets NAMESPACE wvk:: DESTINATION ${WVK_CMAKE_DIR} COMPONENT dxrt)

# The named wavelets' coefficient files (installed with the tool, tools/CMakeLists.txt).
set(WVK_WAVELET_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/wvk/wavelets)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/wvkConfig.cmake.in ${PROJECT_BINARY_DIR}/wvkConfig.cmake
                              INSTALL_DESTINATION ${WVK_CMAKE_DIR} PATH_VARS WVK_WAVELET_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/wvkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/wvkConfig.cmake ${PROJECT_BINARY_DIR}/wvkConfigVersion.cmake
        DESTINATION ${WVK_CMAKE_DIR} COMPONENT wvk)

# pkg-config files. With relative install directories they locate the prefix from their own place, so
# the tree stays correct under `cmake --install --prefix` and DESTDIR; absolute directories are used as
# they stand.
set(WVK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${WVK_PKGCONFIG_DIR}")
  set(WVK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /root/${WVK_PKGCONFIG_DIR} /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(WVK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(WVK_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(WVK_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
foreach(pc wvk dxrt)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${WVK_PKGCONFIG_DIR} COMPONENT ${pc})
endforeach()

# The user documentation and the licence.
file(GLOB wvk_docs ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${wvk_docs} ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT wvk)
