# The WebAssembly build (emcmake cmake ...): the library's processor path
# compiled by Emscripten into modules for web pages and node, and the
# JavaScript package around them, laid out in <build>/web/package so that
# `npm pack` there makes the package. Highway runs its WebAssembly target
# with static dispatch; a second module without SIMD128 serves engines
# that lack it. The viewer page goes to <build>/web/viewer beside the
# package. The tests of this build (node, headless Chromium) compare its
# frames with a native build's (ORU_NATIVE_BUILD_DIR).

set(ORU_HWY_INCLUDE_DIR "/usr/include" CACHE PATH "The folder that holds Highway's headers (hwy/)")
set(ORU_OPENCL_HEADERS_DIR "/usr/include" CACHE PATH "The folder that holds the Khronos OpenCL headers (CL/)")
set(ORU_NATIVE_BUILD_DIR "" CACHE PATH "A native build of this source whose frames the tests compare with")
option(ORU_WASM_BASELINE "Also build the module without SIMD128" ON)

# Only Highway's and OpenCL's headers, in a folder of their own: the
# system's include folder holds the C library of the build machine.
set(ORU_WASM_INCLUDE ${CMAKE_BINARY_DIR}/wasm-include)
file(COPY ${ORU_HWY_INCLUDE_DIR}/hwy DESTINATION ${ORU_WASM_INCLUDE})
file(COPY ${ORU_OPENCL_HEADERS_DIR}/CL DESTINATION ${ORU_WASM_INCLUDE})

file(GLOB_RECURSE ORU_LIBRARY_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
# The kernel table names every kernel as in the native build, with empty
# texts: a module without OpenCL never builds them.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/gpu/kernel_id.h ORU_KERNEL_LINES REGEX "// kernel: [A-Za-z0-9_]+")
set(ORU_KERNEL_TABLE "")
foreach(line ${ORU_KERNEL_LINES})
  string(REGEX REPLACE ".*// kernel: ([A-Za-z0-9_]+).*" "\\1" kernel "${line}")
  string(APPEND ORU_KERNEL_TABLE "    {\"${kernel}\", \"\"},\n")
endforeach()
set(ORU_KERNEL_SOURCES_FILE ${CMAKE_BINARY_DIR}/generated/kernel_sources.cpp)
configure_file(${PROJECT_SOURCE_DIR}/src/gpu/kernel_sources.cpp.in ${ORU_KERNEL_SOURCES_FILE} @ONLY)

set(ORU_PACKAGE_DIR ${CMAKE_BINARY_DIR}/web/package)
set(ORU_WASM_EXPORTS
  _oru_create _oru_destroy _oru_set_arrangement _oru_layout _oru_mount _oru_set_projection _oru_projection
  _oru_set_quality _oru_quality _oru_set_fov _oru_fov _oru_set_ellipse _oru_ellipse _oru_set_calibration_text
  _oru_detect_ellipse _oru_process _oru_set_view _oru_move_view _oru_view _oru_drag _oru_look_at
  _oru_view_to_fisheye _oru_alloc _oru_free)
list(JOIN ORU_WASM_EXPORTS "," ORU_WASM_EXPORT_LIST)

# One module: the library's objects and the entry points, with the given
# code generation flags; <name>.mjs (an ES module factory) and <name>.wasm.
function(oru_wasm_module name)
  set(flags ${ARGN})
  add_library(${name}_objects OBJECT ${ORU_LIBRARY_SOURCES} ${ORU_KERNEL_SOURCES_FILE}
    ${PROJECT_SOURCE_DIR}/web/src/oru_wasm.cpp)
  target_include_directories(${name}_objects PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/hosts)
  target_include_directories(${name}_objects SYSTEM PRIVATE ${ORU_WASM_INCLUDE})
  # The same float arithmetic as the native build (no fused multiply-add);
  # exceptions on, so that a failed allocation is refused, not an abort.
  target_compile_options(${name}_objects PRIVATE -O3 -fexceptions -ffp-contract=off ${flags})
  target_compile_definitions(${name}_objects PRIVATE HWY_COMPILE_ONLY_STATIC
    ORU_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} ORU_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    ORU_VERSION_PATCH=${PROJECT_VERSION_PATCH})
  add_executable(${name} $<TARGET_OBJECTS:${name}_objects>)
  # Emscripten's JavaScript optimiser needs Debian's acorn (node-acorn).
  set_target_properties(${name} PROPERTIES SUFFIX ".mjs" RUNTIME_OUTPUT_DIRECTORY ${ORU_PACKAGE_DIR}
    RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/src/module_pre.js)
  target_link_options(${name} PRIVATE -O3 -fexceptions ${flags}
    -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createOruFishEyeModule
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sMAXIMUM_MEMORY=2147483648
    -sENVIRONMENT=web,worker,node --pre-js ${PROJECT_SOURCE_DIR}/web/src/module_pre.js
    -sEXPORTED_FUNCTIONS=${ORU_WASM_EXPORT_LIST}
    -sEXPORTED_RUNTIME_METHODS=stringToUTF8,lengthBytesUTF8)
