# The day at the sample site (what ./demo runs), as a test of its own.
add_test(NAME sample_site_day
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/sample_site_test.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set_tests_properties(sample_site_day PROPERTIES TIMEOUT 300)
