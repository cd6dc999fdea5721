# The real terminal's cost beside the screen model alone, per word highlight
# and for whole WORDSCAN runs. Built with everything else; run by hand.
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp)
target_link_libraries(terminal_bench PRIVATE wordscan_core platform_testing util)
target_compile_definitions(terminal_bench PRIVATE BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
add_dependencies(terminal_bench wordscan wordscan_help wordscan_dictionary userroll)
