enable_testing()

# tarnpro_test(NAME SOURCES src... LIBS lib... [LABELS label...] [RUN_WITH cmd...]
#              [ARGS arg...])
# LIBS names the layer under test (and whatever else the test program uses).
# RUN_WITH names a program that ctest starts instead, with the test program's
# command line (the emulator included) as its last arguments. ARGS go to the
# test program.
# One GoogleTest program, one ctest test. In the windows build ctest runs it
# under Wine through CMAKE_CROSSCOMPILING_EMULATOR.
function(tarnpro_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;RUN_WITH;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${TARNPRO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tarnpro_testsupport GTest::gtest_main GTest::gmock)
  # Tests start and read the fixture programs (tests/fixtures).
  add_dependencies(${name} tarnpro_fixtures)
  if(T_RUN_WITH)
    add_test(NAME ${name} COMMAND ${T_RUN_WITH} ${CMAKE_CROSSCOMPILING_EMULATOR}
                                  $<TARGET_FILE:${name}> ${T_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 600
    LABELS "${T_LABELS}"
    ENVIRONMENT "TARNPRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};TARNPRO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(TARNPRO_WINDOWS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
endfunction()

# tarnpro_test_uses_small_disk(NAME...)
# The tests fill a 2 MiB tmpfs that ctest mounts before them (fixture
# small_disk, tests/CMakeLists.txt) and names in TARNPRO_SMALL_DISK; they
# take turns on it.
set(TARNPRO_SMALL_DISK ${CMAKE_BINARY_DIR}/small-disk)
function(tarnpro_test_uses_small_disk)
  foreach(name IN LISTS ARGN)
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED small_disk)
    set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK small_disk)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TARNPRO_SMALL_DISK=${TARNPRO_SMALL_DISK}")
  endforeach()
endfunction()
