# The check of one area (cmake -P). Arguments:
#   AREA   the area's name          USES   the areas it may use, separated by commas
#   ROOT   the app/ folder          FILES  a file listing the area's sources, one absolute path a line
#   STAMP  written when the area passes
#
# Every source of the area lies in ROOT/<area>/, and every .h and .cpp in that folder is one of the
# area's sources. A source's role is its subfolder (ROOT/<area>/<role>/...); a file directly in the
# area's folder is a core file. Every quoted include of a source must be one of:
#   - a file beside it ("x.h"), the foundation ("foundation/..."), the UI kit ("kit/..."; views
#     only), the platform layer ("channels/", "credentials/", "host/"; "webview/" views only), the
#     generated build settings;
#   - "<area>/..." of its own area, of an area in USES, or of "api" (every area may use it);
#     a core file (models, services, providers, controllers, utils, or none) includes no screen or
#     widget, and a widget includes no screen;
#   - "app_context.h" (views only). The composition root (app_entry.h) is included by no area.
# Paths with ".." are refused: they would step around the rule.
#
# Sizes and colours are named in the kit's tokens (kit/tokens.h), not written as numbers: a number other
# than 0, and not a factor or divisor, in the arguments of setContentsMargins, setSpacing (and its
# horizontal and vertical forms), setFixed*, setMinimum* or setMaximum* (Size, Width, Height), a QColor
# or qRgb of numbers, and a "#rgb", "#rrggbb" or "#aarrggbb" colour are refused.
# ROOT/literal_metrics_allowed.txt names the files that may keep theirs, one "<area>/<path>: <reason>"
# a line; an entry whose file has none left is refused too, so the list only shrinks.

cmake_minimum_required(VERSION 3.25)

set(core_roles models services providers controllers utils)
set(ui_roles screens widgets)
set(all_roles ${core_roles} ${ui_roles})
string(REPLACE "," ";" uses "${USES}")
list(APPEND uses api ${AREA})

# The role of a path below an area's folder: its first folder when that is a role folder, else "core".
function(role_of relative out)
  string(REGEX MATCH "^([a-z]+)/.+" _ "${relative}")
  if(CMAKE_MATCH_1 AND CMAKE_MATCH_1 IN_LIST all_roles)
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "core" PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS "${FILES}" sources)
list(FILTER sources EXCLUDE REGEX "^$")
set(errors)

set(allow_file "${ROOT}/literal_metrics_allowed.txt")
set(allowed)
if(EXISTS "${allow_file}")
  file(STRINGS "${allow_file}" allow_lines)
  foreach(line IN LISTS allow_lines)
    if(line MATCHES "^[ \t]*(#|$)" OR NOT line MATCHES "^${AREA}/")
      continue()
    endif()
    if(line MATCHES "^([^ :]+): *[^ ].*$")
      list(APPEND allowed "${CMAKE_MATCH_1}")
    else()
      list(APPEND errors "app/literal_metrics_allowed.txt: '${line}': an entry is '<area>/<path>: <reason>'")
    endif()
  endforeach()
endif()
set(allowed_used)
set(metric_call "[^A-Za-z0-9_]set(ContentsMargins|Spacing|HorizontalSpacing|VerticalSpacing|Fixed(Size|Width|Height)|Minimum(Size|Width|Height)|Maximum(Size|Width|Height))[ \t\n]*\\([^;{}]*\\)")
set(hex "[0-9A-Fa-f]")
set(colour_literal "QColor(::fromRgba?)?([ \t]+[A-Za-z_][A-Za-z_0-9]*)?[ \t]*[({][ \t]*[0-9]|qRgba?[ \t]*\\([ \t]*[0-9]|[\" :'(,]#${hex}${hex}${hex}(${hex}${hex}${hex}(${hex}${hex})?)?[^0-9A-Za-z_]")

# Files of the folder that the fragment does not list: another area's file put here, or a forgotten one.
file(GLOB_RECURSE present "${ROOT}/${AREA}/*.h" "${ROOT}/${AREA}/*.cpp")
foreach(file IN LISTS present)
  if(NOT file IN_LIST sources)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    list(APPEND errors "app/${relative}: lies in the folder of area '${AREA}' but is not one of its sources (list it in app/${AREA}/area.cmake, or move it to the folder of its area)")
  endif()
endforeach()

foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${ROOT}" "${source}")
  if(NOT relative MATCHES "^${AREA}/(.+)$")
    list(APPEND errors "app/${relative}: a source of area '${AREA}' lies outside the area's folder app/${AREA}/")
    continue()
  endif()
  role_of("${CMAKE_MATCH_1}" role)
  if(role IN_LIST ui_roles)
    set(view TRUE)
  else()
    set(view FALSE)
  endif()
  get_filename_component(dir "${source}" DIRECTORY)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${line}")
    set(problem "")
    # The area an include names, if its first folder is one.
    set(target_area "")
    if(path MATCHES "^([a-z_]+)/(.+)$")
      set(first "${CMAKE_MATCH_1}")
      set(below "${CMAKE_MATCH_2}")
      if(EXISTS "${ROOT}/${first}/area.cmake")
        set(target_area "${first}")
      endif()
    endif()
    if(path MATCHES "\\.\\.")
      set(problem "a path with '..' steps around the area rule")
    elseif(path MATCHES "^(foundation|channels|credentials|host)/" OR path STREQUAL "veltro_build_config.h")
      # Shared foundations and the platform layer: every area.
    elseif(path MATCHES "^kit/")
      if(NOT view)
        set(problem "a core file (${role}) may not include a view (the UI kit is for screens and widgets)")
      endif()
    elseif(path MATCHES "^webview/")
      # The web surfaces of the platform layer are widgets: views only.
      if(NOT view)
        set(problem "a core file (${role}) may not include a web surface (a view)")
      endif()
    elseif(path STREQUAL "app_context.h")
      if(NOT view)
        set(problem "the composition root's context is handed to screens and widgets, not to core files")
      endif()
    elseif(path STREQUAL "app_entry.h")
      set(problem "only the composition root includes app_entry.h")
    elseif(target_area)
      role_of("${below}" target_role)
      if(NOT view AND target_role IN_LIST ui_roles)
        set(problem "a core file (${role}) may not include a view (${target_role})")
      elseif(role STREQUAL "widgets" AND target_role STREQUAL "screens")
        set(problem "a widget may not include a screen")
      elseif(NOT target_area IN_LIST uses)
        set(problem "area '${target_area}' is not used by area '${AREA}' (add it to USES in app/${AREA}/area.cmake if the dependency is intended)")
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

  # Literal sizes and colours. Brackets would split the matches as lists, so they are read as parentheses.
  file(READ "${source}" content)
  string(REGEX REPLACE "[][]" "|" content "${content}")
  string(REGEX MATCHALL "${metric_call}" calls "${content}")
  set(literals)
  foreach(call IN LISTS calls)
    # A factor or a divisor is a count (lines, halves), not a size.
    string(REGEX REPLACE "[*/][ \t\n]*[0-9][0-9.]*" "*n" scaled "${call}")
    string(REGEX REPLACE "([^A-Za-z0-9_.])[0-9][0-9.]*([ \t\n]*[*/])" "\\1n\\2" scaled "${scaled}")
    string(REGEX MATCHALL "[^A-Za-z0-9_.][0-9][0-9.]*" numbers "${scaled}")
    list(FILTER numbers EXCLUDE REGEX "^.0(\\.0*)?$")
    if(numbers)
      string(SUBSTRING "${call}" 1 -1 call)
      string(REGEX REPLACE "[ \t\n]+" " " call "${call}")
      list(APPEND literals "${call}")
    endif()
  endforeach()
  # A colour's end is read by the character after it, which must not be a list's separator.
  string(REPLACE ";" " " content "${content}")
  string(REGEX MATCHALL "${colour_literal}" colours "${content}")
  foreach(colour IN LISTS colours)
    string(REGEX REPLACE "^[\" :'(,](#.*).$" "\\1" colour "${colour}")
    list(APPEND literals "${colour}")
  endforeach()
  if(literals)
    if(relative IN_LIST allowed)
      list(APPEND allowed_used "${relative}")
    else()
      list(JOIN literals "', '" text)
      list(APPEND errors "app/${relative}: literal sizes or colours '${text}': name them in the kit's tokens (kit/tokens.h)")
    endif()
  endif()
endforeach()

foreach(entry IN LISTS allowed)
  if(NOT entry IN_LIST allowed_used)
    list(APPEND errors "app/literal_metrics_allowed.txt: ${entry} has no literal size or colour left (remove its entry)")
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "area '${AREA}' has what it may not:\n  ${text}")
endif()
file(WRITE "${STAMP}" "")
