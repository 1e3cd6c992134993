# Builds the Debian package of BUILD_DIR with cpack, unpacks it into a
# temporary root with dpkg -x, checks its contents and runs the program from
# there.
find_program(DPKG dpkg)
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG OR NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg is not installed (make deps installs it)")
endif()
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK cpack HINTS ${cmake_bin} NO_DEFAULT_PATH)
find_program(CPACK cpack)
if(NOT CPACK)
  message(FATAL_ERROR "cpack is not installed (it comes with cmake)")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed (${status}, ${count} packages):\n${out}")
endif()

execute_process(COMMAND ${DPKG_DEB} --field ${debs} Package OUTPUT_VARIABLE name
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT name STREQUAL "zolt")
  message(FATAL_ERROR "the package is named '${name}', not zolt")
endif()

set(root ${WORK_DIR}/root)
execute_process(COMMAND ${DPKG} -x ${debs} ${root} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -x failed (${status}):\n${err}")
endif()
foreach(installed usr/bin/zolt usr/share/man/man1/zolt.1)
  if(NOT EXISTS ${root}/${installed})
    message(FATAL_ERROR "the package does not install ${installed}")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/usage_check.cmake)
expect_usage(${root}/usr/bin/zolt)
file(REMOVE_RECURSE ${WORK_DIR})
