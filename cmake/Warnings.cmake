function(veltro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VELTRO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity build g++ sees each source file as a header included by the unit, and warns of
    # every class there whose member's type lives in the file's anonymous namespace.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # g++ 12 at -O3 also takes a string assigned from a literal, once inlined into a unit's
    # larger functions, for an overlapping copy of 2^63 bytes (GCC bug 105651); the same code
    # compiled alone draws no warning.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
