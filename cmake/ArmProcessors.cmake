# Runs of an armhf test program under emulated processors.
#
#   project_processor_runs(NAME codec.kernels.table [TARGET exe] [ARGS ...])
#
# adds, in cross builds, NAME.cortex-a8 (NEON; the program may run NEON and
# ARMv6 forms) and NAME.cortex-r5f (ARMv6 SIMD without NEON, where any NEON
# instruction faults). qemu-user shows the build machine's /proc/cpuinfo, so
# each run tells the program which forms it may use through
# VELTO_TEST_CPU_FEATURES (kernels/cpu_features.h bits); the program selects
# them itself and asserts it did. TARGET defaults to the program
# project_gtest makes for NAME; ARGS go to the program.

function(project_processor_runs)
  cmake_parse_arguments(R "" "NAME;TARGET" "ARGS" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING OR NOT PROJECT_TESTS)
    return()
  endif()
  if(NOT R_TARGET)
    string(REPLACE "." "_" R_TARGET "test_${R_NAME}")
  endif()
  string(REGEX MATCH "^[^.]+" component "${R_NAME}")
  foreach(cpu_features "cortex-a8;0x30000" "cortex-r5f;0x10000")
    list(GET cpu_features 0 cpu)
    list(GET cpu_features 1 features)
    add_test(NAME ${R_NAME}.${cpu} COMMAND qemu-arm -cpu ${cpu} -L / $<TARGET_FILE:${R_TARGET}> ${R_ARGS})
    set_tests_properties(${R_NAME}.${cpu} PROPERTIES
      ENVIRONMENT "VELTO_TEST_CPU_FEATURES=${features};PROJECT_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      LABELS "${component};arm")
  endforeach()
endfunction()
