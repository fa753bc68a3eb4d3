# A page bundle built with npm and esbuild into the build tree's assets/<folder>/, and installed
# there. npm installs the pinned packages once (`npm ci --ignore-scripts`, from the lock file) into
# the build tree; the bundle's build.mjs runs again only when a source, the build script or the lock
# changes. Usage:
#
#   veltro_web_bundle(veltro_office_viewer
#     FOLDER veltro_office              # assets/veltro_office/ in the build tree and the install
#     OUTPUT manifest.json              # the file whose date stands for the whole bundle
#     COMPONENT office_viewer
#     SOURCES src/index.html src/viewer.js)
#
# build.mjs is called as `node build.mjs <source folder> <output folder>` from the npm folder.
function(veltro_web_bundle target)
  cmake_parse_arguments(B "" "FOLDER;OUTPUT;COMPONENT" "SOURCES" ${ARGN})
  find_program(VELTRO_NODE node)
  find_program(VELTRO_NPM npm)
  if(NOT VELTRO_NODE OR NOT VELTRO_NPM)
    message(STATUS "${target} skipped: node and npm are needed (scripts/setup.sh installs them)")
    return()
  endif()

  set(npm_dir ${CMAKE_CURRENT_BINARY_DIR}/npm)
  set(out_dir ${CMAKE_BINARY_DIR}/assets/${B_FOLDER})
  set(sources)
  foreach(source IN LISTS B_SOURCES)
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  endforeach()

  add_custom_command(
    OUTPUT ${npm_dir}/node_modules/.veltro-installed
    COMMAND ${CMAKE_COMMAND} -E make_directory ${npm_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/package.json
      ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json ${npm_dir}
    COMMAND ${VELTRO_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_dir}/node_modules/.veltro-installed
    WORKING_DIRECTORY ${npm_dir}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json
    COMMENT "${target}: npm ci"
    VERBATIM)

  add_custom_command(
    OUTPUT ${out_dir}/${B_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/build.mjs ${npm_dir}/build.mjs
    COMMAND ${VELTRO_NODE} ${npm_dir}/build.mjs ${CMAKE_CURRENT_SOURCE_DIR} ${out_dir}
    WORKING_DIRECTORY ${npm_dir}
    DEPENDS ${npm_dir}/node_modules/.veltro-installed ${CMAKE_CURRENT_SOURCE_DIR}/build.mjs ${sources}
    COMMENT "${target}: esbuild"
    VERBATIM)

  add_custom_target(${target} ALL DEPENDS ${out_dir}/${B_OUTPUT})
  install(DIRECTORY ${out_dir}/ DESTINATION assets/${B_FOLDER} COMPONENT ${B_COMPONENT})
endfunction()
