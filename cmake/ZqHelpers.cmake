# Shared build helpers: one static library per folder, one test executable per library.

set(ZQ_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ZQ_WERROR)
  list(APPEND ZQ_WARNINGS -Werror)
endif()

# 8-bit text here is windows-1252: no implicit conversion between char strings, byte arrays
# and QString, which would read it as UTF-8.
set(ZQ_DEFINITIONS QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY)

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
  target_compile_options(${target} PRIVATE ${ZQ_WARNINGS})
  target_compile_definitions(${target} PUBLIC ${ZQ_DEFINITIONS})
  target_link_libraries(${target} PUBLIC Qt6::Core ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
  if(NOT target STREQUAL "zq_rtl")
    target_precompile_headers(${target} REUSE_FROM zq_rtl)
  else()
    target_precompile_headers(${target} PRIVATE ${ZQ_PCH_HEADERS})
  endif()
endfunction()

# zq_add_test(<name> DEPS <targets...>): every .cpp of the calling test folder, plus the shared support.
function(zq_add_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zq_test_support GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_precompile_headers(${name} REUSE_FROM zq_test_support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin")
endfunction()

# zq_add_bench(<name> <source> DEPS <targets...>)
function(zq_add_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${ZQ_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# zq_add_fuzzer(<name> <source> DEPS <targets...>)
function(zq_add_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
