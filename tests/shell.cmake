# The window shell's suites: the packer's fixture table for the unit tests, and the real binary
# under Xvfb driven through WebKitWebDriver.
if(TARGET halvek_shell_tests AND COMMAND halvek_pack_assets)
  halvek_pack_assets(fixture ${CMAKE_SOURCE_DIR}/src/platform/shell/testdata/assets HALVEK_FIXTURE_ASSETS)
  target_sources(halvek_shell_tests PRIVATE ${HALVEK_FIXTURE_ASSETS})
endif()
