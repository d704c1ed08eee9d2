# Every outside library the program links, found once for all targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(PNG REQUIRED)

# Howard Hinnant's date/tz, built against the system tz database.
find_path(DATE_INCLUDE_DIR date/tz.h REQUIRED)
find_library(DATE_TZ_LIBRARY date-tz REQUIRED)
add_library(zarvo_date_tz INTERFACE)
target_include_directories(zarvo_date_tz INTERFACE ${DATE_INCLUDE_DIR})
target_link_libraries(zarvo_date_tz INTERFACE ${DATE_TZ_LIBRARY})
target_compile_definitions(zarvo_date_tz INTERFACE USE_OS_TZDB=1 HAS_REMOTE_API=0)

if(ZARVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZARVO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
