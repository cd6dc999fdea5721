# TOOLMENU in a real terminal, driven through tmux: the sample menu beside
# the program, and programs started from a menu file of the test's own.
add_test(NAME toolmenu_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/toolmenu_test.sh $<TARGET_FILE:toolmenu>
                 $<TARGET_FILE:stand_in_resident>)
set_tests_properties(toolmenu_in_tmux PROPERTIES TIMEOUT 120)
