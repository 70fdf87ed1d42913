enable_testing()

# tarnpro_test(NAME SOURCES src... LIBS lib... [LABELS label...] [RUN_WITH cmd...])
# LIBS names the layer under test (and whatever else the test program uses).
# RUN_WITH names a program that ctest starts instead, with the test program's
# command line (the emulator included) as its last arguments.
# One GoogleTest program, one ctest test. In the windows build ctest runs it
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
function(tarnpro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;RUN_WITH" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TARNPRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarnpro_testsupport GTest::gtest_main GTest::gmock)
  # Tests start and read the fixture programs (tests/fixtures).
  add_dependencies(${name} tarnpro_fixtures)
  if(T_RUN_WITH)
    add_test(NAME ${name} COMMAND ${T_RUN_WITH} ${CMAKE_CROSSCOMPILING_EMULATOR}
                                  $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 600
    LABELS "${T_LABELS}"
    ENVIRONMENT "TARNPRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARNPRO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(TARNPRO_WINDOWS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()
