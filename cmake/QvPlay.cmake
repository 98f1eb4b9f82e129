# qv_play_tests()
# One test per play script tests/play/*.play: a fresh copy of the sample
# tree in the test's own folder, then qvplay runs the script in its System
# folder, headless (and its NAME.then after it on the same tree, as the
# program's next start). The script's first line says how it is run. The tree is
# generated once per test run by the fixture test play.tree (CTest runs it
# first whenever a play test is chosen) and copied for each script: copying
# takes a fraction of a second, generating many seconds under the sanitizers.
function(qv_play_tests)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/play/*.play)
  set(made ${CMAKE_BINARY_DIR}/play/_tree)
  add_test(NAME play.tree
    COMMAND ${CMAKE_COMMAND} -DQVDATA=$<TARGET_FILE:qvdata> -DTREE=${made} -P ${CMAKE_SOURCE_DIR}/cmake/RunPlay.cmake)
  set_tests_properties(play.tree PROPERTIES FIXTURES_SETUP play_tree TIMEOUT 600)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME play.${name}
      COMMAND ${CMAKE_COMMAND} -DQVPLAY=$<TARGET_FILE:qvplay> -DTREE=${made}
              -DSCRIPT=${script} -DWORK=${CMAKE_BINARY_DIR}/play/${name} -P ${CMAKE_SOURCE_DIR}/cmake/RunPlay.cmake)
    set_tests_properties(play.${name} PROPERTIES
      ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;LP_NUM_THREADS=0;MESA_SHADER_CACHE_DISABLE=true"
      FIXTURES_REQUIRED play_tree
      # The longest scripts play several minutes of game time at 0.1 s
      # frames; under the sanitizers on a loaded two-core machine that
      # comes near ten minutes (route-timeout: four 240 s job clocks).
      TIMEOUT 1500)
  endforeach()
endfunction()
