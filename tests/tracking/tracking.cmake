# The motion-track mask tests re-render masks through the IPP module beside
# the executable.
add_dependencies(test_tracking IPPDLL)
