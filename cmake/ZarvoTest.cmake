# How long one test of a kind may run before CTest ends it as failed, so that a hang costs that
# test minutes instead of stalling the whole run until CI gives up. Each is many times what the
# slowest test of its kind takes on a loaded two-core machine; none is a timing of the work.
set(ZARVO_TEST_TIMEOUT_unit 300)
set(ZARVO_TEST_TIMEOUT_gui 600)
set(ZARVO_TEST_TIMEOUT_e2e 900)
set(ZARVO_TEST_TIMEOUT_reliability 1800)
set(ZARVO_TEST_TIMEOUT_office 900)

# zarvo_test_timeout(<label> <var>): the limit of a kind into <var>.
function(zarvo_test_timeout label var)
  if(NOT DEFINED ZARVO_TEST_TIMEOUT_${label})
    message(FATAL_ERROR "no test time limit for the label '${label}'")
  endif()
  set(${var} ${ZARVO_TEST_TIMEOUT_${label}} PARENT_SCOPE)
endfunction()

# zarvo_test(<name> LABEL unit|gui|e2e|reliability|office SOURCES ... LIBS ...)
# One executable per test folder; each test case becomes one CTest entry. The test mains set
# ZARVO_BIN (the programs) and ZARVO_SOURCE (the source tree) for the tests.
function(zarvo_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  zarvo_test_timeout(${T_LABEL} timeout)
  add_executable(${name} ${T_SOURCES})
  if(T_LABEL STREQUAL "unit")
    set(main zarvo_testmain_core)
  else()
    set(main zarvo_testmain_gui)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${main} GTest::gmock GTest::gtest)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${timeout} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
