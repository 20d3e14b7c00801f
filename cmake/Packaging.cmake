# What `cmake --install` puts on a system, and the Debian package that CPack makes of it
# (`cpack -G DEB` in the build folder). Included last, so every program target exists by now.

include(GNUInstallDirs)

set(_veltro_packaging ${CMAKE_CURRENT_LIST_DIR}/../packaging)

install(TARGETS veltro-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET veltro)
  install(TARGETS veltro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# udev reads packaged rules from <prefix>/lib/udev/rules.d (for the package, /usr); an install
# under another prefix needs the rule linked into /etc/udev/rules.d (docs/install.md).
install(FILES ${_veltro_packaging}/70-veltro.rules DESTINATION lib/udev/rules.d)
install(FILES ${_veltro_packaging}/veltro.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_veltro_packaging}/icons/veltro.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The licence of every file, machine-readable, and the release history, where Debian's policy
# puts them (share/doc/veltro). The package's version is the changelog's latest entry.
install(FILES ${_veltro_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(STRINGS ${_veltro_packaging}/changelog _veltro_latest LIMIT_COUNT 1)
if(NOT _veltro_latest MATCHES "^veltro \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog has no entry for version ${PROJECT_VERSION} at its top")
endif()
set(_veltro_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${_veltro_changelog}
  COMMAND gzip -9 -n -c ${_veltro_packaging}/changelog > ${_veltro_changelog}
  DEPENDS ${_veltro_packaging}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(veltro-changelog ALL DEPENDS ${_veltro_changelog})
install(FILES ${_veltro_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltro)
set(CPACK_PACKAGE_VENDOR "Veltro")
set(CPACK_PACKAGE_CONTACT "Veltro developers <veltro@veltro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Updater and configurator for a USB radar detector")
# The extended description, in lines short enough for a terminal; CPack indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Veltro detects, identifies, updates and configures a car radar-detector /\n"
       "GPS warning device that shows itself as USB HID device 0416:b500. It writes\n"
       "update files into the device, from a local file or from its publisher's web\n"
       "server, and edits its radar settings.\n"
       "\n"
       "The package holds the desktop program veltro, with a Chinese interface, and\n"
       "the command-line program veltro-cli; both have a simulated device built in.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian installs programs without their symbols.
set(CPACK_STRIP_FILES ON)

# dpkg-shlibdeps names the libraries with the versions the programs were linked against; where it
# is missing they are named here without versions. Archivers unpack downloaded packages (no
# library links them); udisks2 ejects the device's disk.
find_program(VELTRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VELTRO_DPKG_SHLIBDEPS)
set(_veltro_depends "7zip | p7zip-full | libarchive-tools | unar")
if(VELTRO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND _veltro_depends libhidapi-hidraw0 libudev1 libcurl4 libdbus-1-3)
  # Only the desktop program links Qt.
  if(TARGET veltro)
    list(APPEND _veltro_depends libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6)
  endif()
endif()
# Qt's own dialogs (the file dialog, the buttons of message boxes) speak Chinese only with its
# translations; the desktop's own file dialog is used where a platform theme offers one.
if(TARGET veltro)
  list(APPEND _veltro_depends qt6-translations-l10n)
endif()
list(JOIN _veltro_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "qt6-gtk-platformtheme | qt6-xdgdesktopportal-platformtheme")

# The rule must reach a device that is already plugged in when the package is installed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_veltro_packaging}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
