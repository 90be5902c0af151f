# quorrin_warnings: the compiler's warnings for every target of the project,
# as errors when QUORRIN_WERROR is on. An INTERFACE target, linked PRIVATE.
if(NOT TARGET quorrin_warnings)
  option(QUORRIN_WERROR "Treat compiler warnings as errors" OFF)
  add_library(quorrin_warnings INTERFACE)
  if(MSVC)
    target_compile_options(quorrin_warnings INTERFACE /W4 $<$<BOOL:${QUORRIN_WERROR}>:/WX>)
  else()
    target_compile_options(quorrin_warnings INTERFACE -Wall -Wextra $<$<BOOL:${QUORRIN_WERROR}>:-Werror>)
  endif()
endif()

# quorrin_client_code: what every target of the client's own code links
# PRIVATE: the warnings, and no 8-bit text converted to QString unseen (each
# such text says its encoding).
if(NOT TARGET quorrin_client_code)
  add_library(quorrin_client_code INTERFACE)
  target_link_libraries(quorrin_client_code INTERFACE quorrin_warnings)
  target_compile_definitions(quorrin_client_code INTERFACE QT_NO_CAST_FROM_ASCII)
endif()
