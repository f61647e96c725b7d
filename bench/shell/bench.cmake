# The shell benchmark's two programs (not built by default): the real start-up with a probe, and
# the bare GTK + WebKitGTK baseline serving the same packed page. Run bench/shell/run.mjs.
if(TARGET halvek_shell)
  add_executable(halvek_bench_shell EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shell/shell_bench.cpp)
  target_include_directories(halvek_bench_shell PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(halvek_bench_shell PRIVATE halvek_shell)
  add_executable(halvek_bench_bare EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shell/bare.cpp)
  target_include_directories(halvek_bench_bare PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(halvek_bench_bare PRIVATE halvek_shell)
endif()
