# Build settings of the client. An empty service host means a development build that talks to the
# local development service (tools/dev_service) on loopback.
set(VELTRO_SERVICE_HOST "" CACHE STRING "Host of the service API (empty: local development service)")
set(VELTRO_AI_API_BASE "" CACHE STRING "Base address of the AI API (empty: derived from the service host)")
set(VELTRO_WEB_HOST "" CACHE STRING "Web host of the release feeds (empty: derived from the service host)")
set(VELTRO_APP_VERSION "4.2.5" CACHE STRING "Application version")
set(VELTRO_APP_BUILD "8250" CACHE STRING "Application build number")
set(VELTRO_EDITION "enterprise" CACHE STRING "Product edition")
set(VELTRO_CLIENT_KIND "veltro-enterprise-windows" CACHE STRING "Client kind token sent as X-VEltro-Client")
set(VELTRO_DEV_SERVICE_PORT "18250" CACHE STRING "Loopback port of the local development service")
set(VELTRO_MAP_SCRIPT_ENDPOINT "https://api.tianditu.gov.cn/api?v=4.0" CACHE STRING
  "The map service's script interface (https, path /api): only its host is accepted as script address")
set(VELTRO_PERMIT_CHECKLIST_ADDRESS "" CACHE STRING
  "The published checklist for the supervision of pollutant-discharge permits (a PDF; opened at #page=N only when https; empty leaves the checklist links off)")
# Secrets are settings of a build, never written in the sources: each build (or each customer's
# build) can carry its own, and a leaked one is replaced by building again.
set(VELTRO_MEMBER_PROOF_KEY "" CACHE STRING
  "Key of the member native proof shared with the service: 64 lower-case hexadecimal characters (empty: proofs unavailable)")
# The update helper runs an installer only when it carries a trusted Authenticode signature of this
# publisher: the signer's name as its certificate gives it. A build signed by someone else names its own.
set(VELTRO_UPDATE_PUBLISHER "VELTRO" CACHE STRING
  "Publisher whose Authenticode signature the update helper requires on an installer (the signer's name in its certificate)")
include(${CMAKE_CURRENT_LIST_DIR}/VeltroSettingChecks.cmake)

if(VELTRO_SERVICE_HOST STREQUAL "")
  set(VELTRO_DEVELOPMENT_BUILD ON)
  set(_origin "http://127.0.0.1:${VELTRO_DEV_SERVICE_PORT}")
  set(VELTRO_EFFECTIVE_API_BASE "${_origin}/service_app_3/api")
  set(_ai "${_origin}/ai")
  set(_web "${_origin}/web")
else()
  set(VELTRO_DEVELOPMENT_BUILD OFF)
  set(VELTRO_EFFECTIVE_API_BASE "https://${VELTRO_SERVICE_HOST}/service_app_3/api")
  set(_ai "https://ai.${VELTRO_SERVICE_HOST}")
  set(_web "https://${VELTRO_SERVICE_HOST}")
endif()
if(VELTRO_AI_API_BASE STREQUAL "")
  set(VELTRO_EFFECTIVE_AI_BASE "${_ai}")
else()
  set(VELTRO_EFFECTIVE_AI_BASE "${VELTRO_AI_API_BASE}")
endif()
if(VELTRO_WEB_HOST STREQUAL "")
  set(VELTRO_EFFECTIVE_WEB_HOST "${_web}")
else()
  set(VELTRO_EFFECTIVE_WEB_HOST "${VELTRO_WEB_HOST}")
endif()
