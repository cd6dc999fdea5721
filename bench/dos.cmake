# The DOS layer's file calls against the host's own: built with everything,
# run by hand, not as a test.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(dos_bench ${CMAKE_CURRENT_LIST_DIR}/dos_bench.cpp)
  target_link_libraries(dos_bench PRIVATE platform_dos benchmark::benchmark)
endif()
