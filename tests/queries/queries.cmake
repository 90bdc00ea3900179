# The query tests load the test modules from bin/ (the Damsk tracker among them).
# The same tests also run from two folders of their own: one without the
# tracker module, and one whose tracker module lacks its creation entry. The
# cases that need those run there (they skip elsewhere).
add_custom_command(TARGET test_queries POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KEL_BIN_DIR}/queries_notracker
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:test_queries> ${KEL_BIN_DIR}/queries_notracker/test_queries
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KEL_BIN_DIR}/queries_noentry/QUVdlls
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:test_queries> ${KEL_BIN_DIR}/queries_noentry/test_queries
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DamskNoEntry> ${KEL_BIN_DIR}/queries_noentry/QUVdlls/Damsk.so
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:DamskNoEntry> ${KEL_BIN_DIR}/queries_noentry/QUVdlls/Damsk.dll
  VERBATIM)
add_test(NAME ObjectTrackerWithoutModule.All
  COMMAND ${KEL_BIN_DIR}/queries_notracker/test_queries --gtest_filter=ObjectTrackerWithoutModule.*
  WORKING_DIRECTORY ${KEL_BIN_DIR}/queries_notracker)
set_tests_properties(ObjectTrackerWithoutModule.All PROPERTIES ENVIRONMENT "KEL_REGISTRY_FILE=")
add_test(NAME ObjectTrackerWithoutEntry.All
  COMMAND ${KEL_BIN_DIR}/queries_noentry/test_queries --gtest_filter=ObjectTrackerWithoutEntry.*
  WORKING_DIRECTORY ${KEL_BIN_DIR}/queries_noentry)
set_tests_properties(ObjectTrackerWithoutEntry.All PROPERTIES ENVIRONMENT "KEL_REGISTRY_FILE=;KEL_TEST_DAMSK_NOENTRY=1")
