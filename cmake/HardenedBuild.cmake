# The programs as the Debian package ships them, in a build tree of their own:
#
#   cmake -DSOURCE=<source tree> -DBINARY=<build tree> [-DJOBS=<n>] -P cmake/HardenedBuild.cmake
#
# Compiled and linked with the distribution's hardening flags (dpkg-buildflags with every
# hardening feature: fortified functions, the stack protector, read-only relocations bound at
# start-up, position-independent executables). The everyday build keeps its own flags, so its
# compiler cache stays valid; this tree has its own entries in the same cache, so only what
# changed since the last package is compiled again.
#
# The file prefix maps dpkg-buildflags adds name the folder it runs in: left out, so that the
# flags are the same in every clone of the tree and the cache serves them all.
foreach(var SOURCE BINARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HardenedBuild.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED JOBS)
  cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()

function(build_flags kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (dpkg-dev is needed)")
  endif()
  string(REGEX REPLACE "-f(file|debug|macro)-prefix-map=[^ ]*" "" flags "${flags}")
  string(REGEX REPLACE "  +" " " flags "${flags}")
  string(STRIP "${flags}" flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

build_flags(CXXFLAGS cxxflags)
build_flags(CPPFLAGS cppflags)
build_flags(LDFLAGS ldflags)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                        "-DCMAKE_CXX_FLAGS=${cxxflags} ${cppflags}" "-DCMAKE_EXE_LINKER_FLAGS=${ldflags}"
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "configuring ${BINARY} failed")
endif()
# What the package holds: the two programs and the generated data (icons, manual pages, sound).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j ${JOBS} --target zarvo zarvo-cli zarvo_data alarm_wav
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "building the programs in ${BINARY} failed")
endif()
