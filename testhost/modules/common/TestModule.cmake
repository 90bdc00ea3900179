# kel_test_module(<target> <folder under bin>): a test engine module, built as
# <folder>/<target>.so beside the test executables, part of KelTestModules.
function(kel_test_module target folder)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${KEL_BIN_DIR}/${folder})
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/testhost/modules/common)
  # Unique symbols would keep a module mapped after its last FreeLibrary.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  if(TARGET KelTestModules)
    add_dependencies(KelTestModules ${target})
  endif()
endfunction()
