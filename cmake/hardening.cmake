# Release builds take the distribution's hardening flags (stack protector, _FORTIFY_SOURCE,
# format checks, RELRO and BIND_NOW) from dpkg-buildflags, and are position independent.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  return()
endif()
find_program(HALVEK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT HALVEK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "a Release build takes its hardening flags from dpkg-buildflags (package dpkg-dev)")
endif()
foreach(kind CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  # From the source directory, so the file-prefix map rewrites the tree's own paths.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${HALVEK_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE HALVEK_BUILD_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
endforeach()
string(APPEND CMAKE_C_FLAGS " ${HALVEK_BUILD_CFLAGS} ${HALVEK_BUILD_CPPFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${HALVEK_BUILD_CXXFLAGS} ${HALVEK_BUILD_CPPFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${HALVEK_BUILD_LDFLAGS}")
endforeach()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
