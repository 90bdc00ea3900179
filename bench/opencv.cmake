# OpenCV for the comparisons of the benchmarks: Debian's libopencv-*-dev ship
# no CMake package, so look for the files. Sets KEL_OPENCV_INCLUDE,
# KEL_OPENCV_CORE and KEL_OPENCV_IMGPROC (cached; NOTFOUND when absent).
find_path(KEL_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(KEL_OPENCV_CORE opencv_core)
find_library(KEL_OPENCV_IMGPROC opencv_imgproc)

# A benchmark that compares with OpenCV's image processing (cv::resize):
# KEL_BENCH_OPENCV defined, headers and libraries added, when all are found.
function(kel_bench_opencv_imgproc target)
  if(KEL_OPENCV_INCLUDE AND KEL_OPENCV_CORE AND KEL_OPENCV_IMGPROC)
    target_compile_definitions(${target} PRIVATE KEL_BENCH_OPENCV=1)
    target_include_directories(${target} SYSTEM PRIVATE ${KEL_OPENCV_INCLUDE})
    target_link_libraries(${target} PRIVATE ${KEL_OPENCV_IMGPROC} ${KEL_OPENCV_CORE})
  endif()
endfunction()
