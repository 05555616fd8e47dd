# corventa_add_tests(<libraries>...)
# Every *_test.cpp file in the calling folder becomes one GoogleTest
# executable linked against the given libraries and registered with CTest.
# One executable per file keeps folders that several people work in free of
# edit conflicts.
function(corventa_add_tests)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(source ${test_sources})
    corventa_add_test(${source} ${ARGN})
  endforeach()
endfunction()

# corventa_add_test(<source> <libraries>...)
# One of them: the executable is named after the folder under tests/ and the
# file (tests/ui/foo_test.cpp -> ui_foo_test). In the Windows cross build it
# runs under Wine (cmake/WindowsTesting.cmake).
function(corventa_add_test source)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  get_filename_component(name ${source} NAME_WE)
  set(target ${prefix}_${name})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    corventa_add_wine_test(${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
endfunction()
