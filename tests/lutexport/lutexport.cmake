# The LUT export tests read the written files back through two independent
# readers: OpenColorIO's FileTransform and the ffmpeg program's lut3d filter.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KEL_LUTEXPORT_OCIO REQUIRED IMPORTED_TARGET OpenColorIO)
find_program(KEL_FFMPEG_PROGRAM ffmpeg REQUIRED)
target_link_libraries(test_lutexport PRIVATE PkgConfig::KEL_LUTEXPORT_OCIO)
target_compile_definitions(test_lutexport PRIVATE KEL_FFMPEG_PROGRAM="${KEL_FFMPEG_PROGRAM}")
