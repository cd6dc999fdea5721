# Lookups and suggestion collections per second on the shipped dictionary.
# Built with everything else; run by hand (not a test).
find_package(benchmark REQUIRED)
add_executable(lexicon_bench ${CMAKE_CURRENT_LIST_DIR}/lexicon_bench.cpp)
target_link_libraries(lexicon_bench PRIVATE lexicon platform_testing benchmark::benchmark)
target_compile_definitions(lexicon_bench PRIVATE
  SHIPPED_DICTIONARY="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.DIC")
add_dependencies(lexicon_bench wordscan_dictionary)
