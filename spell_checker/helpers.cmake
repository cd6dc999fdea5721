# The module helpers, compiled into WORDSCAN, TOOLMENU and LOCALPO.
add_library(module_helpers STATIC ${CMAKE_CURRENT_LIST_DIR}/module_helpers.cpp)
target_include_directories(module_helpers PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(module_helpers PUBLIC platform_pc)

if(NOT BUILD_TESTING)
  return()
endif()
add_executable(module_helpers_tests ${CMAKE_CURRENT_LIST_DIR}/tests/module_helpers_test.cpp)
target_link_libraries(module_helpers_tests PRIVATE module_helpers platform_testing GTest::gtest_main)
gtest_discover_tests(module_helpers_tests DISCOVERY_TIMEOUT 60)
