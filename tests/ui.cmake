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

# The real window: the automation build of halvek with the built interface embedded, under Xvfb,
# driven through WebKitWebDriver; xdotool answers the native save dialog.
find_program(HALVEK_XVFB Xvfb)
find_program(HALVEK_WEBDRIVER WebKitWebDriver)
find_program(HALVEK_XDOTOOL xdotool)
if(HALVEK_NODE AND HALVEK_AUTOMATION AND HALVEK_XVFB AND HALVEK_WEBDRIVER AND HALVEK_XDOTOOL
   AND EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  # One entry per real-window run: ui_window for window.test.mjs, ui_window_<name> for <name>.test.mjs.
  file(GLOB HALVEK_UI_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/e2e-window/*.test.mjs)
  foreach(test_file ${HALVEK_UI_WINDOW_TESTS})
    get_filename_component(test_name ${test_file} NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" test_name ${test_name})
    if(test_name STREQUAL "window")
      set(ctest_name ui_window)
    else()
      set(ctest_name ui_window_${test_name})
    endif()
    add_test(NAME ${ctest_name}
      COMMAND ${CMAKE_COMMAND} -E env
        HALVEK_BINARY=$<TARGET_FILE:halvek>
        HALVEK_FEE_RECEIVER=${HALVEK_FEE_RECEIVER}
        HALVEK_UI_SHOTS=${CMAKE_BINARY_DIR}/ui-shots
        ${HALVEK_NODE} --test e2e-window/${test_name}.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
    set_tests_properties(${ctest_name} PROPERTIES TIMEOUT 600 LABELS ui)
  endforeach()
  # Every language of the menu on five screens: longer than one pass through the screens.
  if(TEST ui_window_languages)
    set_tests_properties(ui_window_languages PROPERTIES TIMEOUT 1500)
  endif()
  if(TEST ui_window_languages-login)
    set_tests_properties(ui_window_languages-login PROPERTIES TIMEOUT 900)
  endif()
  # A run that ends over its memory bound makes a second stretch of calls.
  if(TEST ui_window_endurance)
    set_tests_properties(ui_window_endurance PROPERTIES TIMEOUT 1500)
  endif()
endif()
