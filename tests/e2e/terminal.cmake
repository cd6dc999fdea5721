# The terminal device in a real terminal: a tiny full-screen program driven
# through tmux.
add_executable(terminal_demo ${CMAKE_CURRENT_LIST_DIR}/terminal_demo.cpp)
target_link_libraries(terminal_demo PRIVATE platform_pc)
add_test(NAME terminal_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/terminal_test.sh $<TARGET_FILE:terminal_demo>)
set_tests_properties(terminal_in_tmux PROPERTIES TIMEOUT 120)

# Interrupts, stops and the terminal with the programs themselves.
add_test(NAME interrupts_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/interrupts_test.sh
                 $<TARGET_FILE:userroll> $<TARGET_FILE:wordscan> $<TARGET_FILE:localpo>
                 $<TARGET_FILE:namebind> $<TARGET_FILE:netsim>)
set_tests_properties(interrupts_in_tmux PROPERTIES TIMEOUT 120)

# The full-screen programs on pseudo-terminals of their own: Ctrl-Z where no
# stop can happen, keys split in time, hangups, plain locales, ending
# signals, a paste.
add_executable(terminal_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/terminal_e2e_test.cpp)
target_link_libraries(terminal_e2e_tests PRIVATE directory_file GTest::gtest_main util)
target_compile_definitions(terminal_e2e_tests PRIVATE
  USERROLL_EXE="$<TARGET_FILE:userroll>" ALIASED_EXE="$<TARGET_FILE:aliased>"
  WORDSCAN_EXE="$<TARGET_FILE:wordscan>" TOOLMENU_EXE="$<TARGET_FILE:toolmenu>"
  LOCALPO_EXE="$<TARGET_FILE:localpo>" TERMINAL_DEMO_EXE="$<TARGET_FILE:terminal_demo>")
add_dependencies(terminal_e2e_tests userroll aliased wordscan toolmenu localpo terminal_demo)
gtest_discover_tests(terminal_e2e_tests PROPERTIES TIMEOUT 120)

# The programs in tmux on monochrome terminals, in a plain locale, in a
# window too small, with a key split in time and Esc keys typed ahead.
add_test(NAME terminal_kinds_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/terminal_kinds_test.sh
                 $<TARGET_FILE:userroll> $<TARGET_FILE:aliased> $<TARGET_FILE:wordscan>
                 $<TARGET_FILE:toolmenu> $<TARGET_FILE:terminal_demo>)
set_tests_properties(terminal_kinds_in_tmux PROPERTIES TIMEOUT 240)
