# zarvo_library(NAME SOURCES ... [LIBS ...])
#   A static library with the repository root on its include path, so headers
#   are included as "shell/dispatcher.hpp", "platform/json/json.hpp", ...
function(zarvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# zarvo_test(NAME SOURCES ... [LIBS ...])
#   One GoogleTest executable; its cases are registered with ctest at test time.
function(zarvo_test name)
  if(NOT ZARVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZARVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
