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
