# What the Debian package installs (scripts/package.sh stages it with `cmake --install`): the
# window program, its desktop entry, the bundle's icons in the hicolor theme (the PNGs and the
# SVG they are rendered from), and the update's installer with the polkit action pkexec shows.
if(NOT TARGET halvek)
  return()
endif()
include(GNUInstallDirs)

# A build that allows automation is never installed.
if(HALVEK_AUTOMATION)
  install(CODE [[message(FATAL_ERROR "this build allows automation (HALVEK_AUTOMATION=ON) and is never installed")]])
endif()

install(TARGETS halvek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.halvek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# /usr/libexec/halvek/install-update in the package: the path the updater runs and the action names.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/install-update DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvek)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.halvek.update.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
set(icons ${CMAKE_SOURCE_DIR}/packaging/icons)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icons}/32x32.png DESTINATION ${hicolor}/32x32/apps RENAME halvek.png)
install(FILES ${icons}/128x128.png DESTINATION ${hicolor}/128x128/apps RENAME halvek.png)
install(FILES ${icons}/128x128@2x.png DESTINATION ${hicolor}/128x128@2/apps RENAME halvek.png)
install(FILES ${icons}/halvek.svg DESTINATION ${hicolor}/scalable/apps)
