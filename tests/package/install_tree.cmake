# Installs BUILD_DIR into a fresh prefix under WORK_DIR and checks that the
# program, its manual page, its documents and its bash completion land where
# users and their shells look for them, that the copyright file gives the MIT
# licence, that the program is stripped, and that the installed program runs.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}")
endif()
foreach(installed bin/zolt share/man/man1/zolt.1.gz share/doc/zolt/copyright
                  share/doc/zolt/changelog.gz share/bash-completion/completions/zolt)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "${installed} is missing from the installed tree:\n${out}")
  endif()
endforeach()
file(READ ${prefix}/share/doc/zolt/copyright copyright)
if(NOT copyright MATCHES "\nLicense: Expat\n" OR NOT copyright MATCHES "MIT licence")
  message(FATAL_ERROR "the copyright file names no MIT (Expat) licence:\n${copyright}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/program_checks.cmake)
expect_stripped(${prefix}/bin/zolt)
include(${CMAKE_CURRENT_LIST_DIR}/usage_check.cmake)
expect_usage(${prefix}/bin/zolt)
file(REMOVE_RECURSE ${WORK_DIR})
