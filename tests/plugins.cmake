# The shell plug-ins in the real window under Xvfb (their core logic is tested in halvek_tests).
add_executable(halvek_plugins_window_check ${CMAKE_SOURCE_DIR}/tests/fixtures/plugins/window_check.cpp)
target_link_libraries(halvek_plugins_window_check PRIVATE halvek_shell)

find_program(HALVEK_XVFB_RUN xvfb-run)
if(HALVEK_XVFB_RUN)
  add_test(NAME plugins_window
           COMMAND ${HALVEK_XVFB_RUN} -a -s "-screen 0 1280x800x24"
                   ${CMAKE_COMMAND} -E env LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 GSETTINGS_BACKEND=memory MESA_SHADER_CACHE_DISABLE=true
                   $<TARGET_FILE:halvek_plugins_window_check>)
  set_tests_properties(plugins_window PROPERTIES TIMEOUT 600 LABELS window)
endif()
