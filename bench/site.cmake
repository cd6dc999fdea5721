# The site-wide programs timed on a small and a ten times larger simulated
# network: run by hand (site_bench [USERS [FACTOR]]); CTest runs it only on
# tiny sites, to see that it still works.
add_executable(site_bench ${CMAKE_CURRENT_LIST_DIR}/site_bench.cpp)
target_include_directories(site_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
target_link_libraries(site_bench PRIVATE mailbox_cleanup)
target_compile_definitions(site_bench PRIVATE NETSIM_EXE="$<TARGET_FILE:netsim>"
                           SHORTMAP_EXE="$<TARGET_FILE:shortmap>"
                           NAMEBIND_EXE="$<TARGET_FILE:namebind>"
                           MBXPREP_EXE="$<TARGET_FILE:mbxprep>"
                           ROSTMAKE_EXE="$<TARGET_FILE:rostmake>"
                           BOXTRIM_EXE="$<TARGET_FILE:boxtrim>")
add_dependencies(site_bench netsim shortmap namebind mbxprep rostmake boxtrim)
add_test(NAME site_bench_smoke COMMAND site_bench 12 2 40)
