# Shared build helpers: one static library per folder, one test executable per library.

set(ZQ_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ZQ_WERROR)
  list(APPEND ZQ_WARNINGS -Werror)
endif()

# 8-bit text here is windows-1252: no implicit conversion between char strings, byte arrays
# and QString, which would read it as UTF-8.
set(ZQ_DEFINITIONS QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)
# Every target compiles with them: precompiled headers are reused across targets, and clang
# refuses one whose definitions differ from those of the target that includes it.
add_compile_definitions(${ZQ_DEFINITIONS})

# The Qt headers every library leans on, precompiled once and reused.
set(ZQ_PCH_HEADERS <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QStringList>
    <QtCore/QHash> <QtCore/QMap> <QtCore/QDateTime> <QtCore/QVariant> <vector> <string>
    <functional> <memory> <mutex> <cstdint>)

# zq_add_library(<target> [DEPS <targets...>] [SOURCES <extra...>])
# Collects every .cpp below the calling folder, so parallel work never edits this list.
function(zq_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${srcs} ${hdrs} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(${target} PRIVATE ${ZQ_WARNINGS} ${ZQ_COVERAGE_OPTIONS})
  target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  if(ZQ_UNITY)
    # Batches keep the parallelism of a many-core machine and still share most header parsing.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
    # A batch includes each source, so gcc takes a source's file-local types for a header's and warns
    # about their use in its own classes; the separate build keeps that check.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(ZQ_SANITIZE AND target IN_LIST ZQ_CHECK_OPTIMISED)
    # Optimised in a tree that is not: the shared precompiled header does not fit it.
    target_compile_options(${target} PRIVATE -O1)
    target_precompile_headers(${target} PRIVATE ${ZQ_PCH_HEADERS})
  elseif(NOT target STREQUAL "zq_rtl")
    target_precompile_headers(${target} REUSE_FROM zq_rtl)
  else()
    target_precompile_headers(${target} PRIVATE ${ZQ_PCH_HEADERS})
  endif()
endfunction()

# zq_add_test(<name> [SHARDS <n>] DEPS <targets...>): every .cpp of the calling test folder, plus the
# shared support. The executable runs as ZQ_TEST_SHARDS (or n) tests of CTest, each a share of its
# cases in one process: a process per case would spend more on starting (sanitizer runtime, Qt, a
# database server) than on testing. One case runs alone with --gtest_filter.
set(ZQ_TEST_SHARDS 4 CACHE STRING "CTest tests per test executable")
function(zq_add_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS ${ZQ_TEST_SHARDS})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS} ${ZQ_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zq_test_support GTest::gtest GTest::gmock ${ZQ_SANITIZER_DEFAULTS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_precompile_headers(${name} REUSE_FROM zq_test_support)
  if(ZQ_UNITY)
    # The suites' sources are most of a cold build; in batches they parse gtest, Qt and the
    # libraries' headers once per batch. A source with definitions of its own compiles alone.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
    # As for the libraries: gcc takes a batch's sources for headers (zq_add_library).
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}.${shard} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}.${shard} PROPERTIES ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard};QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin")
  endforeach()
endfunction()

# zq_add_bench(<name> <source> DEPS <targets...>)
function(zq_add_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS} ${ZQ_COVERAGE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark ${ZQ_SANITIZER_DEFAULTS})
  target_precompile_headers(${name} REUSE_FROM zq_rtl)
endfunction()

# zq_add_fuzzer(<name> <source> DEPS <targets...>): a libFuzzer target over the tree's libraries,
# which ZQ_FUZZ builds with the fuzzer's coverage and the sanitizers.
function(zq_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS} ${ZQ_COVERAGE_OPTIONS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${ZQ_SANITIZER_DEFAULTS})
  target_precompile_headers(${name} REUSE_FROM zq_rtl)
endfunction()

# zq_program_strings(<target> <description>): the description and copyright the program's file
# carries, which the system reads back as the running program's file information (a service is
# named by its description in its console title, log and traps).
function(zq_program_strings target description)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_strings")
  file(CONFIGURE OUTPUT "${dir}/FileDescription" CONTENT "${description}")
  file(CONFIGURE OUTPUT "${dir}/LegalCopyright" CONTENT "Copyright (c) talvo. All rights reserved.")
  qt_add_resources(${target} "${target}_strings" PREFIX "/zq/program" BASE "${dir}"
    FILES "${dir}/FileDescription" "${dir}/LegalCopyright")
endfunction()
