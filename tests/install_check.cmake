# Installs the build into a scratch prefix and checks that the tools, their
# man pages and the example answers land where users look for them, and
# that the lintian overrides, which only the package needs, do not.
set(prefix "${BUILD}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(installed bin/tinkery share/man/man1/tinkery.1.gz bin/tinkery-add
                  share/man/man1/tinkery-add.1.gz share/doc/tinkery/examples/fire.txt)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
if(EXISTS "${prefix}/share/lintian")
  message(FATAL_ERROR "a plain install holds the package's lintian overrides")
endif()
file(REMOVE_RECURSE "${prefix}")
