# The help-file builder and its core (used by the help reader's tests).
add_library(helpbuild_core STATIC ${CMAKE_CURRENT_LIST_DIR}/helpbuild/helpbuild.cpp)
target_include_directories(helpbuild_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/helpbuild)
# The help file's format, which the kit's reader reads (with the letter case
# as the programs fold it: the reader compares names so).
target_link_libraries(helpbuild_core PUBLIC platform_help_format)

add_executable(helpbuild ${CMAKE_CURRENT_LIST_DIR}/helpbuild/main.cpp)
target_link_libraries(helpbuild PRIVATE helpbuild_core)

if(NOT BUILD_TESTING)
  return()
endif()
add_executable(helpbuild_tests ${CMAKE_CURRENT_LIST_DIR}/helpbuild/tests/helpbuild_test.cpp)
target_link_libraries(helpbuild_tests PRIVATE helpbuild_core GTest::gtest_main)
gtest_discover_tests(helpbuild_tests DISCOVERY_TIMEOUT 60)
