# LOCALPO answering its questions in a real terminal (tmux), without the
# NetWare shell and at a station of a simulated network, and MBXPREP run as
# a process on that network.
add_test(NAME directory_setup_in_tmux
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/directory_setup_test.sh
                 $<TARGET_FILE:localpo> $<TARGET_FILE:mbxprep> $<TARGET_FILE:netsim>)
set_tests_properties(directory_setup_in_tmux PROPERTIES TIMEOUT 120)
