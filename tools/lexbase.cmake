# lexbase, and the shipped main dictionary it compiles.
set(lexbase_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(lexbase_tool STATIC ${lexbase_dir}/lexbase.cpp)
target_include_directories(lexbase_tool PUBLIC ${lexbase_dir})
target_link_libraries(lexbase_tool PUBLIC lexicon platform_pc)

add_executable(lexbase ${lexbase_dir}/lexbase_main.cpp)
target_link_libraries(lexbase PRIVATE lexbase_tool)
dovrant_install_programs(lexbase)

if(BUILD_TESTING)
  add_executable(lexbase_tests ${lexbase_dir}/tests/lexbase_test.cpp)
  target_link_libraries(lexbase_tests PRIVATE lexbase_tool platform_testing GTest::gtest_main)
  gtest_discover_tests(lexbase_tests DISCOVERY_TIMEOUT 60)
endif()

# WORDSCAN.DIC beside the programs: the word list normalised, sorted and
# compiled by lexbase, so the shipped file is the engine's own output. The
# work happens in a staging directory under 8.3 names.
set(lexicon_stage ${CMAKE_CURRENT_BINARY_DIR}/dictionary)
set(shipped_dictionary ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.DIC)
file(MAKE_DIRECTORY ${lexicon_stage})
add_custom_command(OUTPUT ${shipped_dictionary}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${lexicon_stage}/WORDSCAN.DIC ${lexicon_stage}/WORDSCAN.LST
  COMMAND ${CMAKE_COMMAND} -E copy ${WORDSCAN_WORD_SOURCE} ${lexicon_stage}/WORDS.TXT
  COMMAND $<TARGET_FILE:lexbase> sort WORDS.TXT WORDSCAN.LST
  COMMAND $<TARGET_FILE:lexbase> compile WORDSCAN.DIC WORDSCAN.LST
  COMMAND ${CMAKE_COMMAND} -E copy WORDSCAN.DIC ${shipped_dictionary}
  WORKING_DIRECTORY ${lexicon_stage}
  DEPENDS lexbase ${WORDSCAN_WORD_SOURCE}
  COMMENT "Compiling the main dictionary WORDSCAN.DIC"
  VERBATIM)
add_custom_target(wordscan_dictionary ALL DEPENDS ${shipped_dictionary})
dovrant_install_files(${shipped_dictionary})
