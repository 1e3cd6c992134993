# Builds the Debian package of BUILD_DIR with cpack and checks it: unpacked
# with dpkg -x into a temporary root, it holds the program, the gzipped manual
# page, the copyright file, the changelog and the bash completion; its
# program runs, is stripped and is the same file that `cmake --install` of BUILD_DIR installs; its
# Depends name the package of every library the program links; and lintian,
# where it is installed, reports no error and no warning.
cmake_minimum_required(VERSION 3.25)
find_program(DPKG dpkg)
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG OR NOT DPKG_DEB OR NOT DPKG_QUERY)
  message(FATAL_ERROR "dpkg is not installed (make deps installs it)")
endif()
get_filename_component(cmake_bin ${CMAKE_COMMAND} DIRECTORY)
find_program(CPACK cpack HINTS ${cmake_bin} NO_DEFAULT_PATH)
find_program(CPACK cpack)
if(NOT CPACK)
  message(FATAL_ERROR "cpack is not installed (it comes with cmake)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/program_checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/usage_check.cmake)

# run(out_var command...): runs the command, fails the test when it fails, and
# gives its standard output.
function(run out_var)
  list(JOIN ARGN " " command)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The packages of the shared libraries `program` names as NEEDED (the dynamic
# loader aside), found by dpkg from the files ldd resolves them to.
function(linked_packages program out_var)
  find_program(READELF readelf REQUIRED)
  find_program(LDD ldd REQUIRED)
  run(dynamic ${READELF} -d --wide ${program})
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${dynamic}")
  run(resolved ${LDD} ${program})
  set(packages "")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" library "${entry}")
    if(library MATCHES "^ld-linux")
      continue()
    endif()
    string(REGEX MATCH "${library} => ([^ ]+)" found "${resolved}")
    if(NOT found)
      message(FATAL_ERROR "ldd does not resolve ${library} of ${program}:\n${resolved}")
    endif()
    file(REAL_PATH ${CMAKE_MATCH_1} real)
    execute_process(COMMAND ${DPKG_QUERY} -S ${CMAKE_MATCH_1} RESULT_VARIABLE status
      OUTPUT_VARIABLE owner ERROR_QUIET)
    if(NOT status EQUAL 0)
      run(owner ${DPKG_QUERY} -S ${real})
    endif()
    string(REGEX REPLACE "[:,].*" "" owner "${owner}")
    list(APPEND packages ${owner})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  set(${out_var} ${packages} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed (${status}, ${count} packages):\n${out}")
endif()

run(name ${DPKG_DEB} --field ${debs} Package)
if(NOT name STREQUAL "zolt")
  message(FATAL_ERROR "the package is named '${name}', not zolt")
endif()

set(root ${WORK_DIR}/root)
run(ignored ${DPKG} -x ${debs} ${root})
foreach(installed usr/bin/zolt usr/share/man/man1/zolt.1.gz usr/share/doc/zolt/copyright
                  usr/share/doc/zolt/changelog.gz usr/share/bash-completion/completions/zolt)
  if(NOT EXISTS ${root}/${installed})
    message(FATAL_ERROR "the package does not install ${installed}")
  endif()
endforeach()
set(program ${root}/usr/bin/zolt)
expect_usage(${program})
expect_stripped(${program})

set(prefix ${WORK_DIR}/prefix)
run(ignored ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${program} ${prefix}/bin/zolt
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the package's program differs from the one cmake --install installs")
endif()
message("the package's program is the installed one")

run(depends ${DPKG_DEB} --field ${debs} Depends)
string(REGEX REPLACE "\\([^)]*\\)" "" depends_names "${depends}")
string(REGEX REPLACE "[ ]*[,|][ ]*" ";" depends_names "${depends_names}")
string(STRIP "${depends_names}" depends_names)
linked_packages(${program} linked)
if(NOT linked)
  message(FATAL_ERROR "no library found for ${program}")
endif()
foreach(package IN LISTS linked)
  if(NOT package IN_LIST depends_names)
    message(FATAL_ERROR "Depends (${depends}) does not name ${package}, "
                        "whose library the program links")
  endif()
endforeach()
message("Depends: ${depends} (the program links libraries of ${linked})")

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs} RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian reports errors or warnings (status ${status}):\n${out}${err}")
  endif()
  message("lintian reports no error and no warning:\n${out}")
else()
  message("lintian is not installed (make deps installs it): not run")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
