# Tests of the Windows build: GoogleTest compiled with the cross compiler, and
# CTest running the test executables under Wine.
#
# A test run makes one throw-away Wine prefix under the build folder and keeps
# one wineserver alive for the whole run (the `wine_session` fixture): a fresh
# prefix takes about ten seconds to make, a program started against a running
# server about a tenth of a second, so a hundred test executables do not each
# pay Wine's start. The prefix and its server are gone when the run ends.
#
# Use corventa_add_wine_test(<target>) to register a test executable.
if(NOT CMAKE_CROSSCOMPILING OR NOT WIN32)
  message(FATAL_ERROR "WindowsTesting.cmake is for the Windows cross build")
endif()

# GoogleTest from Debian's sources (the packaged libraries are Linux ones).
set(CORVENTA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${CORVENTA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${CORVENTA_GOOGLETEST_SOURCE}: "
                      "install googletest (scripts/setup.sh does)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${CORVENTA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

find_program(CORVENTA_WINESERVER NAMES wineserver wineserver64
             PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT CORVENTA_WINESERVER)
  message(FATAL_ERROR "Windows tests run under Wine: install wine and wine64 "
                      "(scripts/setup.sh does)")
endif()

set(CORVENTA_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# Every Wine process of a run sees the same prefix; no Mono or Gecko install
# prompts, no debug chatter.
set(CORVENTA_WINE_ENVIRONMENT
    WINEPREFIX=${CORVENTA_WINE_PREFIX}
    WINEARCH=win64
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")

enable_testing()
set(wine_session ${CMAKE_CURRENT_LIST_DIR}/wine_test_session.sh)
add_test(NAME wine_session_start
         COMMAND sh ${wine_session} start ${CORVENTA_WINE_PREFIX}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} ${CORVENTA_WINESERVER})
add_test(NAME wine_session_stop
         COMMAND sh ${wine_session} stop ${CORVENTA_WINE_PREFIX}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} ${CORVENTA_WINESERVER})
set_tests_properties(wine_session_start PROPERTIES
  FIXTURES_SETUP wine_session ENVIRONMENT "${CORVENTA_WINE_ENVIRONMENT}" TIMEOUT 120)
set_tests_properties(wine_session_stop PROPERTIES
  FIXTURES_CLEANUP wine_session ENVIRONMENT "${CORVENTA_WINE_ENVIRONMENT}" TIMEOUT 60)

# corventa_add_wine_test(<target> [WORKING_DIRECTORY <dir>])
# Registers a GoogleTest executable as one CTest test that runs under Wine in
# the run's prefix. One test per executable: listing each executable's cases
# at build time would start Wine for every one of them, outside any prefix.
function(corventa_add_wine_test target)
  cmake_parse_arguments(arg "" "WORKING_DIRECTORY" "" ${ARGN})
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  endif()
  # A COMMAND naming a target runs through CMAKE_CROSSCOMPILING_EMULATOR.
  add_test(NAME ${target} COMMAND ${target} --gtest_color=no
           WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  set_tests_properties(${target} PROPERTIES
    FIXTURES_REQUIRED wine_session
    ENVIRONMENT "${CORVENTA_WINE_ENVIRONMENT}")
endfunction()
