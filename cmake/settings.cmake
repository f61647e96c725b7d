# The fee receiver and the updater's settings, each in a generated header of its own: a change of
# one rebuilds only the sources that read it, not the whole core. The values land in C string
# literals, so a quote or a backslash in one is refused here.
foreach(setting HALVEK_FEE_RECEIVER HALVEK_UPDATER_ENDPOINT HALVEK_UPDATER_PUBKEY)
  if("${${setting}}" MATCHES "[\"\\\\]" OR "${${setting}}" MATCHES "\n")
    message(FATAL_ERROR "${setting} must not hold a quote, a backslash or a line break")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/halvek_fee_receiver.hpp.in ${HALVEK_GENERATED_DIR}/halvek_fee_receiver.hpp @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/halvek_updater_settings.hpp.in
               ${HALVEK_GENERATED_DIR}/halvek_updater_settings.hpp @ONLY)
