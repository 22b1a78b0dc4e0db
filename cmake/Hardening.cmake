# The distribution's hardening flags (dpkg-buildflags with every hardening feature: fortified
# functions, the stack protector, read-only relocations bound at start-up, position-independent
# executables) for the optimised builds, so that the programs the tests run are the ones the
# Debian package ships, built once. The optimisation and debug levels stay the build type's, and
# dpkg-buildflags' file prefix maps are left out: they name the folder it runs in, and would keep
# clones of the tree from sharing the compiler cache.
find_program(ZARVO_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZARVO_DPKG_BUILDFLAGS AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
  function(zarvo_buildflags kind out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${ZARVO_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g[0-9]?|O[0-9s]?|f(file|debug|macro)-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
  endfunction()
  zarvo_buildflags(CPPFLAGS cppflags)
  zarvo_buildflags(CXXFLAGS cxxflags)
  zarvo_buildflags(LDFLAGS ldflags)
  add_compile_options(${cppflags} ${cxxflags})
  add_link_options(${ldflags})
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
