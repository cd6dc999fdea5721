# The install into a scratch prefix, the programs started from PATH in a
# real terminal (tmux), and the build of the programs without the tests.
add_test(NAME install_into_prefix
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                 ${CMAKE_COMMAND})
set_tests_properties(install_into_prefix PROPERTIES TIMEOUT 300)
