# The motion-track cases re-render through the IPP module beside the
# executable; OpenCV's resize of the same raster is measured beside them when
# its development files are installed.
add_dependencies(bench_tracking IPPDLL)
include(${CMAKE_CURRENT_SOURCE_DIR}/bench/opencv.cmake)
kel_bench_opencv_imgproc(bench_tracking)
