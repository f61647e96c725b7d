# The window shell's suites: the packer's fixture table for the unit tests, and the real binary
# under Xvfb driven through WebKitWebDriver (the harness is tests/window/webdriver.mjs).
halvek_pack_assets(fixture ${CMAKE_SOURCE_DIR}/src/platform/assets/testdata/assets HALVEK_FIXTURE_ASSETS)
target_sources(halvek_tests PRIVATE ${HALVEK_FIXTURE_ASSETS})

find_program(HALVEK_SHELL_NODE node)
find_program(HALVEK_SHELL_XVFB Xvfb)
find_program(HALVEK_SHELL_WEBDRIVER WebKitWebDriver)
if(HALVEK_SHELL_NODE)
  add_test(NAME shell_startup_failure
    COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=$<TARGET_FILE:halvek>
            ${HALVEK_SHELL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/startup.test.mjs)
  set_tests_properties(shell_startup_failure PROPERTIES TIMEOUT 60 LABELS shell)
endif()

if(HALVEK_SHELL_NODE AND HALVEK_SHELL_XVFB AND HALVEK_SHELL_WEBDRIVER)
  if(HALVEK_AUTOMATION)
    # The same program with a test page of its own as the embedded interface (the interface's page
    # forbids frames and inline scripts, so it cannot host a foreign frame).
    # Packed under the name of the real table: as an object of the executable it wins over the
    # archived table of halvek_assets, which the linker then never pulls.
    halvek_pack_assets(embedded ${CMAKE_SOURCE_DIR}/tests/shell/page page_src
                       ${CMAKE_BINARY_DIR}/generated/shell-test-page)
    add_executable(halvek-shell-test-page ${CMAKE_SOURCE_DIR}/src/main.cpp ${page_src})
    target_include_directories(halvek-shell-test-page PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(halvek-shell-test-page PRIVATE halvek_shell)

    add_test(NAME shell_window
      COMMAND ${CMAKE_COMMAND} -E env
              HALVEK_BINARY=$<TARGET_FILE:halvek>
              HALVEK_PAGE_BINARY=$<TARGET_FILE:halvek-shell-test-page>
              HALVEK_SHOTS=${CMAKE_BINARY_DIR}/shell-shots
              ${HALVEK_SHELL_NODE} --test --test-concurrency=1 ${CMAKE_SOURCE_DIR}/tests/shell/window.test.mjs)
    # Eight runs of the program, each of which may wait minutes for its session on a loaded machine.
    set_tests_properties(shell_window PROPERTIES TIMEOUT 1500 LABELS "shell;window")

    # The real program against loopback peers: calls that overlap, the load it must survive, the
    # second start, and the web view's network.
    foreach(name calls stress)
      add_test(NAME shell_${name}
        COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=$<TARGET_FILE:halvek>
                ${HALVEK_SHELL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/${name}.test.mjs)
    endforeach()
    set_tests_properties(shell_calls PROPERTIES TIMEOUT 300 PROCESSORS 2 LABELS "shell;window")
    set_tests_properties(shell_stress PROPERTIES TIMEOUT 900 PROCESSORS 2 LABELS "shell;window")
    find_program(HALVEK_SHELL_XDOTOOL xdotool)
    find_program(HALVEK_SHELL_XWININFO xwininfo)
    find_program(HALVEK_SHELL_XLOGO xlogo)
    if(HALVEK_SHELL_XWININFO AND HALVEK_SHELL_XLOGO)
      add_test(NAME shell_instance
        COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=$<TARGET_FILE:halvek>
                ${HALVEK_SHELL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/instance.test.mjs)
      set_tests_properties(shell_instance PROPERTIES TIMEOUT 300 PROCESSORS 2 LABELS "shell;window")
    endif()
    if(HALVEK_SHELL_XDOTOOL)
      add_test(NAME shell_network
        COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=$<TARGET_FILE:halvek>
                ${HALVEK_SHELL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/network.test.mjs)
      set_tests_properties(shell_network PROPERTIES TIMEOUT 300 PROCESSORS 2 LABELS "shell;window")
    endif()
  else()
    add_test(NAME shell_automation_refused
      COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=$<TARGET_FILE:halvek>
              ${HALVEK_SHELL_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/refused.test.mjs)
    set_tests_properties(shell_automation_refused PROPERTIES TIMEOUT 120 LABELS "shell;window")
  endif()
endif()

include(${CMAKE_SOURCE_DIR}/bench/shell/bench.cmake)
