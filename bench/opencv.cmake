# OpenCV's resize beside a benchmark, when its development files are
# installed (Debian's libopencv-imgproc-dev ships no CMake package, so look for
# the files): defines KEL_BENCH_OPENCV for the target.
function(kel_bench_opencv target)
  find_path(KEL_OPENCV_INCLUDE opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(KEL_OPENCV_CORE opencv_core)
  find_library(KEL_OPENCV_IMGPROC opencv_imgproc)
  if(KEL_OPENCV_INCLUDE AND KEL_OPENCV_CORE AND KEL_OPENCV_IMGPROC)
    target_compile_definitions(${target} PRIVATE KEL_BENCH_OPENCV=1)
    target_include_directories(${target} SYSTEM PRIVATE ${KEL_OPENCV_INCLUDE})
    target_link_libraries(${target} PRIVATE ${KEL_OPENCV_IMGPROC} ${KEL_OPENCV_CORE})
  endif()
endfunction()
