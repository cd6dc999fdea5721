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
