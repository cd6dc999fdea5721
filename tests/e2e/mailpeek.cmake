# The new-mail checker run as a process, with a stand-in resident mail
# program in a process of its own.
add_executable(stand_in_resident ${PROJECT_SOURCE_DIR}/new_mail_check/tests/stand_in_resident.cpp)
target_link_libraries(stand_in_resident PRIVATE platform_residents)

add_executable(mailpeek_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/mailpeek_e2e_test.cpp)
target_link_libraries(mailpeek_e2e_tests PRIVATE new_mail_check platform_residents GTest::gtest_main)
target_compile_definitions(mailpeek_e2e_tests PRIVATE
  MAILPEEK_EXE="$<TARGET_FILE:mailpeek>" STAND_IN_EXE="$<TARGET_FILE:stand_in_resident>")
add_dependencies(mailpeek_e2e_tests mailpeek stand_in_resident)
gtest_discover_tests(mailpeek_e2e_tests)
