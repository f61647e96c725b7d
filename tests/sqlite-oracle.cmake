# Compatibility of the encrypted database file with an independent reader and writer (the npm
# module better-sqlite3-multiple-ciphers, installed in tests/sqlite-oracle by scripts/setup.sh).
find_program(HALVEK_NODE node)
if(HALVEK_NODE)
  add_test(NAME sqlite_oracle
           COMMAND ${HALVEK_NODE} ${CMAKE_SOURCE_DIR}/tests/sqlite-oracle/oracle.mjs $<TARGET_FILE:halvek-invoke>
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/sqlite-oracle)
  set_tests_properties(sqlite_oracle PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS oracle)
endif()
