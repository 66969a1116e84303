# Helpers shared by every library of the tree.
#
#   vt_library(NAME <name> [DEPS <targets>...] [COMPILE_OPTIONS <opts>...])
#
# builds libs/<name>/src/*.cpp into the static library `vt_<name>` (alias
# `vt::<name>`) with include/ as its public include folder, then picks up
#   tests/*_test.cpp  -> one GoogleTest executable `<name>_tests` under CTest
#                        (tests/support holds helpers shared by the suites)
#   bench/*_bench.cpp -> one Google Benchmark executable `<name>_bench` (VT_BENCH)
#   fuzz/*_fuzz.cpp   -> one libFuzzer executable per file (VT_FUZZ)
# Tests, benchmarks and fuzzers may also link extra targets given with
# TEST_DEPS (test-only oracles are never linked into the library itself).

function(vt_library)
  cmake_parse_arguments(A "" "NAME" "DEPS;TEST_DEPS;COMPILE_OPTIONS;SOURCES" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/src/*.cpp")
  list(APPEND srcs ${A_SOURCES})
  set(target vt_${A_NAME})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC "${dir}/include" PRIVATE "${dir}/src" "${CMAKE_CURRENT_BINARY_DIR}")
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${dir}/include")
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  if(A_COMPILE_OPTIONS AND srcs)
    target_compile_options(${target} PRIVATE ${A_COMPILE_OPTIONS})
  endif()
  add_library(vt::${A_NAME} ALIAS ${target})

  if(VT_TESTS)
    file(GLOB test_srcs CONFIGURE_DEPENDS "${dir}/tests/*_test.cpp")
    if(test_srcs)
      add_executable(${A_NAME}_tests ${test_srcs})
      target_include_directories(${A_NAME}_tests PRIVATE "${dir}/src" "${dir}/tests" "${CMAKE_SOURCE_DIR}/tests/support")
      target_link_libraries(${A_NAME}_tests PRIVATE ${target} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${A_NAME}_tests PRIVATE
        VT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VT_SHARED_DIR="${VT_SHARED_DIR}"
        VT_TEST_DATA="${dir}/tests/data" VT_BINARY_DIR="${CMAKE_BINARY_DIR}")
      gtest_discover_tests(${A_NAME}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${A_NAME})
    endif()
  endif()

  if(VT_BENCH)
    file(GLOB bench_srcs CONFIGURE_DEPENDS "${dir}/bench/*_bench.cpp")
    if(bench_srcs)
      add_executable(${A_NAME}_bench ${bench_srcs})
      target_include_directories(${A_NAME}_bench PRIVATE "${dir}/src" "${dir}/bench")
      target_link_libraries(${A_NAME}_bench PRIVATE ${target} ${A_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main)
      target_compile_definitions(${A_NAME}_bench PRIVATE
        VT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VT_SHARED_DIR="${VT_SHARED_DIR}" VT_BINARY_DIR="${CMAKE_BINARY_DIR}")
      set_property(GLOBAL APPEND PROPERTY VT_BENCH_TARGETS ${A_NAME}_bench)
    endif()
  endif()

  if(VT_FUZZ)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS "${dir}/fuzz/*_fuzz.cpp")
    foreach(f IN LISTS fuzz_srcs)
      get_filename_component(stem "${f}" NAME_WE)
      add_executable(${stem} "${f}")
      target_include_directories(${stem} PRIVATE "${dir}/src")
      target_link_libraries(${stem} PRIVATE ${target} ${A_TEST_DEPS} -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY VT_FUZZ_TARGETS ${stem})
    endforeach()
  endif()
endfunction()
