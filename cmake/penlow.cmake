# Project-wide compile settings, applied per target so third-party code keeps its own.
if(PENLOW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Programs that are not instrumented (python3, isql) load an instrumented library only with
  # the sanitizer runtime preloaded; the C++ runtime goes with it, so that its throw interceptor
  # finds the real function.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE PENLOW_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so.6
                  OUTPUT_VARIABLE PENLOW_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

function(penlow_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O2 reports std::string's own concatenation in <bits/char_traits.h> as an
  # overlapping memcpy (GCC bug 105329); the warning points at the library, not at our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

if(PENLOW_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# penlow_test(name SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
function(penlow_test name)
  if(NOT PENLOW_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  penlow_warnings(${name})
  # Tests build fixtures with designated initializers that name only the fields that matter.
  target_compile_options(${name} PRIVATE -Wno-missing-field-initializers)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

if(PENLOW_BENCH)
  find_package(benchmark REQUIRED)
endif()

# penlow_bench(name SOURCES ... LIBS ...): one Google Benchmark program under bench/.
function(penlow_bench name)
  if(NOT PENLOW_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  penlow_warnings(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Fuzz targets. With PENLOW_FUZZ (clang) each becomes a libFuzzer program fuzz_<name> under the
# fuzz_targets target. Without it each is still built as fuzz_<name>_replay, a CTest test that
# runs the seeds and deterministic mutations of them, so the normal build exercises it too.
if(PENLOW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()

function(penlow_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(PENLOW_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    penlow_warnings(fuzz_${name})
    add_dependencies(fuzz_targets fuzz_${name})
  elseif(PENLOW_TESTS)
    add_executable(fuzz_${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_LIBS})
    penlow_warnings(fuzz_${name}_replay)
    add_test(NAME fuzz_${name}_replay
             COMMAND fuzz_${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/seeds/fuzz_${name})
    set_tests_properties(fuzz_${name}_replay PROPERTIES TIMEOUT 300)
  endif()
endfunction()
