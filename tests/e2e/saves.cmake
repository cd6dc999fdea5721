# The last steps of every save under the tracer: the order of flushes,
# cuts, renames and deletes a power cut needs, kills at every step of the
# saves that replace a file by name, and failed calls.
add_executable(saves_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/saves_e2e_test.cpp)
target_include_directories(saves_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/mailbox_cleanup)
target_link_libraries(saves_e2e_tests PRIVATE directory_file mailbox_cleanup GTest::gtest_main util)
target_compile_definitions(saves_e2e_tests PRIVATE
  WORDSCAN_EXE="$<TARGET_FILE:wordscan>" USERROLL_EXE="$<TARGET_FILE:userroll>"
  LOCALPO_EXE="$<TARGET_FILE:localpo>" ROSTMAKE_EXE="$<TARGET_FILE:rostmake>"
  BOXTRIM_EXE="$<TARGET_FILE:boxtrim>")
add_dependencies(saves_e2e_tests wordscan userroll localpo rostmake boxtrim)
gtest_discover_tests(saves_e2e_tests)
