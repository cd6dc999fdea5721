# The README's first run by hand (LOCALPO, then USERROLL in tmux), as the
# README writes it.
add_test(NAME readme_first_run
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/readme_example_test.sh ${CMAKE_SOURCE_DIR}
                 ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set_tests_properties(readme_first_run PROPERTIES TIMEOUT 120)
