# The two directory editors in a real terminal, driven through tmux.
add_test(NAME directory_editors_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/directory_editors_test.sh
                 $<TARGET_FILE:userroll> $<TARGET_FILE:aliased>)
set_tests_properties(directory_editors_in_tmux PROPERTIES TIMEOUT 120)

# Two runs of one editor at once, in two panes.
add_test(NAME two_editors_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/two_editors_test.sh
                 $<TARGET_FILE:userroll> $<TARGET_FILE:aliased>)
set_tests_properties(two_editors_in_tmux PROPERTIES TIMEOUT 120)
