# Areas of the application. Inside each role folder of app/ (models, services, providers,
# controllers, utils, screens, widgets) there is one folder per area with the same name everywhere.
# Each area has one fragment in app/areas/ that lists its sources and names the areas it may use:
#
#   veltro_area(update
#     USES account shell
#     SOURCES
#       services/update/app_update_service.h services/update/app_update_service.cpp
#       screens/update/settings_screen.h screens/update/settings_screen.cpp)
#
# Sources under screens/ and widgets/ go to veltro_ui, the others to veltro_core. An area may use
# only areas declared before it, so the areas form a graph without cycles. The build checks every
# include of the area's files before compiling anything (cmake/VeltroAreaCheck.cmake): an include of
# an area it does not use, of a view from a core file, of a screen from a widget, or of the
# composition root fails with a message naming the file and the include.

set_property(GLOBAL PROPERTY VELTRO_AREAS "")
set(VELTRO_CORE_ROLES models services providers controllers utils)
set(VELTRO_UI_ROLES screens widgets)

function(veltro_area name)
  cmake_parse_arguments(A "" "" "USES;SOURCES" ${ARGN})
  get_property(known GLOBAL PROPERTY VELTRO_AREAS)
  if(name IN_LIST known)
    message(FATAL_ERROR "area '${name}' is declared twice")
  endif()
  foreach(used IN LISTS A_USES)
    if(NOT used IN_LIST known)
      message(FATAL_ERROR "area '${name}' uses '${used}', which is not declared before it "
                          "(declare areas in app/CMakeLists.txt below the areas they use)")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELTRO_AREAS ${name})

  set(core)
  set(ui)
  set(absolute)
  foreach(source IN LISTS A_SOURCES)
    string(REGEX MATCH "^([a-z]+)/([a-z_]+)/" prefix "${source}")
    set(role "${CMAKE_MATCH_1}")
    if(NOT prefix OR NOT CMAKE_MATCH_2 STREQUAL name)
      message(FATAL_ERROR "app/areas/${name}.cmake lists '${source}', which is not in a folder of area '${name}'")
    endif()
    set(path "${PROJECT_SOURCE_DIR}/app/${source}")
    if(role IN_LIST VELTRO_CORE_ROLES)
      list(APPEND core "${path}")
    elseif(role IN_LIST VELTRO_UI_ROLES)
      list(APPEND ui "${path}")
    else()
      message(FATAL_ERROR "app/areas/${name}.cmake lists '${source}' outside the role folders")
    endif()
    list(APPEND absolute "${path}")
  endforeach()
  if(core)
    target_sources(veltro_core PRIVATE ${core})
  endif()
  if(ui)
    target_sources(veltro_ui PRIVATE ${ui})
  endif()

  # The include check runs before any object of the two libraries is compiled.
  set(list_file "${CMAKE_BINARY_DIR}/area_check/${name}.files")
  set(stamp "${CMAKE_BINARY_DIR}/area_check/${name}.stamp")
  list(FILTER absolute INCLUDE REGEX "\\.(h|cpp)$")
  string(REPLACE ";" "\n" content "${absolute}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${content}\n")
  string(REPLACE ";" "," uses "${A_USES}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DAREA=${name} "-DUSES=${uses}" -DROOT=${PROJECT_SOURCE_DIR}/app
            -DFILES=${list_file} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/VeltroAreaCheck.cmake
    DEPENDS ${absolute} "${list_file}" ${PROJECT_SOURCE_DIR}/cmake/VeltroAreaCheck.cmake
    COMMENT "Checking the includes of area ${name}"
    VERBATIM)
  add_custom_target(veltro_area_check_${name} DEPENDS "${stamp}")
  add_dependencies(veltro_core veltro_area_check_${name})
  add_dependencies(veltro_ui veltro_area_check_${name})
endfunction()
