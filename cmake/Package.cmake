# What `cmake --install` puts under the prefix for a host developer: the public headers, the CMake
# package KorrandGorix (imported targets Gorix::gxhost and Gorix::gxrt) and the pkg-config files.
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/gorix ${GORIX_GENERATED_INCLUDE_DIR}/gorix
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(GORIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KorrandGorix)
install(EXPORT KorrandGorixTargets NAMESPACE Gorix:: DESTINATION ${GORIX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KorrandGorixConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KorrandGorixConfig.cmake
                              INSTALL_DESTINATION ${GORIX_CMAKE_DIR}
                              PATH_VARS GORIX_INSTALL_BRIDGEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KorrandGorixConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KorrandGorixConfig.cmake ${PROJECT_BINARY_DIR}/KorrandGorixConfigVersion.cmake
        DESTINATION ${GORIX_CMAKE_DIR})

# korrand-gorix: the host SDK; korrand-gorix-gxrt: the reference host runtime, for hosts (and tests)
# that use it as their runtime. Mono is private to libgxhost.so: a host links only the SDK.
# The prefix is found from the file's own folder, so an install to another prefix (cmake --install
# --prefix) stays correct.
file(RELATIVE_PATH GORIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" GORIX_PC_TO_PREFIX "${GORIX_PC_TO_PREFIX}")
foreach(pc korrand-gorix korrand-gorix-gxrt)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
