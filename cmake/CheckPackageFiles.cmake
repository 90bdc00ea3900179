# Checks the files a host developer gets against the table below.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<empty folder> -DSOURCE_DIR=<tree> -P CheckPackageFiles.cmake
#     installs the build into PREFIX and checks the whole install tree;
#   cmake -DDEB=<file.deb> -DCOMPONENT=runtime|dev -DSOURCE_DIR=<tree> -P CheckPackageFiles.cmake
#     checks the package's file list (dpkg-deb -c), under usr/.
# Nothing else may be there: nothing of tests/, testhost/, bench/ or examples/.

# Paths under the prefix; a "regex:" entry matches exactly one file.
set(expected_runtime
  lib/libKelDspAgent.so.1
  lib/libKelDspAgent.so.1.0.0
  lib/kel/modules/Kernel/Photo/IPPDLL.so)
set(expected_dev
  lib/libKelDspAgent.so
  lib/libKelDspPlatform.a
  lib/cmake/KelDspAgent/KelDspAgentConfig.cmake
  lib/cmake/KelDspAgent/KelDspAgentConfigVersion.cmake
  lib/cmake/KelDspAgent/KelDspAgentTargets.cmake
  "regex:^lib/cmake/KelDspAgent/KelDspAgentTargets-[a-z]+\\.cmake$"
  lib/pkgconfig/kel-dsp-agent.pc
  include/kel/IQoKelDspAgent.h
  include/kel/KelBase.h
  include/kel/platform/KelPlatform.h
  include/kel/platform/Com.h
  include/kel/platform/Module.h
  include/kel/platform/Registry.h
  include/kel/platform/Sync.h
  include/kel/platform/Text.h
  include/kel/platform/Thread.h)
# Every public header of the tree is installed (and no other header).
file(GLOB_RECURSE _headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/include/kel/*.h)
list(APPEND expected_dev ${_headers})

if(DEFINED PREFIX)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
  endif()
  file(GLOB_RECURSE actual LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
  set(expected ${expected_runtime} ${expected_dev})
  set(what "the install tree ${PREFIX}")
elseif(DEFINED DEB)
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  execute_process(COMMAND ${DPKG_DEB} -c ${DEB} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c ${DEB} failed")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(actual)
  foreach(line ${lines})
    if(line MATCHES "^-|^l")  # files and links; folders are implied
      string(REGEX REPLACE "^.* \\./" "" path "${line}")
      string(REGEX REPLACE " -> .*$" "" path "${path}")
      if(NOT path MATCHES "^usr/")
        message(FATAL_ERROR "${DEB}: ${path} lies outside usr/")
      endif()
      string(REGEX REPLACE "^usr/" "" path "${path}")
      list(APPEND actual ${path})
    endif()
  endforeach()
  set(expected ${expected_${COMPONENT}})
  set(what "${DEB}")
else()
  message(FATAL_ERROR "give PREFIX or DEB")
endif()

list(REMOVE_DUPLICATES expected)
set(problems)
foreach(entry ${expected})
  if(entry MATCHES "^regex:(.*)$")
    set(pattern "${CMAKE_MATCH_1}")
    set(matches ${actual})
    list(FILTER matches INCLUDE REGEX "${pattern}")
    list(LENGTH matches n)
    if(NOT n EQUAL 1)
      list(APPEND problems "expected one file matching ${pattern}, found ${n}")
    endif()
    list(FILTER actual EXCLUDE REGEX "${pattern}")
  else()
    list(FIND actual "${entry}" at)
    if(at EQUAL -1)
      list(APPEND problems "missing ${entry}")
    endif()
    list(REMOVE_ITEM actual "${entry}")
  endif()
endforeach()
foreach(extra ${actual})
  list(APPEND problems "unexpected ${extra}")
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${what}:\n  ${text}")
endif()
message(STATUS "${what}: the expected files, nothing else")
