# Tree-wide compiler and linker settings: the linker, sanitizers, fuzzer coverage, debug information.
# Everything here applies to every target of a tree, so the libraries are compiled once and the tests,
# benchmarks and fuzz targets all link that one build.

include(CheckLinkerFlag)

# The fastest linker there is; the system one otherwise.
set(ZQ_LINKER "auto" CACHE STRING "Linker: auto (mold, then lld), mold, lld or system")
if(ZQ_LINKER STREQUAL "auto")
  foreach(candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${candidate}" ZQ_HAVE_LD_${candidate})
    if(ZQ_HAVE_LD_${candidate})
      add_link_options(-fuse-ld=${candidate})
      break()
    endif()
  endforeach()
elseif(NOT ZQ_LINKER STREQUAL "system")
  add_link_options(-fuse-ld=${ZQ_LINKER})
endif()

# Clang stamps a precompiled header with its build time, which would make every compile that uses it
# miss the compiler cache.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# Line tables are all that stack traces and sanitizer reports need, at a fraction of the compile
# and link time of full debug information.
set(ZQ_DEBUG_INFO "full" CACHE STRING "Debug information: full (as the build type says) or lines")
if(ZQ_DEBUG_INFO STREQUAL "lines")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()

if(ZQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZQ_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(ZQ_SANITIZE ON CACHE BOOL "" FORCE)
  # Every library a fuzz target reaches gives coverage feedback (zq_add_library, zq_add_fuzzer; the
  # benchmarks share the libraries' precompiled header and so their flags). Executables that are no
  # fuzz target link the sanitizer runtime's empty coverage hooks instead of libFuzzer.
  set(ZQ_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

if(ZQ_SANITIZE)
  # A finding ends the process with an error, so a test or fuzz run that meets one fails.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The runtime options every executable starts with (zq_add_test, zq_add_fuzzer, zq_add_bench).
  add_library(zq_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp)
  set(ZQ_SANITIZER_DEFAULTS zq_sanitizer_defaults)
  # The tests' own code needs neither speed nor coverage: unoptimised it compiles in half the time.
  set(ZQ_TEST_OPTIONS -O0)
  # scripts/build --check compiles everything unoptimised too (half the compile time; the tests run
  # a quarter longer), except the script engine: its tests and its fuzz targets run ten times
  # faster at -O1.
  set(ZQ_CHECK_OPTIMISED zq_scripter)
endif()
