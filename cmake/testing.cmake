# SPDX-License-Identifier: Apache-2.0
# flashmoor_add_gtest(NAME <name> LABEL <unit|integration|e2e> [NETNS] SOURCES ... LIBS ...)
# Builds a GoogleTest program and registers it with ctest. NETNS runs it inside a private network
# namespace of its own (loopback only), so that its sockets can reach nothing outside.
find_package(GTest REQUIRED)

function(flashmoor_add_gtest)
  cmake_parse_arguments(T "NETNS" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        flashmoor_options)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NETNS)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-netns.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS ${T_LABEL}
                       ENVIRONMENT "FLASHMOOR_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;FLASHMOOR_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
