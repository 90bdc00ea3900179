# The enhancement benchmark runs the Orvel test module from bin/OrvelModel.
if(TARGET Orvel)
  add_dependencies(bench_enhance Orvel)
endif()
