# Checks of build settings whose mistakes would not show until the program runs. Included by
# VeltroSettings.cmake, and run alone by the build tests: cmake -DVELTRO_MEMBER_PROOF_KEY=... -P
# cmake/VeltroSettingChecks.cmake.

# A wrong key would build a client whose every member proof is refused by the service ("发行证明不可用").
if(NOT VELTRO_MEMBER_PROOF_KEY STREQUAL "" AND NOT VELTRO_MEMBER_PROOF_KEY MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELTRO_MEMBER_PROOF_KEY must be 64 lower-case hexadecimal characters (or empty)")
endif()
if(NOT VELTRO_MEMBER_PROOF_KEY STREQUAL "")
  string(LENGTH "${VELTRO_MEMBER_PROOF_KEY}" _veltro_key_length)
  if(NOT _veltro_key_length EQUAL 64)
    message(FATAL_ERROR "VELTRO_MEMBER_PROOF_KEY must be 64 lower-case hexadecimal characters (or empty)")
  endif()
endif()
