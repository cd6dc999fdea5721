# Programs interrupted by signals sent by pid, without a terminal, and a
# save interrupted at every step.
add_executable(interrupt_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/interrupt_e2e_test.cpp)
target_link_libraries(interrupt_e2e_tests PRIVATE platform_netware directory_file GTest::gtest_main
                      util)
target_compile_definitions(interrupt_e2e_tests PRIVATE
  SHORTMAP_EXE="$<TARGET_FILE:shortmap>" NAMEBIND_EXE="$<TARGET_FILE:namebind>"
  BOXTRIM_EXE="$<TARGET_FILE:boxtrim>" USERROLL_EXE="$<TARGET_FILE:userroll>"
  ALIASED_EXE="$<TARGET_FILE:aliased>" WORDSCAN_EXE="$<TARGET_FILE:wordscan>"
  TOOLMENU_EXE="$<TARGET_FILE:toolmenu>" MAILPEEK_EXE="$<TARGET_FILE:mailpeek>")
add_dependencies(interrupt_e2e_tests shortmap namebind boxtrim userroll aliased wordscan toolmenu
                 mailpeek)
gtest_discover_tests(interrupt_e2e_tests)
