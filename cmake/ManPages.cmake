# A man page per program, made from its --help when it is built, so that the two never differ;
# `cmake --install` puts them in section 1.

include(GNUInstallDirs)

function(veltro_man_page program)
  if(NOT TARGET ${program} OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program} -DSECTION=1
            -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page} -P
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HelpToMan.cmake
    DEPENDS ${program} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HelpToMan.cmake
    COMMENT "Man page of ${program} from its --help")
  # Installed compressed, as Debian's policy asks of man pages; -n keeps the build reproducible.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND gzip -9 -n -f -k ${page}
    DEPENDS ${page}
    COMMENT "Compressing the man page of ${program}")
  add_custom_target(${program}-man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

veltro_man_page(veltro-cli)
veltro_man_page(veltro)
