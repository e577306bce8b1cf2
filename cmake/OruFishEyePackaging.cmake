# What `cmake --install` puts beside the library for hosts that link it:
# the pkg-config file orufisheye.pc and the CMake package OruFishEye (the
# imported target OruFishEye::OruFishEye and a version file). Both are
# relocatable: they find the prefix from their own place, so an install
# with --prefix or DESTDIR, or the Debian package, needs no rewriting.
# Then the Debian package from CPack (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(ORU_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OruFishEye)
install(EXPORT OruFishEyeTargets NAMESPACE OruFishEye:: DESTINATION ${ORU_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OruFishEyeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/OruFishEyeConfig.cmake
  INSTALL_DESTINATION ${ORU_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/OruFishEyeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/OruFishEyeConfig.cmake
  ${CMAKE_BINARY_DIR}/package/OruFishEyeConfigVersion.cmake
  DESTINATION ${ORU_CMAKE_PACKAGE_DIR})

file(RELATIVE_PATH ORU_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORU_PC_TO_PREFIX "${ORU_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orufisheye.pc.in ${CMAKE_BINARY_DIR}/package/orufisheye.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/orufisheye.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package holds everything `cmake --install` installs, under
# /usr. Its dependencies are read from the binaries (dpkg-shlibdeps); the
# OpenCL loader is only recommended, since the library loads it itself
# when present and works on the processor without it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orufisheye)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fisheye dewarping library, its command-line host and Python module")
set(CPACK_PACKAGE_CONTACT "OruFishEye developers <orufisheye@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ocl-icd-libopencl1")
if(ORU_BUILD_PYTHON)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-numpy")
endif()
include(CPack)
