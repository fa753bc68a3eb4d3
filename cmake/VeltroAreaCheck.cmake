# The include check of one area (cmake -P). Arguments:
#   AREA   the area's name          USES   the areas it may use, separated by commas
#   ROOT   the app/ folder          FILES  a file listing the area's sources, one absolute path a line
#   STAMP  written when every include is allowed
#
# Every quoted include of a source under ROOT/<role>/<area>/ must be one of:
#   - a file beside it ("x.h"), the foundation ("foundation/..."), the UI kit ("widgets/kit/..."; views
#     only), the platform layer ("channels/", "credentials/", "host/"; "webview/" views only), the
#     generated build settings;
#   - "<role>/<area>/..." of its own area, of an area in USES, or of "api" (every area may use it);
#     a core file (models, services, providers, controllers, utils) includes no screen or widget,
#     and a widget includes no screen;
#   - "app_context.h" (views only). The composition root (app_entry.h) is included by no area.
# Paths with ".." are refused: they would step around the rule.

cmake_minimum_required(VERSION 3.25)

set(core_roles models services providers controllers utils)
set(ui_roles screens widgets)
set(all_roles ${core_roles} ${ui_roles})
string(REPLACE "," ";" uses "${USES}")
list(APPEND uses api ${AREA})

file(STRINGS "${FILES}" sources)
set(errors)
foreach(source IN LISTS sources)
  if(source STREQUAL "")
    continue()
  endif()
  file(RELATIVE_PATH relative "${ROOT}" "${source}")
  string(REGEX MATCH "^([a-z]+)/" _ "${relative}")
  set(role "${CMAKE_MATCH_1}")
  get_filename_component(dir "${source}" DIRECTORY)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${line}")
    set(problem "")
    if(path MATCHES "\\.\\.")
      set(problem "a path with '..' steps around the area rule")
    elseif(path MATCHES "^(foundation|channels|credentials|host)/" OR path STREQUAL "veltro_build_config.h")
      # Shared foundations and the platform layer: every area.
    elseif(path MATCHES "^widgets/kit/")
      if(NOT role IN_LIST ui_roles)
        set(problem "a core file (${role}) may not include a view (the UI kit is for screens and widgets)")
      endif()
    elseif(path MATCHES "^webview/")
      # The web surfaces of the platform layer are widgets: views only.
      if(NOT role IN_LIST ui_roles)
        set(problem "a core file (${role}) may not include a web surface (a view)")
      endif()
    elseif(path STREQUAL "app_context.h")
      if(NOT role IN_LIST ui_roles)
        set(problem "the composition root's context is handed to screens and widgets, not to core files")
      endif()
    elseif(path STREQUAL "app_entry.h")
      set(problem "only the composition root includes app_entry.h")
    elseif(path MATCHES "^([a-z]+)/([a-z_]+)/")
      set(target_role "${CMAKE_MATCH_1}")
      set(target_area "${CMAKE_MATCH_2}")
      if(NOT target_role IN_LIST all_roles)
        set(problem "not a folder of the application")
      elseif(role IN_LIST core_roles AND target_role IN_LIST ui_roles)
        set(problem "a core file (${role}) may not include a view (${target_role})")
      elseif(role STREQUAL "widgets" AND target_role STREQUAL "screens")
        set(problem "a widget may not include a screen")
      elseif(NOT target_area IN_LIST uses)
        set(problem "area '${target_area}' is not used by area '${AREA}' (add it to USES in app/areas/${AREA}.cmake if the dependency is intended)")
      endif()
    elseif(NOT path MATCHES "/" AND EXISTS "${dir}/${path}")
      # A file beside the source.
    else()
      set(problem "not a known include of the application")
    endif()
    if(problem)
      list(APPEND errors "app/${relative}: #include \"${path}\": ${problem}")
    endif()
  endforeach()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "area '${AREA}' includes what it may not:\n  ${text}")
endif()
file(WRITE "${STAMP}" "")
