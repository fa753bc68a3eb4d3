# Runs scripts/lint.sh on one fixture diff; EXPECT is pass or fail (exit 0 or 1, never an error of
# the check itself), and the output must match MATCH.
execute_process(COMMAND bash ${SCRIPT} --build ${BUILD} --diff ${DIFF} --root ${ROOT}
  RESULT_VARIABLE _code OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
message("${_out}")
if(EXPECT STREQUAL "pass")
  set(_want 0)
else()
  set(_want 1)
endif()
if(NOT _code STREQUAL "${_want}")
  message(FATAL_ERROR "the check exited with ${_code}, expected ${_want} (${EXPECT})")
endif()
if(NOT _out MATCHES "${MATCH}")
  message(FATAL_ERROR "the output does not show: ${MATCH}")
endif()
