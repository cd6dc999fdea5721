# netsim: the set-up tool of the simulated network.
add_executable(netsim ${CMAKE_CURRENT_LIST_DIR}/netsim.cpp)
target_link_libraries(netsim PRIVATE platform_netware)
dovrant_install_programs(netsim)

if(NOT BUILD_TESTING)
  return()
endif()
add_executable(netsim_tests ${CMAKE_CURRENT_LIST_DIR}/netsim_test.cpp)
target_link_libraries(netsim_tests PRIVATE platform_testing GTest::gtest_main)
target_compile_definitions(netsim_tests PRIVATE NETSIM_BIN="$<TARGET_FILE:netsim>"
                           EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
add_dependencies(netsim_tests netsim)
gtest_discover_tests(netsim_tests DISCOVERY_TIMEOUT 60)
