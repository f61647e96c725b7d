# Test peers: the fake JSON-RPC server (cpp-httplib) and the node front of the local Solana VM.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(halvek_tests PRIVATE PkgConfig::HTTPLIB)

find_program(HALVEK_NODE_EXECUTABLE node)
if(HALVEK_NODE_EXECUTABLE)
  target_compile_definitions(halvek_tests PRIVATE HALVEK_NODE="${HALVEK_NODE_EXECUTABLE}")
endif()

add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
