# The resize benchmark runs the module through the binding; OpenCV's resize is
# measured beside it when its development files are installed.
add_dependencies(bench_resize IPPDLL)
target_link_libraries(bench_resize PRIVATE KelIppResize)
include(${CMAKE_CURRENT_SOURCE_DIR}/bench/opencv.cmake)
kel_bench_opencv_imgproc(bench_resize)
