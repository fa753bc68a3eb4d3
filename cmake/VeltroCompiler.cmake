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
  # Tests that measure memory skip that check: the sanitizer's quarantine holds freed blocks.
  add_compile_definitions(VELTRO_SANITIZED=1)
endif()
