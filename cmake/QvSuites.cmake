# Lists the test suites of one GoogleTest program and writes a CTest file with
# one test per suite (run at build time, after the program is linked):
#   cmake -DEXE=... -DOUT=... -DWORKDIR=... -DTESTENV=a=1,b=2 -P QvSuites.cmake
# A suite runs as one process: each process of an ASan build pays about a
# second for loading and relocating its many libraries, which per test case
# was a third of a two-core test run. Suites named in ISOLATED (a comma list)
# keep one process per test case. A suite may run for minutes on a loaded
# two-core machine: it gets a longer time-out than a single case.
execute_process(COMMAND ${EXE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE listed TIMEOUT 120)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${EXE} could not list its tests: ${listed}")
endif()
string(REPLACE "," ";" env "${TESTENV}")
string(REPLACE "," ";" isolated "${ISOLATED}")
set(props "")
foreach(e ${env})
  string(APPEND props " [==[${e}]==]")
endforeach()
set(body "")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
macro(qv_add name filter)
  string(APPEND body "add_test([=[${name}]=] ${EXE} [==[--gtest_filter=${filter}]==])\n")
  string(APPEND body "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY ${WORKDIR} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT 1500 ENVIRONMENT${props})\n")
endmacro()
foreach(line ${lines})
  # "Suite." or "Prefix/Suite.  # TypeParam = ..." opens a suite; an
  # indented line names one of its cases.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(FIND isolated "${suite}" alone)
    if(alone EQUAL -1)
      qv_add("${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "")
    list(FIND isolated "${suite}" alone)
    if(NOT alone EQUAL -1)
      qv_add("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${body}")
