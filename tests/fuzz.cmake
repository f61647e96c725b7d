# Fuzz targets for every reader of outside input, on a small engine of our own (tests/fuzz/
# engine.cpp: g++ has no libFuzzer). The readers' own sources are compiled a second time with
# AddressSanitizer, UndefinedBehaviorSanitizer and edge coverage; the rest comes from the core.
# The suite runs each target over its seed corpus and a fixed number of mutated inputs;
# tools/fuzz.sh runs them long.
set(FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer)
set(FUZZ_READER_SOURCES
  src/platform/json/json.cpp
  src/platform/json/writer.cpp
  src/platform/invoke/command.cpp
  src/domains/mint/types.cpp
  src/platform/solana/rpc_client.cpp
  src/platform/solana/pubkey.cpp
  src/platform/solana/keypair.cpp
  src/platform/plugins/update_manifest.cpp
  src/platform/plugins/minisign.cpp
  src/platform/encoding/base58.cpp
  src/platform/encoding/base64.cpp
  src/domains/crypto/mnemonic.cpp
  src/domains/ultra/types.cpp
  src/domains/jupiter/types.cpp
  src/domains/jupiter/net.cpp)
list(TRANSFORM FUZZ_READER_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
add_library(halvek_fuzz_readers STATIC ${FUZZ_READER_SOURCES})
target_compile_options(halvek_fuzz_readers PRIVATE ${FUZZ_SANITIZE} -fsanitize-coverage=trace-pc)
target_link_libraries(halvek_fuzz_readers PUBLIC halvek_core)

set(FUZZ_TARGETS json args mint_import rpc_answer update encoding mnemonic swap)
foreach(target ${FUZZ_TARGETS})
  set(FUZZ_SHORT_RUNS_${target} 10000)
endforeach()
# Each input asks every answer reader in turn.
set(FUZZ_SHORT_RUNS_rpc_answer 2500)
foreach(target ${FUZZ_TARGETS})
  add_executable(halvek_fuzz_${target} ${FUZZ_DIR}/engine.cpp ${FUZZ_DIR}/${target}_target.cpp)
  target_compile_options(halvek_fuzz_${target} PRIVATE ${FUZZ_SANITIZE})
  target_link_options(halvek_fuzz_${target} PRIVATE ${FUZZ_SANITIZE})
  # The readers' objects come first, so the instrumented copies are the ones linked.
  target_link_libraries(halvek_fuzz_${target} PRIVATE halvek_fuzz_readers halvek_core)
  add_test(NAME fuzz.${target}
    COMMAND halvek_fuzz_${target} -runs=${FUZZ_SHORT_RUNS_${target}} -seed=1 ${FUZZ_DIR}/corpus/${target})
  set_tests_properties(fuzz.${target} PROPERTIES TIMEOUT 600 WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endforeach()

# The engine itself: each kind of fault in a small target is found and its input kept.
add_library(halvek_fuzz_selftest_target OBJECT ${FUZZ_DIR}/selftest_target.cpp)
target_compile_options(halvek_fuzz_selftest_target PRIVATE ${FUZZ_SANITIZE} -fsanitize-coverage=trace-pc)
add_executable(halvek_fuzz_selftest ${FUZZ_DIR}/engine.cpp $<TARGET_OBJECTS:halvek_fuzz_selftest_target>)
target_compile_options(halvek_fuzz_selftest PRIVATE ${FUZZ_SANITIZE})
target_link_options(halvek_fuzz_selftest PRIVATE ${FUZZ_SANITIZE})
add_test(NAME fuzz.engine COMMAND bash ${FUZZ_DIR}/selftest.sh $<TARGET_FILE:halvek_fuzz_selftest>)
set_tests_properties(fuzz.engine PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")

# The same targets under libFuzzer, for long runs (tools/fuzz.sh; not built by default). Its
# runtime comes with clang; the readers are compiled by g++ with trace-pc and trace-cmp, whose
# block hook tests/fuzz/libfuzzer_coverage.cpp turns into libFuzzer's counters.
find_program(HALVEK_CLANG NAMES clang clang-14 clang-15 clang-16)
if(HALVEK_CLANG)
  execute_process(COMMAND ${HALVEK_CLANG} -print-resource-dir OUTPUT_VARIABLE CLANG_RESOURCE_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(LIBFUZZER_RUNTIME ${CLANG_RESOURCE_DIR}/lib/linux/libclang_rt.fuzzer-x86_64.a)
endif()
if(HALVEK_CLANG AND EXISTS "${LIBFUZZER_RUNTIME}")
  add_library(halvek_libfuzzer_readers STATIC EXCLUDE_FROM_ALL ${FUZZ_READER_SOURCES})
  target_compile_options(halvek_libfuzzer_readers PRIVATE ${FUZZ_SANITIZE} -fsanitize-coverage=trace-pc,trace-cmp)
  target_link_libraries(halvek_libfuzzer_readers PUBLIC halvek_core)
  foreach(target ${FUZZ_TARGETS})
    add_executable(halvek_libfuzzer_${target} EXCLUDE_FROM_ALL
      ${FUZZ_DIR}/libfuzzer_coverage.cpp ${FUZZ_DIR}/${target}_target.cpp)
    target_compile_options(halvek_libfuzzer_${target} PRIVATE ${FUZZ_SANITIZE})
    target_link_options(halvek_libfuzzer_${target} PRIVATE ${FUZZ_SANITIZE} -Wl,--wrap=__sanitizer_cov_trace_pc)
    target_link_libraries(halvek_libfuzzer_${target} PRIVATE halvek_libfuzzer_readers halvek_core ${LIBFUZZER_RUNTIME})
  endforeach()
endif()
