# The dictionary engine: main dictionary format, lookup, suggestions,
# compiler and export.
set(lexicon_dir ${CMAKE_CURRENT_LIST_DIR})
set(WORDSCAN_WORD_SOURCE /usr/share/dict/american-english CACHE FILEPATH
    "Word list (one word a line) the shipped main dictionary is compiled from")
add_library(lexicon STATIC
  ${lexicon_dir}/lexicon.cpp
  ${lexicon_dir}/lexicon_codec.cpp
  ${lexicon_dir}/lexicon_file.cpp
  ${lexicon_dir}/lexicon_compile.cpp)
target_include_directories(lexicon PUBLIC ${lexicon_dir})
target_link_libraries(lexicon PUBLIC platform_dos)

if(NOT BUILD_TESTING)
  return()
endif()
add_executable(lexicon_tests
  ${lexicon_dir}/tests/lexicon_codec_test.cpp
  ${lexicon_dir}/tests/lexicon_lookup_test.cpp
  ${lexicon_dir}/tests/lexicon_compile_test.cpp)
target_link_libraries(lexicon_tests PRIVATE lexicon platform_testing GTest::gtest_main)
gtest_discover_tests(lexicon_tests DISCOVERY_TIMEOUT 60)

# The shipped dictionary (built beside the programs by tools/lexbase.cmake)
# against the word list it was compiled from.
add_executable(lexicon_shipped_tests ${lexicon_dir}/tests/lexicon_shipped_test.cpp)
target_link_libraries(lexicon_shipped_tests PRIVATE lexicon platform_testing GTest::gtest_main)
target_compile_definitions(lexicon_shipped_tests PRIVATE
  SHIPPED_DICTIONARY="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.DIC"
  SHIPPED_WORD_SOURCE="${WORDSCAN_WORD_SOURCE}")
add_dependencies(lexicon_shipped_tests wordscan_dictionary)
gtest_discover_tests(lexicon_shipped_tests DISCOVERY_TIMEOUT 60)
