# The motion-track cases re-render through the IPP module beside the
# executable; OpenCV's resize of the same raster is measured beside them when
# found.
add_dependencies(bench_tracking IPPDLL)
include(${CMAKE_CURRENT_LIST_DIR}/opencv.cmake)
kel_bench_opencv(bench_tracking)
