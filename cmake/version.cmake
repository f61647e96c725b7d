# The version the program reports, in a generated header of its own: a new version rebuilds only
# the sources that include "halvek_version.hpp", not the whole core.
set(HALVEK_VERSION "" CACHE STRING "Version the program reports and the package carries (default: the project's)")
if(HALVEK_VERSION STREQUAL "")
  set(HALVEK_PROGRAM_VERSION ${PROJECT_VERSION})
else()
  set(HALVEK_PROGRAM_VERSION ${HALVEK_VERSION})
endif()
if(NOT HALVEK_PROGRAM_VERSION MATCHES "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$")
  message(FATAL_ERROR "HALVEK_VERSION must be MAJOR.MINOR.PATCH, not ${HALVEK_PROGRAM_VERSION}")
endif()
set(HALVEK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
# configure_file rewrites the header only when its text changes.
configure_file(${CMAKE_CURRENT_LIST_DIR}/halvek_version.hpp.in ${HALVEK_GENERATED_DIR}/halvek_version.hpp @ONLY)
