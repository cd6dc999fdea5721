# USERROLL's save of a large directory file beside the host doing the same
# reads and writes: built with everything, not run as a test.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(userroll_bench ${CMAKE_CURRENT_LIST_DIR}/userroll_bench.cpp)
  target_link_libraries(userroll_bench PRIVATE directory_editors benchmark::benchmark)
endif()
