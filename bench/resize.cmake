# The resize benchmark runs the module through the binding; OpenCV's resize is
# measured beside it when its development files are installed.
add_dependencies(bench_resize IPPDLL)
target_link_libraries(bench_resize PRIVATE KelIppResize)
include(${CMAKE_CURRENT_SOURCE_DIR}/bench/opencv.cmake)
if(KEL_OPENCV_INCLUDE AND KEL_OPENCV_CORE AND KEL_OPENCV_IMGPROC)
  target_compile_definitions(bench_resize PRIVATE KEL_BENCH_OPENCV=1)
  target_include_directories(bench_resize SYSTEM PRIVATE ${KEL_OPENCV_INCLUDE})
  target_link_libraries(bench_resize PRIVATE ${KEL_OPENCV_IMGPROC} ${KEL_OPENCV_CORE})
endif()
