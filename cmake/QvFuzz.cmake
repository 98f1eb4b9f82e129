# Fuzz targets: every tests/fuzz/<name>.cpp other than the shared
# fuzz_support.cpp and fuzz_replay.cpp is one target (a file defining
# qvfuzz::kTarget, see tests/fuzz/fuzz_support.h); its crash regression
# inputs live in the folder tests/fuzz/<name>/. Adding a reader's target is
# adding that one file.
#
# qv_fuzz_targets(LIBFUZZER|REPLAY LIBS lib...)
#   LIBFUZZER: fuzz_<name> programs (clang, -fsanitize=fuzzer), and a test of
#              each that writes its seeds and runs them, the regression inputs
#              and QV_FUZZ_RUNS mutations (tests/fuzz/run.sh) in fuzz-test/<name>
#              (tools/fuzz.sh campaigns keep theirs in fuzz-work/<name>).
#   REPLAY:    fuzzreplay_<name> programs (any compiler), and a test of each
#              over its seeds and regression inputs.
set(QV_FUZZ_RUNS 3000 CACHE STRING "Inputs each fuzz target's test runs")
# Targets whose inputs are slow to run (a media library opening each one)
# run fewer in the test, so that it stays short; campaigns run them longer.
set(QV_FUZZ_RUNS_clips 300)
set(QV_FUZZ_RUNS_songs 300)
# Every camera record is looked up key by key in the whole file.
set(QV_FUZZ_RUNS_camera_ini 1000)

function(qv_fuzz_targets)
  cmake_parse_arguments(A "LIBFUZZER;REPLAY" "" "LIBS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/tests/fuzz)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/fuzz_(support|replay)\\.cpp$")
  if(NOT TARGET fuzz_all)
    add_custom_target(fuzz_all)
  endif()
  set(env "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null")
  # The shared driver files are compiled once and linked into every target
  # (each target's own file defines the qvfuzz::kTarget they call).
  if(A_LIBFUZZER)
    set(shared qv_fuzz_support)
    add_library(${shared} OBJECT ${dir}/fuzz_support.cpp)
  else()
    set(shared qv_fuzzreplay_support)
    add_library(${shared} OBJECT ${dir}/fuzz_support.cpp ${dir}/fuzz_replay.cpp)
  endif()
  target_include_directories(${shared} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${shared} PRIVATE ${A_LIBS})
  foreach(src ${srcs})
    get_filename_component(name ${src} NAME_WE)
    if(A_LIBFUZZER)
      set(exe fuzz_${name})
      add_executable(${exe} ${src} $<TARGET_OBJECTS:${shared}>)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      set(test fuzz.${name})
      set(runs ${QV_FUZZ_RUNS})
      if(DEFINED QV_FUZZ_RUNS_${name})
        set(runs ${QV_FUZZ_RUNS_${name}})
      endif()
      add_test(NAME ${test}
               COMMAND ${dir}/run.sh --fresh $<TARGET_FILE:${exe}> ${CMAKE_BINARY_DIR}/fuzz-test/${name}
                       ${dir}/${name} -runs=${runs} -seed=1 -timeout=60)
    else()
      set(exe fuzzreplay_${name})
      add_executable(${exe} ${src} $<TARGET_OBJECTS:${shared}>)
      set(test fuzz_replay.${name})
      add_test(NAME ${test} COMMAND ${exe} --seeds ${dir}/${name})
    endif()
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${exe} PRIVATE ${A_LIBS})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
    add_dependencies(fuzz_all ${exe})
  endforeach()
endfunction()
