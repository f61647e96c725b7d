find_program(HALVEK_NODE node)
# The real window: the automation build of halvek with the built interface embedded, under Xvfb,
# driven through WebKitWebDriver; xdotool answers the native save dialog. The harness here
# (webdriver.mjs) also drives the shell's own runs in tests/shell.
find_program(HALVEK_XVFB Xvfb)
find_program(HALVEK_WEBDRIVER WebKitWebDriver)
find_program(HALVEK_XDOTOOL xdotool)
if(HALVEK_NODE AND HALVEK_AUTOMATION AND HALVEK_XVFB AND HALVEK_WEBDRIVER AND HALVEK_XDOTOOL
   AND EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  # One entry per real-window run: ui_window for window.test.mjs, ui_window_<name> for <name>.test.mjs.
  file(GLOB HALVEK_UI_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/window/*.test.mjs)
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
        ${HALVEK_NODE} --test ${test_name}.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/window)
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
  # Answers of 100,000 rows and the wallets page's 1,000 cards, twice.
  if(TEST ui_window_large-answers)
    set_tests_properties(ui_window_large-answers PROPERTIES TIMEOUT 1500)
  endif()
endif()
