# lexbase run as a process: a dictionary compiled and looked up through
# standard input, and a compile sent SIGTERM at every step.
add_executable(lexbase_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/lexbase_e2e_test.cpp)
target_link_libraries(lexbase_e2e_tests PRIVATE GTest::gtest_main util)
target_compile_definitions(lexbase_e2e_tests PRIVATE LEXBASE_EXE="$<TARGET_FILE:lexbase>")
add_dependencies(lexbase_e2e_tests lexbase)
gtest_discover_tests(lexbase_e2e_tests)
