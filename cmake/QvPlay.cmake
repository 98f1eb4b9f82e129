# qv_play_tests()
# One test per play script tests/play/*.play: a fresh sample tree made by
# qvdata in the test's own folder, then qvplay runs the script in its System
# folder, headless. The script's first line says how it is run.
function(qv_play_tests)
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/play/*.play)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME play.${name}
      COMMAND ${CMAKE_COMMAND} -DQVDATA=$<TARGET_FILE:qvdata> -DQVPLAY=$<TARGET_FILE:qvplay>
              -DSCRIPT=${script} -DWORK=${CMAKE_BINARY_DIR}/play/${name} -P ${CMAKE_SOURCE_DIR}/cmake/RunPlay.cmake)
    set_tests_properties(play.${name} PROPERTIES
      ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;LP_NUM_THREADS=0;MESA_SHADER_CACHE_DISABLE=true"
      TIMEOUT 600)
  endforeach()
endfunction()
