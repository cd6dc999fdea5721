# ./demo and ./check in a copy with stand-in tools: their usage, and the
# demo's progress and site.
add_test(NAME demo_and_check_scripts
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/scripts_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(demo_and_check_scripts PROPERTIES TIMEOUT 60)
