# zarvo_test(<name> LABEL unit|gui|e2e SOURCES ... LIBS ...)
# One executable per test folder; each test case becomes one CTest entry. The test mains set
# ZARVO_BIN (the programs) and ZARVO_SOURCE (the source tree) for the tests.
function(zarvo_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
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
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
