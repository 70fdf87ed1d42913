# tarnpro_add_sources(DIR)
# Adds the folder's sources to tarnpro_core and makes one test program of
# each *_test.cpp beside them. Platform files are picked by suffix:
# *_win.cpp only in the windows build, *_posix.cpp only in the host build.
# Files named *_main.cpp (or *_main_win.cpp) hold a program entry; the
# folder's CMakeLists makes the program from them.
function(tarnpro_add_sources dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB programs CONFIGURE_DEPENDS ${dir}/*_main.cpp ${dir}/*_main_win.cpp ${dir}/*_main_posix.cpp)
  # Tests and program entries (*_main*.cpp) are not part of the library.
  if(tests OR programs)
    list(REMOVE_ITEM sources ${tests} ${programs})
  endif()
  foreach(file IN LISTS sources tests)
    if(TARNPRO_WINDOWS AND file MATCHES "_posix(_test)?\\.cpp$")
      list(REMOVE_ITEM sources ${file})
      list(REMOVE_ITEM tests ${file})
    elseif(NOT TARNPRO_WINDOWS AND file MATCHES "_win(_test)?\\.cpp$")
      list(REMOVE_ITEM sources ${file})
      list(REMOVE_ITEM tests ${file})
    endif()
  endforeach()
  target_sources(tarnpro_core PRIVATE ${sources})
  foreach(test IN LISTS tests)
    get_filename_component(name ${test} NAME_WE)
    tarnpro_test(${name} SOURCES ${test})
  endforeach()
endfunction()
