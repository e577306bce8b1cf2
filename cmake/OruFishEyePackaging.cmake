# What `cmake --install` puts beside the library for hosts that link it:
# the pkg-config file orufisheye.pc and the CMake package OruFishEye (the
# imported target OruFishEye::OruFishEye and a version file). Both are
# relocatable: they find the prefix from their own place, so an install
# with --prefix or DESTDIR, or the Debian package, needs no rewriting.
# Then the Debian packages from CPack (cpack -G DEB), one per install
# component.
include(CMakePackageConfigHelpers)

set(ORU_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OruFishEye)
install(EXPORT OruFishEyeTargets NAMESPACE OruFishEye:: DESTINATION ${ORU_CMAKE_PACKAGE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/OruFishEyeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/OruFishEyeConfig.cmake
  INSTALL_DESTINATION ${ORU_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/OruFishEyeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/OruFishEyeConfig.cmake
  ${CMAKE_BINARY_DIR}/package/OruFishEyeConfigVersion.cmake
  DESTINATION ${ORU_CMAKE_PACKAGE_DIR} COMPONENT dev)

file(RELATIVE_PATH ORU_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ORU_PC_TO_PREFIX "${ORU_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/orufisheye.pc.in ${CMAKE_BINARY_DIR}/package/orufisheye.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/orufisheye.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The Debian packages, split as Debian splits a library and its users:
#   liborufisheye1           the library and its probe (lib/orufisheye/OpenCLProbe)
#   liborufisheye-dev        the header, orufisheye.pc, the CMake package, libOruFishEye.so
#   oru-dewarp               the tool and its manual page
#   python3-orufisheye       the Python module
#   gstreamer1.0-orufisheye  the GStreamer element
# Each holds /usr/share/doc/<package>/copyright and changelog.gz, and
# depends on what its own binaries link (dpkg-shlibdeps) and on
# liborufisheye1 of the same version. The OpenCL loader is only
# recommended: the library loads it itself when present and works on the
# processor without it.
set(ORU_DEB_COMPONENTS lib dev)
set(ORU_DEB_NAME_lib liborufisheye${PROJECT_VERSION_MAJOR})
set(ORU_DEB_NAME_dev liborufisheye-dev)
if(TARGET oru-dewarp)
  list(APPEND ORU_DEB_COMPONENTS tool)
endif()
set(ORU_DEB_NAME_tool oru-dewarp)
if(ORU_BUILD_PYTHON)
  list(APPEND ORU_DEB_COMPONENTS python)
endif()
set(ORU_DEB_NAME_python python3-orufisheye)
if(ORU_BUILD_GST)
  list(APPEND ORU_DEB_COMPONENTS gst)
endif()
set(ORU_DEB_NAME_gst gstreamer1.0-orufisheye)

# changelog.gz as Debian compresses it (gzip -9n: no name, no time stamp).
find_program(ORU_GZIP gzip REQUIRED)
set(ORU_DEB_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(OUTPUT ${ORU_DEB_CHANGELOG}
  COMMAND ${ORU_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${ORU_DEB_CHANGELOG}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
add_custom_target(orufisheye-changelog ALL DEPENDS ${ORU_DEB_CHANGELOG})
foreach(component IN LISTS ORU_DEB_COMPONENTS)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${ORU_DEB_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ORU_DEB_NAME_${component}} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orufisheye)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "OruFishEye developers <orufisheye@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ORU_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library of this build satisfies the other packages' links to it; their
# dependency on liborufisheye1 comes from the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ORU_OUTPUT_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(ORU_DEB_SUMMARY_lib "Fisheye dewarping library")
set(ORU_DEB_SUMMARY_dev "Fisheye dewarping library: development files")
set(ORU_DEB_SUMMARY_tool "Command-line fisheye dewarping of videos, streams and pictures")
set(ORU_DEB_SUMMARY_python "Fisheye dewarping of numpy frames in Python")
set(ORU_DEB_SUMMARY_gst "GStreamer element orudewarp: fisheye video to flat views")
set(ORU_DEB_SECTION_lib libs)
set(ORU_DEB_SECTION_dev libdevel)
set(ORU_DEB_SECTION_tool video)
set(ORU_DEB_SECTION_python python)
set(ORU_DEB_SECTION_gst video)
foreach(component IN LISTS ORU_DEB_COMPONENTS)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${ORU_DEB_NAME_${component}})
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_SECTION ${ORU_DEB_SECTION_${component}})
  set(CPACK_COMPONENT_${COMPONENT}_DESCRIPTION "${ORU_DEB_SUMMARY_${component}}")
  if(NOT component STREQUAL "lib")
    set(CPACK_COMPONENT_${COMPONENT}_DEPENDS lib)
  endif()
endforeach()
set(CPACK_DEBIAN_LIB_PACKAGE_RECOMMENDS "ocl-icd-libopencl1")
set(CPACK_DEBIAN_LIB_PACKAGE_GENERATE_SHLIBS ON)
if(ORU_BUILD_PYTHON)
  # The module is built for one Python version.
  math(EXPR ORU_PYTHON_NEXT_MINOR "${ORU_PYTHON_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${ORU_PYTHON_VERSION_MAJOR}.${ORU_PYTHON_VERSION_MINOR}), \
python3 (<< ${ORU_PYTHON_VERSION_MAJOR}.${ORU_PYTHON_NEXT_MINOR}), python3-numpy")
endif()
include(CPack)
