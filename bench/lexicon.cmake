# The spell checker's lookup path on a generated text (bench/spell_bench.sh
# runs it beside lexbase lookup and hunspell). Built with everything else;
# run by hand (not a test).
add_executable(lexicon_bench ${CMAKE_CURRENT_LIST_DIR}/lexicon_bench.cpp)
target_link_libraries(lexicon_bench PRIVATE wordscan_core lexicon platform_testing)
target_compile_definitions(lexicon_bench PRIVATE
  SHIPPED_DICTIONARY="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.DIC")
add_dependencies(lexicon_bench wordscan_dictionary)
