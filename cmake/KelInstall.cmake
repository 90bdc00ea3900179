# What a host developer installs: the library and its modules (component
# runtime), the public headers, the host-side platform library, the CMake
# package and the pkg-config file (component dev); CPack makes one Debian
# package of each. Nothing of tests/, testhost/, bench/ or examples/ is installed.
include(CMakePackageConfigHelpers)

set(KEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KelDspAgent)
set(KEL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET KelDspAgent)
  install(TARGETS KelDspAgent EXPORT KelDspAgentTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
endif()
install(TARGETS KelDspPlatform EXPORT KelDspAgentTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h")

install(EXPORT KelDspAgentTargets NAMESPACE KelDsp:: DESTINATION ${KEL_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KelDspAgentConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KelDspAgentConfig.cmake
  INSTALL_DESTINATION ${KEL_INSTALL_CMAKEDIR}
  PATH_VARS KEL_INSTALL_MODULEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelDspAgentConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KelDspAgentConfig.cmake ${PROJECT_BINARY_DIR}/KelDspAgentConfigVersion.cmake
  DESTINATION ${KEL_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: paths relative to the file, so the same file serves any prefix.
file(RELATIVE_PATH KEL_PC_PREFIX_FROM_PCFILEDIR /${KEL_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" KEL_PC_PREFIX_FROM_PCFILEDIR "${KEL_PC_PREFIX_FROM_PCFILEDIR}")
set(KEL_PC_THREADS_LIBS)
if(CMAKE_THREAD_LIBS_INIT)
  set(KEL_PC_THREADS_LIBS ${CMAKE_THREAD_LIBS_INIT})
elseif(CMAKE_USE_PTHREADS_INIT)
  set(KEL_PC_THREADS_LIBS -pthread)
endif()
set(KEL_PC_DL_LIBS)
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND KEL_PC_DL_LIBS " -l${lib}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kel-dsp-agent.pc.in ${PROJECT_BINARY_DIR}/kel-dsp-agent.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kel-dsp-agent.pc DESTINATION ${KEL_INSTALL_PKGCONFIGDIR} COMPONENT dev)

# ---- Debian packages (cpack -G DEB) -------------------------------------------------
set(CPACK_PACKAGE_NAME keldspagent)
set(CPACK_PACKAGE_VENDOR "KelDspAgent developers")
set(CPACK_PACKAGE_CONTACT "KelDspAgent developers <keldspagent@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # run-time dependencies from the binaries, never listed by hand
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # for hosts packaged with dpkg-shlibdeps
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkeldspagent${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkeldspagent-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
include(CPack)
cpack_add_component(runtime DISPLAY_NAME "KelDspAgent library"
  DESCRIPTION "libKelDspAgent.so and its run-time modules")
cpack_add_component(dev DISPLAY_NAME "KelDspAgent development files" DEPENDS runtime
  DESCRIPTION "Public headers, the host-side platform library, CMake and pkg-config files")

# The install tree holds the expected files and nothing else.
if(KEL_TESTS)
  add_test(NAME KelDspAgentInstall.FileList
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-check
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPackageFiles.cmake)
endif()
