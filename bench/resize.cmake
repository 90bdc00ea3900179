# The resize benchmark runs the module through the binding; OpenCV's resize is
# measured beside it when found.
add_dependencies(bench_resize IPPDLL)
target_link_libraries(bench_resize PRIVATE KelIppResize)
include(${CMAKE_CURRENT_LIST_DIR}/opencv.cmake)
kel_bench_opencv(bench_resize)
