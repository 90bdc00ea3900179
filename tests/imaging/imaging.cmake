# The resize module's engine is tested directly; the binding's tests load the
# built modules (the product one and the variants under bin/ipptest).
target_link_libraries(test_imaging PRIVATE KelIppResize)
add_dependencies(test_imaging IPPDLL IppTestNoMemory IppTestPartial IppTestNoCore)
