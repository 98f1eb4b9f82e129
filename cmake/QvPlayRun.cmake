# Runs one play script as a test: a fresh tree from the generator, then the
# play runner in its System folder (the script's first line names the first
# mode). Called with -DQVDATA= -DQVPLAY= -DSCRIPT= -DTREE=.
file(REMOVE_RECURSE "${TREE}")
execute_process(COMMAND "${QVDATA}" "${TREE}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed (${result}) on ${TREE}")
endif()
execute_process(COMMAND "${QVPLAY}" "${SCRIPT}" WORKING_DIRECTORY "${TREE}/System" RESULT_VARIABLE result)
file(REMOVE_RECURSE "${TREE}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the play runner failed (${result}) on ${SCRIPT}")
endif()
