# Helpers that turn folders into targets, so that adding a source file never
# needs an edit of a CMakeLists.txt.

# qv_area(NAME DIRS dir... [EXCLUDE dir...] LIBS lib...)
# A static library of every .cpp/.c below the given folders (less the excluded
# ones). An area that has no sources yet is an interface library, so that
# others may already link it.
function(qv_area name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(srcs "")
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${x}/")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# qv_tests(AREA LIBS lib...)
# One test program per folder tests/AREA (sub-folders included).
function(qv_tests area)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(exe test_${area})
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  # Every test file includes gtest: parsed once per program, not per file.
  target_precompile_headers(${exe} PRIVATE <gtest/gtest.h>)
  # The tests' own files gain little from the optimiser and cost the most to
  # optimise (gtest's macros): they stay at -O0 in the sanitized tree.
  if(QV_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${exe} PRIVATE -O0)
  endif()
  # llvmpipe draws on the calling thread (LP_NUM_THREADS=0). Its screen lives
  # until the process ends; with threads of its own (a rasteriser and a
  # compute worker per core) every GL test leaves them for LeakSanitizer to
  # stop at exit, where its tracer can fail under load after the test has
  # passed. Tests that run side by side on software GL gain nothing from
  # them either. Mesa's shader disk cache writes from a thread of its own as
  # well, which under load is still busy when a GL test exits: it is off.
  # One CTest test per suite (cmake/QvSuites.cmake says why), listed after
  # each link.
  set(env "SDL_VIDEODRIVER=offscreen,ALSOFT_DRIVERS=null,LP_NUM_THREADS=0,MESA_SHADER_CACHE_DISABLE=true,QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  set(suites "${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake")
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DOUT=${suites}
            -DWORKDIR=${CMAKE_BINARY_DIR} -DTESTENV=${env} "-DISOLATED=${QV_ISOLATED_SUITES}"
            -P ${CMAKE_SOURCE_DIR}/cmake/QvSuites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake")
  file(WRITE ${include}
    "if(EXISTS \"${suites}\")\n  include(\"${suites}\")\nelse()\n  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# qv_benchmarks(LIBS lib...)
# One benchmark program per bench/*.cpp file.
function(qv_benchmarks)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    add_executable(bench_${n} ${src})
    target_include_directories(bench_${n} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(bench_${n} PRIVATE ${A_LIBS} benchmark::benchmark)
  endforeach()
endfunction()
