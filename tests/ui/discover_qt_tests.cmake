# Run at build time (cmake -P) after a Qt Test program is linked: lists its
# test functions (PROGRAM -functions) and writes OUTPUT, a ctest file with one
# entry PREFIX.function for each, run as `PROGRAM function` in WORKING_DIRECTORY
# on the off-screen platform.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -functions
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function")
endif()
set(script "")
foreach(function ${functions})
  string(REPLACE "()" "" function "${function}")
  set(test "${PREFIX}.${function}")
  string(APPEND script
    "add_test([=[${test}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${test}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
    " ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
