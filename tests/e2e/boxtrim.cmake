# The clean-up program run as a process.
add_executable(boxtrim_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/boxtrim_e2e_test.cpp)
target_include_directories(boxtrim_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/mailbox_cleanup)
target_link_libraries(boxtrim_e2e_tests PRIVATE mailbox_cleanup GTest::gtest_main)
target_compile_definitions(boxtrim_e2e_tests PRIVATE BOXTRIM_EXE="$<TARGET_FILE:boxtrim>")
add_dependencies(boxtrim_e2e_tests boxtrim)
gtest_discover_tests(boxtrim_e2e_tests)
