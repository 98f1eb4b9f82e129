# Runs one play script on a freshly generated tree (see QvPlay.cmake):
#   cmake -DQVDATA=... -DQVPLAY=... -DSCRIPT=... -DWORK=... -P RunPlay.cmake
# The tree is removed after a pass and kept for a look after a failure.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${QVDATA} ${WORK}/tree RESULT_VARIABLE made OUTPUT_QUIET)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "qvdata could not make the tree in ${WORK}: ${made}")
endif()
execute_process(COMMAND ${QVPLAY} ${SCRIPT} WORKING_DIRECTORY ${WORK}/tree/System RESULT_VARIABLE played)
if(NOT played EQUAL 0)
  message(FATAL_ERROR "qvplay ${SCRIPT} gave ${played}; the tree and its log are in ${WORK}/tree")
endif()
file(REMOVE_RECURSE ${WORK})
