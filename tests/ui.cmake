# Web interface suites: type check + production build (fixture), Vitest, and the browser tests in
# headless Chromium against that build. The build goes to the build tree, so ui/dist stays untouched.
find_program(HALVEK_NPM npm)
find_program(HALVEK_NODE node)
if(HALVEK_NPM AND HALVEK_NODE)
  set(HALVEK_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
  set(HALVEK_UI_TEST_DIST ${CMAKE_BINARY_DIR}/ui-test-dist)

  add_test(NAME ui_build
    COMMAND ${CMAKE_COMMAND} -E env
      ${HALVEK_NPM} run build -- --outDir ${HALVEK_UI_TEST_DIST} --emptyOutDir
    WORKING_DIRECTORY ${HALVEK_UI_DIR})
  set_tests_properties(ui_build PROPERTIES FIXTURES_SETUP halvek_ui_dist TIMEOUT 600 LABELS ui)

  add_test(NAME ui_unit
    COMMAND ${HALVEK_NPM} test
    WORKING_DIRECTORY ${HALVEK_UI_DIR})
  set_tests_properties(ui_unit PROPERTIES TIMEOUT 600 LABELS ui)

  add_test(NAME ui_browser
    COMMAND ${CMAKE_COMMAND} -E env
      HALVEK_UI_DIST=${HALVEK_UI_TEST_DIST}
      HALVEK_UI_SHOTS=${CMAKE_BINARY_DIR}/ui-shots
      ${HALVEK_NODE} --test --test-concurrency=2 e2e/
    WORKING_DIRECTORY ${HALVEK_UI_DIR})
  set_tests_properties(ui_browser PROPERTIES FIXTURES_REQUIRED halvek_ui_dist TIMEOUT 1800 PROCESSORS 2 LABELS ui)
endif()
