# tarnpro_layer(NAME [DEPS lib...] [PLATFORM_LIBS_WIN lib...] [PLATFORM_LIBS_POSIX lib...])
# Makes the folder's library tarnpro_NAME from its sources, linked to the
# layers below it (DEPS) and nothing else, and one test program of each
# *_test.cpp beside them. Platform files are picked by suffix: *_win.cpp only
# in the windows build, *_posix.cpp only in the host build. Files named
# *_main.cpp (or *_main_win.cpp) hold a program entry; the folder's CMakeLists
# makes the program from them.
function(tarnpro_layer name)
  cmake_parse_arguments(L "" "" "DEPS;WIN_LIBS;POSIX_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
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

  set(library tarnpro_${name})
  if(NOT sources)
    # A layer of headers only.
    add_library(${library} INTERFACE)
    target_include_directories(${library} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${library} INTERFACE ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY TARNPRO_LAYERS ${library})
    return()
  endif()
  add_library(${library} STATIC ${sources})
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${library} PRIVATE ${TARNPRO_WARNINGS} ${TARNPRO_LAYER_OPTIONS})
  target_link_options(${library} INTERFACE ${TARNPRO_LAYER_LINK_OPTIONS})
  target_link_libraries(${library} PUBLIC ${L_DEPS})
  if(TARNPRO_WINDOWS)
    target_link_libraries(${library} PUBLIC ${L_WIN_LIBS})
  else()
    target_link_libraries(${library} PUBLIC ${L_POSIX_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TARNPRO_LAYERS ${library})

  foreach(test IN LISTS tests)
    get_filename_component(test_name ${test} NAME_WE)
    tarnpro_test(${test_name} SOURCES ${test} LIBS ${library})
  endforeach()
endfunction()
