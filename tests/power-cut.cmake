# Answered writes against a power cut at the commit point: the test runs with a preloaded shim
# that takes the disk's lasting state when the engine deletes its journal.
add_library(halvek_commit_point_shim SHARED ${CMAKE_SOURCE_DIR}/tests/power-cut/commit_point_shim.c)
set_target_properties(halvek_commit_point_shim PROPERTIES PREFIX "" OUTPUT_NAME commit_point_shim)
target_link_libraries(halvek_commit_point_shim PRIVATE ${CMAKE_DL_LIBS})
add_executable(halvek_power_cut_test ${CMAKE_SOURCE_DIR}/tests/power-cut/power_cut_test.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/support/recording_app.cpp
                                     ${CMAKE_SOURCE_DIR}/tests/support/temp_db.cpp)
target_include_directories(halvek_power_cut_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(halvek_power_cut_test PRIVATE halvek_core GTest::gtest GTest::gtest_main)
add_dependencies(halvek_power_cut_test halvek_commit_point_shim)
add_test(NAME power_cut COMMAND halvek_power_cut_test)
# The sanitizers' runtimes want to come first; the shim only wraps three calls.
set_tests_properties(power_cut PROPERTIES TIMEOUT 300 ENVIRONMENT
  "LD_PRELOAD=$<TARGET_FILE:halvek_commit_point_shim>;ASAN_OPTIONS=verify_asan_link_order=0")
