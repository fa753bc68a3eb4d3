# Installs the 3D renderer's component into a fresh prefix and checks that the module is where the
# installed program's loopback server reads it (assets/scene3d/renderer.js).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component scene3d --prefix "${PREFIX}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install of the 3D renderer failed: ${status}")
endif()
set(module "${PREFIX}/assets/scene3d/renderer.js")
if(NOT EXISTS "${module}")
  message(FATAL_ERROR "assets/scene3d/renderer.js is not installed")
endif()
file(SIZE "${module}" size)
file(STRINGS "${module}" exports REGEX "mount" LIMIT_COUNT 1)
if(size LESS 1000 OR NOT exports)
  message(FATAL_ERROR "the installed renderer is not the built module (${size} bytes)")
endif()
message(STATUS "3D renderer installed: ${size} bytes")
