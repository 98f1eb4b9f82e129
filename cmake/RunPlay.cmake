# The play tests' steps (see QvPlay.cmake):
#   cmake -DQVDATA=... -DTREE=... -P RunPlay.cmake
#     generates the sample tree into TREE (anew);
#   cmake -DQVPLAY=... -DTREE=... -DSCRIPT=... -DWORK=... -P RunPlay.cmake
#     copies TREE to WORK/tree and runs the script in its System folder,
#     then SCRIPT's NAME.then beside it, when there is one, on the same tree
#     (the program's next start).
# The script's copy is removed after a pass and kept for a look after a
# failure.
if(DEFINED QVDATA)
  file(REMOVE_RECURSE ${TREE})
  execute_process(COMMAND ${QVDATA} ${TREE} RESULT_VARIABLE made OUTPUT_QUIET)
  if(NOT made EQUAL 0)
    file(REMOVE_RECURSE ${TREE})
    message(FATAL_ERROR "qvdata could not make the tree in ${TREE}: ${made}")
  endif()
  return()
endif()
if(NOT EXISTS ${TREE}/System)
  message(FATAL_ERROR "no generated tree in ${TREE}: run the test play.tree first")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_directory ${TREE} ${WORK}/tree RESULT_VARIABLE copied)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "the tree ${TREE} could not be copied to ${WORK}/tree")
endif()
execute_process(COMMAND ${QVPLAY} ${SCRIPT} WORKING_DIRECTORY ${WORK}/tree/System RESULT_VARIABLE played)
if(NOT played EQUAL 0)
  message(FATAL_ERROR "qvplay ${SCRIPT} gave ${played}; the tree and its log are in ${WORK}/tree")
endif()
# NAME.then beside NAME.play is the next start of the program on the same
# tree: it sees the settings, bindings and profiles the first run left.
string(REGEX REPLACE "\\.play$" ".then" next ${SCRIPT})
if(NOT next STREQUAL SCRIPT AND EXISTS ${next})
  execute_process(COMMAND ${QVPLAY} ${next} WORKING_DIRECTORY ${WORK}/tree/System RESULT_VARIABLE played)
  if(NOT played EQUAL 0)
    message(FATAL_ERROR "qvplay ${next} (the next start) gave ${played}; the tree and its log are in ${WORK}/tree")
  endif()
endif()
file(REMOVE_RECURSE ${WORK})
