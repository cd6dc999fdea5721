# The directory editors killed at every step of a save, under a tracer.
add_executable(editor_kill_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/editor_kill_e2e_test.cpp)
target_link_libraries(editor_kill_e2e_tests PRIVATE directory_file GTest::gtest_main util)
target_compile_definitions(editor_kill_e2e_tests PRIVATE USERROLL_EXE="$<TARGET_FILE:userroll>"
                                                         ALIASED_EXE="$<TARGET_FILE:aliased>")
add_dependencies(editor_kill_e2e_tests userroll aliased)
gtest_discover_tests(editor_kill_e2e_tests)
