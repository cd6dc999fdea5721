# Every program's shortest run beside `netsim show`: run by hand
# (startup_bench [RUNS]); CTest runs a few rounds, to see that it still works.
add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_include_directories(startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)
target_compile_definitions(startup_bench PRIVATE
  NETSIM_EXE="$<TARGET_FILE:netsim>" MAILPEEK_EXE="$<TARGET_FILE:mailpeek>"
  USERROLL_EXE="$<TARGET_FILE:userroll>" ALIASED_EXE="$<TARGET_FILE:aliased>"
  TOOLMENU_EXE="$<TARGET_FILE:toolmenu>" NAMEBIND_EXE="$<TARGET_FILE:namebind>"
  SHORTMAP_EXE="$<TARGET_FILE:shortmap>" BOXTRIM_EXE="$<TARGET_FILE:boxtrim>"
  WORDSCAN_EXE="$<TARGET_FILE:wordscan>" LOCALPO_EXE="$<TARGET_FILE:localpo>"
  MBXPREP_EXE="$<TARGET_FILE:mbxprep>" ROSTMAKE_EXE="$<TARGET_FILE:rostmake>"
  LEXBASE_EXE="$<TARGET_FILE:lexbase>")
add_dependencies(startup_bench netsim mailpeek userroll aliased toolmenu namebind shortmap boxtrim
                 wordscan localpo mbxprep rostmake lexbase)
add_test(NAME startup_bench_smoke COMMAND startup_bench 3)
