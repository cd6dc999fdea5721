# WORDSCAN: the check run, the word dialogue, the personal dictionary and
# its editor; its help file is built beside the program.
set(wordscan_dir ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_SOURCE_DIR}/tools/helpbuild/AddHelpFile.cmake)

add_library(wordscan_core STATIC
  ${wordscan_dir}/wordscan.cpp
  ${wordscan_dir}/wordscan_dialogue.cpp
  ${wordscan_dir}/personal_dictionary.cpp)
target_include_directories(wordscan_core PUBLIC ${wordscan_dir})
target_link_libraries(wordscan_core PUBLIC module_helpers lexicon platform_pc)

add_executable(wordscan ${wordscan_dir}/wordscan_main.cpp)
target_link_libraries(wordscan PRIVATE wordscan_core)

add_help_file(wordscan_help ${wordscan_dir}/wordscan_help.txt
              ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.HLP)
add_dependencies(wordscan wordscan_help wordscan_dictionary)
dovrant_install_programs(wordscan)
dovrant_install_files(${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.HLP)

if(NOT BUILD_TESTING)
  return()
endif()
add_executable(wordscan_tests
  ${wordscan_dir}/tests/wordscan_check_test.cpp
  ${wordscan_dir}/tests/wordscan_dialogue_test.cpp
  ${wordscan_dir}/tests/wordscan_personal_test.cpp)
target_link_libraries(wordscan_tests PRIVATE wordscan_core platform_testing GTest::gtest_main)
target_compile_definitions(wordscan_tests PRIVATE
  WORDSCAN_HELP_FILE="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WORDSCAN.HLP")
add_dependencies(wordscan_tests wordscan_help)
gtest_discover_tests(wordscan_tests DISCOVERY_TIMEOUT 60)
