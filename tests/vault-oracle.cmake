# Key derivation checked against independent implementations (npm bip39, ed25519-hd-key,
# ethers; tests/vault-oracle/package-lock.json), run by node on the native derivation.
add_executable(vault-oracle-tool ${CMAKE_SOURCE_DIR}/tests/vault-oracle/derive_tool.cpp)
target_link_libraries(vault-oracle-tool PRIVATE halvek_core)

find_program(HALVEK_VAULT_ORACLE_NODE node)
if(HALVEK_VAULT_ORACLE_NODE)
  add_test(NAME vault_oracle
           COMMAND ${HALVEK_VAULT_ORACLE_NODE} ${CMAKE_SOURCE_DIR}/tests/vault-oracle/check.mjs
                   $<TARGET_FILE:vault-oracle-tool>)
  set_tests_properties(vault_oracle PROPERTIES TIMEOUT 300)
endif()

# The vault commands end to end through the driver on a real encrypted database.
if(HALVEK_VAULT_ORACLE_NODE)
  add_test(NAME vault_driver
           COMMAND ${HALVEK_VAULT_ORACLE_NODE} ${CMAKE_SOURCE_DIR}/tests/vault-oracle/driver_check.mjs
                   $<TARGET_FILE:halvek-invoke>)
  set_tests_properties(vault_driver PROPERTIES TIMEOUT 300)
endif()
