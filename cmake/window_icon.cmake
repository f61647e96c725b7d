# The default window icon: the bundle's first icon, decoded at build time by a host tool into a
# generated source of halvek_core, so the window shows exactly the image the package installs.
set(HALVEK_ICON_DIR ${CMAKE_SOURCE_DIR}/packaging/icons)
pkg_check_modules(ICON_DEPS REQUIRED IMPORTED_TARGET libpng)
add_executable(halvek_icon_embed ${CMAKE_SOURCE_DIR}/tools/icon_embed.cpp)
target_link_libraries(halvek_icon_embed PRIVATE PkgConfig::ICON_DEPS)
set_target_properties(halvek_icon_embed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(HALVEK_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${HALVEK_WINDOW_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND halvek_icon_embed ${HALVEK_ICON_DIR}/32x32.png ${HALVEK_WINDOW_ICON_SOURCE}
  DEPENDS halvek_icon_embed ${HALVEK_ICON_DIR}/32x32.png
  COMMENT "Decoding the default window icon"
  VERBATIM)
target_sources(halvek_core PRIVATE ${HALVEK_WINDOW_ICON_SOURCE})
