# The name mapping programs run as processes on the simulated network.
add_executable(name_mapping_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/name_mapping_e2e_test.cpp)
target_link_libraries(name_mapping_e2e_tests PRIVATE platform_netware GTest::gtest_main)
target_compile_definitions(name_mapping_e2e_tests PRIVATE NAMEBIND_EXE="$<TARGET_FILE:namebind>"
                                                          SHORTMAP_EXE="$<TARGET_FILE:shortmap>")
add_dependencies(name_mapping_e2e_tests namebind shortmap)
gtest_discover_tests(name_mapping_e2e_tests)
