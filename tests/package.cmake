# The Debian package: tests/package/build.sh makes it from a release tree of its own (under
# build/package) with a throw-away updater key, and the tests look at its contents, run lintian
# over it, start the extracted program under Xvfb, and walk the update path with it.
# The committed icons are renderings of their SVG master.
find_program(HALVEK_RSVG_CONVERT rsvg-convert)
find_program(HALVEK_MAGICK_COMPARE compare)
if(HALVEK_RSVG_CONVERT AND HALVEK_MAGICK_COMPARE)
  add_test(NAME package_icons COMMAND ${CMAKE_SOURCE_DIR}/tests/package/icons.sh)
  set_tests_properties(package_icons PROPERTIES TIMEOUT 120 LABELS package)
endif()

# scripts/setup.sh as a desktop user installs what is missing through sudo, and only then.
add_test(NAME package_setup_as_user COMMAND ${CMAKE_SOURCE_DIR}/tests/package/setup-user.sh)
set_tests_properties(package_setup_as_user PROPERTIES TIMEOUT 300 LABELS package)

# ./run.sh as a desktop user with the real sudo: the missing package comes through sudo, run.sh's
# build-release (kept in the build tree, so only the first run builds everything) is built as the
# user and the window appears. sudo and minisign come from tests/package/debian-root-fetch.sh;
# without them the test is skipped.
find_program(HALVEK_PACKAGE_XVFB Xvfb)
find_program(HALVEK_PACKAGE_XDOTOOL xdotool)
find_program(HALVEK_PACKAGE_UNSHARE unshare)
if(HALVEK_PACKAGE_XVFB AND HALVEK_PACKAGE_XDOTOOL AND HALVEK_PACKAGE_UNSHARE)
  add_test(NAME package_run_as_user COMMAND ${CMAKE_SOURCE_DIR}/tests/package/run-as-user.sh
                                            ${CMAKE_BINARY_DIR}/run-as-user)
  set_tests_properties(package_run_as_user PROPERTIES TIMEOUT 1800 PROCESSORS 4 SKIP_RETURN_CODE 77
                       LABELS "package;window")
endif()

# A change of the fee receiver or the updater's settings rebuilds only what reads them.
add_test(NAME build_settings_scope COMMAND ${CMAKE_SOURCE_DIR}/tests/package/settings-scope.sh ${CMAKE_BINARY_DIR})
set_tests_properties(build_settings_scope PROPERTIES TIMEOUT 60 LABELS package)