endfunction()

oru_wasm_module(orufisheye-simd -msimd128)
set(ORU_WASM_MODULES orufisheye-simd)
if(ORU_WASM_BASELINE)
  oru_wasm_module(orufisheye-baseline)
  list(APPEND ORU_WASM_MODULES orufisheye-baseline)
endif()

# The package's own files, next to the modules.
set(ORU_PACKAGE_FILES orufisheye.mjs orufisheye.d.ts README.md)
set(ORU_PACKAGE_OUTPUTS "")
foreach(file ${ORU_PACKAGE_FILES})
  add_custom_command(OUTPUT ${ORU_PACKAGE_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/package/${file} ${ORU_PACKAGE_DIR}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/package/${file})
  list(APPEND ORU_PACKAGE_OUTPUTS ${ORU_PACKAGE_DIR}/${file})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/web/package/package.json.in ${ORU_PACKAGE_DIR}/package.json @ONLY)

# The viewer page, beside the package it imports.
set(ORU_VIEWER_DIR ${CMAKE_BINARY_DIR}/web/viewer)
file(GLOB ORU_VIEWER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/viewer/*)
foreach(source ${ORU_VIEWER_SOURCES})
  get_filename_component(file ${source} NAME)
  add_custom_command(OUTPUT ${ORU_VIEWER_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${ORU_VIEWER_DIR}/${file} DEPENDS ${source})
  list(APPEND ORU_PACKAGE_OUTPUTS ${ORU_VIEWER_DIR}/${file})
endforeach()
add_custom_target(orufisheye-package ALL DEPENDS ${ORU_PACKAGE_OUTPUTS} ${ORU_WASM_MODULES})

# Tests: node (frames against the native build's) and headless Chromium
# (the viewer page). Both need the native build's helper program.
enable_testing()
find_program(ORU_NODE node REQUIRED)
list(JOIN ORU_WASM_MODULES "," ORU_WASM_MODULE_LIST)
add_test(NAME web_node_frames
  COMMAND ${ORU_NODE} --no-experimental-fetch --test ${PROJECT_SOURCE_DIR}/tests/web/frames.test.mjs)
add_test(NAME web_node_package
  COMMAND ${ORU_NODE} --no-experimental-fetch --test ${PROJECT_SOURCE_DIR}/tests/web/package.test.mjs)
# The package as handed out: its declarations through tsc (Debian's
# node-typescript) and the archive `npm pack` makes.
find_program(ORU_TSC tsc)
find_program(ORU_NPM npm REQUIRED)
add_test(NAME web_node_distribution
  COMMAND ${ORU_NODE} --no-experimental-fetch --test ${PROJECT_SOURCE_DIR}/tests/web/distribution.test.mjs)
set_tests_properties(web_node_frames web_node_package web_node_distribution PROPERTIES
  ENVIRONMENT "NODE_PATH=/usr/share/nodejs;ORU_PACKAGE_DIR=${ORU_PACKAGE_DIR};ORU_NATIVE_BUILD_DIR=${ORU_NATIVE_BUILD_DIR};ORU_WASM_MODULES=${ORU_WASM_MODULE_LIST};ORU_TSC=${ORU_TSC}"
  TIMEOUT 300)
add_test(NAME web_viewer_chromium
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/web/viewer_test.py
    --viewer ${ORU_VIEWER_DIR} --work ${CMAKE_BINARY_DIR}/test-output/viewer
    --sample-tool ${ORU_NATIVE_BUILD_DIR}/bin/oru-dewarp)
set_tests_properties(web_viewer_chromium PROPERTIES TIMEOUT 300)
