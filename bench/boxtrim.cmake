# The mailbox clean-up's benchmark: built with everything, not run as a test.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(boxtrim_bench ${CMAKE_CURRENT_LIST_DIR}/boxtrim_bench.cpp)
  target_link_libraries(boxtrim_bench PRIVATE mailbox_cleanup benchmark::benchmark)
  target_compile_definitions(boxtrim_bench PRIVATE BOXTRIM_EXE="$<TARGET_FILE:boxtrim>")
  add_dependencies(boxtrim_bench boxtrim)
endif()
