# Sanitizer builds (scripts/sanitize.sh): -DVELTRO_SANITIZE=thread or =address (address and
# undefined together). Set before any target exists, so that every library and program of the
# tree is instrumented: ThreadSanitizer misses races, and reports false ones, across code built
# without it.
set(VELTRO_SANITIZE "" CACHE STRING "Sanitizer build: thread, address (with undefined) or empty")
set_property(CACHE VELTRO_SANITIZE PROPERTY STRINGS "" thread address)

if(VELTRO_SANITIZE STREQUAL "thread")
  set(_veltro_sanitize -fsanitize=thread)
elseif(VELTRO_SANITIZE STREQUAL "address")
  # UBSan only prints and goes on unless told otherwise; a finding must fail its test.
  set(_veltro_sanitize -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(NOT VELTRO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELTRO_SANITIZE must be thread, address or empty, not ${VELTRO_SANITIZE}")
endif()

if(_veltro_sanitize)
  # Frame pointers and debug lines make the reports' stacks complete and readable. Lines and
  # function names (-g1) are all a report needs; full debug information cost a third more
  # compile time.
  add_compile_options(${_veltro_sanitize} -fno-omit-frame-pointer -g1)
  add_link_options(${_veltro_sanitize})
endif()
