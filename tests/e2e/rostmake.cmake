# The user list builder run as a process.
add_executable(rostmake_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/rostmake_e2e_test.cpp)
target_include_directories(rostmake_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/user_lists)
target_link_libraries(rostmake_e2e_tests PRIVATE user_lists GTest::gtest_main)
target_compile_definitions(rostmake_e2e_tests PRIVATE ROSTMAKE_EXE="$<TARGET_FILE:rostmake>")
add_dependencies(rostmake_e2e_tests rostmake)
gtest_discover_tests(rostmake_e2e_tests)
