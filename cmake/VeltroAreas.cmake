# Areas of the application. Each area is one folder, app/<area>/, which holds all of its code: the
# role subfolders it needs (models, services, providers, controllers, utils; widgets, screens) and,
# where a role has only a file or two, those files directly in the area's folder. Each area has one
# fragment, app/<area>/area.cmake, that lists its sources relative to its folder and names the areas
# it may use:
#
#   veltro_area(update
#     USES account shell
#     SOURCES
#       services/app_update_service.h services/app_update_service.cpp
#       screens/settings_screen.h screens/settings_screen.cpp)
#
# Sources under screens/ and widgets/ go to veltro_ui, the others to veltro_core. A file the fragment
# builds in some other way (a library of its own) is named under OWNS, so that it is still checked. An
# area may use only areas declared before it, so the areas form a graph without cycles. The build
# checks the area before compiling anything (cmake/VeltroAreaCheck.cmake): every source lies in the
# area's folder and every source in the folder is the area's; an include of an area it does not use,
# of a view from a core file, of a screen from a widget, or of the composition root fails with a
# message naming the file and the include; so does a literal size or colour in a file that
# app/literal_metrics_allowed.txt does not name.

set_property(GLOBAL PROPERTY VELTRO_AREAS "")
set(VELTRO_CORE_ROLES models services providers controllers utils)
set(VELTRO_UI_ROLES screens widgets)

function(veltro_area name)
  cmake_parse_arguments(A "" "" "USES;SOURCES;OWNS" ${ARGN})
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

  set(folder "${PROJECT_SOURCE_DIR}/app/${name}")
  set(core)
  set(ui)
  set(absolute)
  foreach(source IN LISTS A_SOURCES A_OWNS)
    if(IS_ABSOLUTE "${source}" OR source MATCHES "(^|/)\\.\\.(/|$)")
      message(FATAL_ERROR "app/${name}/area.cmake lists '${source}', which lies outside the area's folder")
    endif()
    string(REGEX MATCH "^([a-z]+)/" prefix "${source}")
    set(role "${CMAKE_MATCH_1}")
    set(path "${folder}/${source}")
    if(source IN_LIST A_SOURCES)
      if(role IN_LIST VELTRO_UI_ROLES)
        list(APPEND ui "${path}")
      else()
        list(APPEND core "${path}")
      endif()
    endif()
    list(APPEND absolute "${path}")
  endforeach()
  if(core)
    target_sources(veltro_core PRIVATE ${core})
  endif()
  if(ui)
    target_sources(veltro_ui PRIVATE ${ui})
  endif()

  # The check runs before any object of the two libraries is compiled. It also compares the folder's
  # files with the listed ones, so the folder is globbed at every build: a file put into it reruns
  # the configuration and the check.
  set(list_file "${CMAKE_BINARY_DIR}/area_check/${name}.files")
  set(present_file "${CMAKE_BINARY_DIR}/area_check/${name}.present")
  set(stamp "${CMAKE_BINARY_DIR}/area_check/${name}.stamp")
  list(FILTER absolute INCLUDE REGEX "\\.(h|cpp)$")
  string(REPLACE ";" "\n" content "${absolute}")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${content}\n")
  file(GLOB_RECURSE present CONFIGURE_DEPENDS "${folder}/*.h" "${folder}/*.cpp")
  list(SORT present)
  string(REPLACE ";" "\n" content "${present}")
  file(CONFIGURE OUTPUT "${present_file}" CONTENT "${content}\n")
  string(REPLACE ";" "," uses "${A_USES}")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DAREA=${name} "-DUSES=${uses}" -DROOT=${PROJECT_SOURCE_DIR}/app
            -DFILES=${list_file} -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/VeltroAreaCheck.cmake
    DEPENDS ${absolute} "${list_file}" "${present_file}" ${PROJECT_SOURCE_DIR}/cmake/VeltroAreaCheck.cmake
            ${PROJECT_SOURCE_DIR}/app/literal_metrics_allowed.txt
    COMMENT "Checking the includes of area ${name}"
    VERBATIM)
  add_custom_target(veltro_area_check_${name} DEPENDS "${stamp}")
  add_dependencies(veltro_core veltro_area_check_${name})
  add_dependencies(veltro_ui veltro_area_check_${name})
endfunction()
