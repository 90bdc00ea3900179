# The pool tests load the product library as a host does, and the test modules.
add_dependencies(test_pools KelDspAgent)
