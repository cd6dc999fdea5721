# WORDSCAN in a real terminal, driven through tmux, with the shipped main
# dictionary and help file beside it.
add_test(NAME wordscan_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/wordscan_test.sh $<TARGET_FILE:wordscan>)
set_tests_properties(wordscan_in_tmux PROPERTIES TIMEOUT 120)
