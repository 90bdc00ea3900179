# OpenCV for the comparisons of the benchmarks: Debian's libopencv-*-dev ship
# no CMake package, so look for the files. Sets KEL_OPENCV_INCLUDE,
# KEL_OPENCV_CORE and KEL_OPENCV_IMGPROC (cached; NOTFOUND when absent).
find_path(KEL_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(KEL_OPENCV_CORE opencv_core)
find_library(KEL_OPENCV_IMGPROC opencv_imgproc)
