# The rendering tests create a light agent, which binds the IPP module beside
# the executable; the double stretch resizes through it.
add_dependencies(test_render IPPDLL)
