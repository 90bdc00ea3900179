# The blend benchmark measures OpenCV's addWeighted beside it when its
# development files are installed (bench/opencv.cmake);
# the glitch stage runs the Kestrane test module.
if(TARGET KelTestModules)
  add_dependencies(bench_blend KelTestModules)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/bench/opencv.cmake)
if(KEL_OPENCV_INCLUDE AND KEL_OPENCV_CORE)
  target_compile_definitions(bench_blend PRIVATE KEL_BENCH_OPENCV=1)
  target_include_directories(bench_blend SYSTEM PRIVATE ${KEL_OPENCV_INCLUDE})
  target_link_libraries(bench_blend PRIVATE ${KEL_OPENCV_CORE})
endif()
