# The light hit and the lens flare run on the test modules in their no-op mode.
if(TARGET KelTestModules)
  add_dependencies(bench_engine_effects KelTestModules)
endif()
