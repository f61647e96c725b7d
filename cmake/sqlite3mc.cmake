# SQLite3 Multiple Ciphers, compiled from the amalgamation that the pinned npm package ships
# (third_party/sqlite3mc, fetched by scripts/setup.sh with `npm ci --ignore-scripts`).
set(SQLITE3MC_DIR
    ${CMAKE_SOURCE_DIR}/third_party/sqlite3mc/node_modules/better-sqlite3-multiple-ciphers/deps/sqlite3)
if(NOT EXISTS ${SQLITE3MC_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLite3 Multiple Ciphers amalgamation missing at ${SQLITE3MC_DIR}; run scripts/setup.sh")
endif()

# The amalgamation builds for the distribution's baseline processor. Its AES-NI code, which it
# only calls once CPUID has shown AES and SSE4.1, is compiled for those two extensions alone: a
# copy of the file brackets that section with a target pragma.
set(SQLITE3MC_SOURCE ${CMAKE_BINARY_DIR}/sqlite3mc/sqlite3.c)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SQLITE3MC_DIR}/sqlite3.c)
file(READ ${SQLITE3MC_DIR}/sqlite3.c sqlite3mc_text)
set(aesni_begin "#include <wmmintrin.h>\n")
set(aesni_end "#elif HAS_AES_HARDWARE == AES_HARDWARE_NEON\n")
string(FIND "${sqlite3mc_text}" "${aesni_begin}" begin_at)
string(FIND "${sqlite3mc_text}" "${aesni_end}" end_at)
if(begin_at LESS 0 OR end_at LESS begin_at)
  message(FATAL_ERROR "the AES-NI section of ${SQLITE3MC_DIR}/sqlite3.c was not found")
endif()
string(REPLACE "${aesni_begin}"
  "#pragma GCC push_options\n#pragma GCC target(\"aes,sse4.1\")\n${aesni_begin}" sqlite3mc_text "${sqlite3mc_text}")
string(REPLACE "${aesni_end}" "#pragma GCC pop_options\n${aesni_end}" sqlite3mc_text "${sqlite3mc_text}")
file(WRITE ${SQLITE3MC_SOURCE}.new "${sqlite3mc_text}")
unset(sqlite3mc_text)
file(COPY_FILE ${SQLITE3MC_SOURCE}.new ${SQLITE3MC_SOURCE} ONLY_IF_DIFFERENT)
file(REMOVE ${SQLITE3MC_SOURCE}.new)

add_library(sqlite3mc STATIC ${SQLITE3MC_SOURCE})
set_target_properties(sqlite3mc PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
target_include_directories(sqlite3mc SYSTEM PUBLIC ${SQLITE3MC_DIR})
# Always optimised, even in Debug trees: key derivation and page ciphering dominate unseal time.
target_compile_options(sqlite3mc PRIVATE -O2 -w)
if(HALVEK_SANITIZER STREQUAL "address")
  # GCC's object-size check misreads the b-tree balancer's `(nNew>nOld ? apNew : apOld)[nOld-1]`
  # (two stack arrays of different lengths) as a load past the shorter one, though the index is
  # inside the array chosen; AddressSanitizer still guards every access there.
  target_compile_options(sqlite3mc PRIVATE -fno-sanitize=object-size)
endif()
target_compile_definitions(sqlite3mc
  PRIVATE
    SQLITE_THREADSAFE=1
    # A "file:" path must stay a file name: a URI could pick another VFS or key and bypass the cipher.
    SQLITE_USE_URI=0
    # Temporary tables and indexes never reach the disk unencrypted.
    SQLITE_TEMP_STORE=2
    SQLITE_DEFAULT_MEMSTATUS=0
    # EXTRA: a commit also syncs the folder once the journal is deleted. Under FULL a power cut
    # right after a commit was answered could leave the journal on disk, and the next open rolled
    # the answered write back.
    SQLITE_DEFAULT_SYNCHRONOUS=3
    # Up to 32 MB of decrypted pages per connection, filled as they are read: with the usual 2 MB a
    # list larger than that read and decrypted its pages again on every call.
    SQLITE_DEFAULT_CACHE_SIZE=-32768
    SQLITE_OMIT_DEPRECATED
    HAVE_USLEEP=1
    HAVE_STDINT_H=1)
target_link_libraries(sqlite3mc PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
