# The committed constant-product pool vectors match what the independent encoder writes today
# (npm @raydium-io/raydium-sdk-v2, @solana/spl-token, @solana/web3.js in tests/pool-oracle).
find_program(HALVEK_POOL_ORACLE_NODE node)
if(HALVEK_POOL_ORACLE_NODE)
  add_test(NAME pool_oracle
           COMMAND ${HALVEK_POOL_ORACLE_NODE} ${CMAKE_SOURCE_DIR}/tests/pool-oracle/make-cpmm-vectors.mjs --check
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/pool-oracle)
  set_tests_properties(pool_oracle PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS oracle)
endif()
