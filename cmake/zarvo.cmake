# The libraries and the test programs compile in unity batches of a few
# sources each, so GoogleTest and the other heavy headers are read once per
# batch instead of once per file. Names at file scope (anonymous namespaces
# included) must therefore be unique within a library and within a test
# program; a source that cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION.
option(ZARVO_UNITY_TESTS "Compile the test programs in unity batches" ON)
option(ZARVO_UNITY_LIBRARIES "Compile the libraries in unity batches" ON)

# Precompiled headers: the outside headers that most sources read, compiled
# once for the libraries and once for the test programs, whose targets reuse
# them. A reused header only applies where the macros it reads are defined
# alike, so every library links fmt (FMT_SHARED) and every test program
# GoogleTest as their holders do. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns
# them off.
set(zarvo_pch_headers
  <algorithm> <chrono> <expected> <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span>
  <string> <string_view> <thread> <vector> <fmt/format.h> <nlohmann/json.hpp>)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch_holder.cpp CONTENT "// Holds a precompiled header.\n")
# zarvo_pch_holder(NAME [HEADERS ...] [LIBS ...] [OPTIONS ...])
#   A target holding the precompiled header of zarvo_pch_headers and HEADERS,
#   built with the options of its folder and OPTIONS, for others to reuse.
function(zarvo_pch_holder name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS;OPTIONS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/pch_holder.cpp)
  target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  target_link_libraries(${name} PRIVATE fmt::fmt nlohmann_json::nlohmann_json ${ARG_LIBS})
  target_precompile_headers(${name} PRIVATE ${zarvo_pch_headers} ${ARG_HEADERS})
endfunction()
zarvo_pch_holder(zarvo_pch)
# Under the sanitizers a test program's own code (fixtures and checks) compiles
# without optimisation, in about 40% less time than at -O1; the code it tests
# is in the libraries, which stay at -O1. Its precompiled header must be built
# alike to be used.
set(zarvo_test_compile_options)
if(ZARVO_SANITIZE)
  set(zarvo_test_compile_options -O0)
endif()
if(ZARVO_BUILD_TESTS)
  zarvo_pch_holder(zarvo_test_pch HEADERS <gtest/gtest.h> <gmock/gmock.h> LIBS GTest::gtest GTest::gmock
    OPTIONS ${zarvo_test_compile_options})
endif()

# zarvo_library(NAME [OBJECT] SOURCES ... [LIBS ...])
#   A static library with the repository root on its include path, so headers
#   are included as "shell/dispatch/dispatcher.hpp", "platform/json/json.hpp", ...
#   OBJECT makes an object library instead, whose objects all reach each
#   program that links it directly (a self-registering test environment, say).
function(zarvo_library name)
  cmake_parse_arguments(ARG "OBJECT" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE fmt::fmt)
  target_precompile_headers(${name} REUSE_FROM zarvo_pch)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZARVO_UNITY_LIBRARIES} UNITY_BUILD_BATCH_SIZE 8)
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
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} fmt::fmt GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${zarvo_test_compile_options})
  target_precompile_headers(${name} REUSE_FROM zarvo_test_pch)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZARVO_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE 8)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZARVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
