# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
add_compile_definitions(
  QT_NO_KEYWORDS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_NO_FOREACH
)
if(VELTRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer build is the test build: its reports need file and line only, and full debug
  # information makes its folder three times larger and its links slower.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,Clang>:-gline-tables-only> $<$<COMPILE_LANG_AND_ID:C,GNU>:-g1>)
  # Tests that measure memory skip that check: the sanitizer's quarantine holds freed blocks.
  add_compile_definitions(VELTRO_SANITIZED=1)
endif()
if(VELTRO_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzz targets need clang (libFuzzer)")
  endif()
  # Every library gets the coverage instrumentation; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32 AND NOT MSVC)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-include${PROJECT_SOURCE_DIR}/cmake/windows_first.h>)
endif()
