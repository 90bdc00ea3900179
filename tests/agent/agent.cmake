# The agent tests load the product library, the IPP module and the test engine
# modules from bin/.
add_dependencies(test_agent KelDspAgent IPPDLL)

# The same tests from a folder that holds no module at all: the cases that need
# missing modules run there (they skip beside the modules).
add_custom_command(TARGET test_agent POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KEL_BIN_DIR}/nomodules
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:test_agent> ${KEL_BIN_DIR}/nomodules/test_agent
  VERBATIM)
add_test(NAME AgentWithoutModules.All
  COMMAND ${KEL_BIN_DIR}/nomodules/test_agent --gtest_filter=AgentWithoutModules.*
  WORKING_DIRECTORY ${KEL_BIN_DIR}/nomodules)
set_tests_properties(AgentWithoutModules.All PROPERTIES ENVIRONMENT "KEL_REGISTRY_FILE=")

# The library exports CreateKelDspAgent and nothing else.
add_test(NAME KelDspAgentExports.OnlyCreateKelDspAgent
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:KelDspAgent> -P ${CMAKE_CURRENT_LIST_DIR}/CheckExports.cmake)