find_program(HALVEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(HALVEK_MINISIGN minisign)
if(HALVEK_DPKG_SHLIBDEPS AND HALVEK_MINISIGN)
  set(HALVEK_PACKAGE_WORK ${CMAKE_BINARY_DIR}/package)

  if(HALVEK_AUTOMATION)
    add_test(NAME package_refusals COMMAND ${CMAKE_SOURCE_DIR}/tests/package/refuses.sh ${CMAKE_BINARY_DIR})
  else()
    add_test(NAME package_refusals COMMAND ${CMAKE_SOURCE_DIR}/tests/package/refuses.sh)
  endif()
  set_tests_properties(package_refusals PROPERTIES TIMEOUT 120 LABELS package)

  # A full release build on the first run; later runs rebuild only what changed.
  add_test(NAME package_build COMMAND ${CMAKE_SOURCE_DIR}/tests/package/build.sh ${HALVEK_PACKAGE_WORK})
  set_tests_properties(package_build PROPERTIES FIXTURES_SETUP package TIMEOUT 3600 PROCESSORS 4 LABELS package)

  add_test(NAME package_contents COMMAND ${CMAKE_SOURCE_DIR}/tests/package/contents.sh ${HALVEK_PACKAGE_WORK})
  set_tests_properties(package_contents PROPERTIES FIXTURES_REQUIRED package TIMEOUT 120 LABELS package)

  find_program(HALVEK_LINTIAN lintian)
  if(HALVEK_LINTIAN)
    add_test(NAME package_lintian COMMAND ${CMAKE_SOURCE_DIR}/tests/package/lintian.sh ${HALVEK_PACKAGE_WORK})
    set_tests_properties(package_lintian PROPERTIES FIXTURES_REQUIRED package TIMEOUT 600 LABELS package)
  endif()

  find_program(HALVEK_PACKAGE_XVFB Xvfb)
  find_program(HALVEK_PACKAGE_XDOTOOL xdotool)
  if(HALVEK_PACKAGE_XVFB AND HALVEK_PACKAGE_XDOTOOL)
    add_test(NAME package_starts COMMAND ${CMAKE_SOURCE_DIR}/tests/package/starts.sh ${HALVEK_PACKAGE_WORK})
    set_tests_properties(package_starts PROPERTIES FIXTURES_REQUIRED package TIMEOUT 300 LABELS "package;window")
  endif()

  # The packaged program refuses WebDriver automation, like every release build.
  find_program(HALVEK_PACKAGE_NODE node)
  find_program(HALVEK_PACKAGE_WEBDRIVER WebKitWebDriver)
  if(HALVEK_PACKAGE_NODE AND HALVEK_PACKAGE_XVFB AND HALVEK_PACKAGE_WEBDRIVER)
    add_test(NAME package_automation_refused
      COMMAND ${CMAKE_COMMAND} -E env HALVEK_BINARY=${HALVEK_PACKAGE_WORK}/root/usr/bin/halvek
              ${HALVEK_PACKAGE_NODE} --test ${CMAKE_SOURCE_DIR}/tests/shell/refused.test.mjs)
    set_tests_properties(package_automation_refused PROPERTIES FIXTURES_REQUIRED package TIMEOUT 120
                         LABELS "package;window")
  endif()

  pkg_check_modules(PACKAGE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_executable(halvek_package_update_test ${CMAKE_SOURCE_DIR}/tests/package/update_flow_test.cpp
                                            ${CMAKE_SOURCE_DIR}/tests/support/tls_cert.cpp)
  target_include_directories(halvek_package_update_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(halvek_package_update_test PRIVATE HALVEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(halvek_package_update_test PRIVATE halvek_core PkgConfig::PACKAGE_HTTPLIB GTest::gtest
                                                           GTest::gtest_main)
  add_test(NAME package_update_path COMMAND halvek_package_update_test)
  set_tests_properties(package_update_path PROPERTIES FIXTURES_REQUIRED package TIMEOUT 300 LABELS package
                       ENVIRONMENT HALVEK_PACKAGE_WORK=${HALVEK_PACKAGE_WORK})

  # The package installed with apt into a fresh Debian 12 root, and updated there by its updater
  # through the real installer; the installed program's login page and title bar are shot there
  # with the package's fonts and compared with the same pages drawn with the emoji font added.
  # The root comes from tests/package/debian-root-fetch.sh (run by scripts/setup.sh); without it
  # the test is skipped.
  add_executable(halvek_package_root_updater ${CMAKE_SOURCE_DIR}/tests/package/root_updater.cpp)
  target_link_libraries(halvek_package_root_updater PRIVATE halvek_core)
  find_program(HALVEK_PACKAGE_UNSHARE unshare)
  if(HALVEK_PACKAGE_NODE AND HALVEK_PACKAGE_UNSHARE AND HALVEK_PACKAGE_XVFB AND HALVEK_PACKAGE_XDOTOOL)
    add_test(NAME package_debian_root COMMAND ${CMAKE_SOURCE_DIR}/tests/package/debian-root.sh ${HALVEK_PACKAGE_WORK}
                                              $<TARGET_FILE:halvek_package_root_updater>
                                              $<TARGET_FILE:halvek_package_release_test>)
    set_tests_properties(package_debian_root PROPERTIES FIXTURES_REQUIRED package TIMEOUT 1800 PROCESSORS 2
                         SKIP_RETURN_CODE 77 LABELS "package;window")
  endif()

  # The release tree's core through its driver: a SOL transfer on the local VM, and the database
  # on an emulated baseline processor.
  add_executable(halvek_package_release_test ${CMAKE_SOURCE_DIR}/tests/package/release_driver_test.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/driver_process.cpp ${CMAKE_SOURCE_DIR}/tests/support/litesvm_peer.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/node_process.cpp)
  target_include_directories(halvek_package_release_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(halvek_package_release_test PRIVATE HALVEK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                                 HALVEK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(halvek_package_release_test PRIVATE halvek_core GTest::gtest GTest::gtest_main)
  add_test(NAME package_release_core COMMAND halvek_package_release_test)
  set_tests_properties(package_release_core PROPERTIES FIXTURES_REQUIRED package TIMEOUT 600 LABELS package
                       ENVIRONMENT HALVEK_PACKAGE_WORK=${HALVEK_PACKAGE_WORK})
endif()
