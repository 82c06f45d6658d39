# Test conventions.
#
#   project_gtest(NAME xge.containers SOURCES a.cpp ... [LIBS ...] [HOST_ONLY])
#
# builds one GoogleTest program whose cases appear in CTest as
# "<NAME>.<Suite>.<Case>", labelled with the component and the build kind
# (host, arm or sanitizer). HOST_ONLY programs (JNI, external peers) are not
# built for the cross target.
#
#   project_fuzz(NAME codec.cpuinfo SOURCES f.cpp [LIBS ...] [SECONDS n] [FAIL_ALLOC] [DICT file])
#
# builds a libFuzzer target in the fuzz build and runs it for a short fixed
# time over its seed corpus tests/fuzz/corpus/<NAME>. FAIL_ALLOC builds the
# form that fails the Nth allocation, N taken from the input's first bytes
# (tests/fuzz/alloc_fail.h). DICT names a libFuzzer dictionary (relative to
# tests/fuzz).

if(PROJECT_SANITIZE)
  set(PROJECT_BUILD_LABEL sanitizer)
elseif(PROJECT_TSAN)
  set(PROJECT_BUILD_LABEL tsan)
elseif(CMAKE_CROSSCOMPILING)
  set(PROJECT_BUILD_LABEL arm)
else()
  set(PROJECT_BUILD_LABEL host)
endif()

function(project_gtest)
  cmake_parse_arguments(T "HOST_ONLY" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT PROJECT_TESTS)
    return()
  endif()
  if(T_HOST_ONLY AND CMAKE_CROSSCOMPILING)
    return()
  endif()
  string(REPLACE "." "_" exe "test_${T_NAME}")
  string(REGEX MATCH "^[^.]+" component "${T_NAME}")
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(labels ${component} ${PROJECT_BUILD_LABEL})
  if(T_HOST_ONLY)
    list(APPEND labels host-only)
  endif()
  gtest_discover_tests(${exe}
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" ENVIRONMENT "PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

function(project_fuzz)
  cmake_parse_arguments(F "FAIL_ALLOC" "NAME;SECONDS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT PROJECT_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 15)
  endif()
  string(REPLACE "." "_" exe "fuzz_${F_NAME}")
  add_executable(${exe} ${F_SOURCES})
  target_link_libraries(${exe} PRIVATE ${F_LIBS})
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(F_FAIL_ALLOC)
    target_sources(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/alloc_fail.cpp)
    target_compile_definitions(${exe} PRIVATE FUZZ_FAIL_ALLOC=1)
    foreach(fn malloc calloc realloc strdup _ZnwmRKSt9nothrow_t _ZnamRKSt9nothrow_t)
      target_link_options(${exe} PRIVATE -Wl,--wrap=${fn})
    endforeach()
  endif()
  set(seed ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${F_NAME})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus_${exe})
  file(MAKE_DIRECTORY ${work})
  set(dict)
  if(F_DICT)
    set(dict -dict=${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
  endif()
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${exe} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 ${dict} ${work} ${seed})
  # Undefined behaviour ends a run like any other finding.
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz"
    ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

# An OBJECT library over a glob that may still be empty.
function(project_object_library name)
  set(sources ${ARGN})
  if(NOT sources)
    set(sources ${PROJECT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(${name} OBJECT ${sources})
endfunction()
