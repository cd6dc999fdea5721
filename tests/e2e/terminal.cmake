# The terminal device in a real terminal: a tiny full-screen program driven
# through tmux.
add_executable(terminal_demo ${CMAKE_CURRENT_LIST_DIR}/terminal_demo.cpp)
target_link_libraries(terminal_demo PRIVATE platform_pc)
add_test(NAME terminal_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/terminal_test.sh $<TARGET_FILE:terminal_demo>)
set_tests_properties(terminal_in_tmux PROPERTIES TIMEOUT 120)
