# `make install` and then `make uninstall` with the same PREFIX (and once with
# a DESTDIR), from SOURCE_DIR into a fresh build folder and prefix under
# WORK_DIR: the install puts every file of the Makefile's INSTALLED list in
# place, and the uninstall leaves no file, no link and no folder of the
# program's own; only empty folders it shares with other programs stay.
cmake_minimum_required(VERSION 3.25)
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)

# make_in_source(args...): make with the args in SOURCE_DIR, free of the flags
# of a make that runs the tests; fails the test when make fails.
function(make_in_source)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                          --unset=MAKELEVEL --unset=MAKEOVERRIDES --unset=DESTDIR
                          ${MAKE_PROGRAM} --no-print-directory -C ${SOURCE_DIR} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " args)
    message(FATAL_ERROR "make ${args} failed (${status}):\n${out}${err}")
  endif()
endfunction()

execute_process(COMMAND ${MAKE_PROGRAM} --no-print-directory -s -C ${SOURCE_DIR}
                        "--eval=zolt-print-%:\n\t@echo $($*)" zolt-print-INSTALLED
  OUTPUT_VARIABLE installed OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(installed UNIX_COMMAND "${installed}")
if(NOT "bin/zolt" IN_LIST installed)
  message(FATAL_ERROR "the Makefile's INSTALLED list is '${installed}'")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
# install_and_remove(prefix destdir root): `make install` and `make uninstall`
# with PREFIX=prefix (and DESTDIR=destdir where given); the files land under root.
function(install_and_remove prefix destdir root)
  set(place PREFIX=${prefix})
  if(destdir)
    list(APPEND place DESTDIR=${destdir})
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  make_in_source(install BUILD=${build} JOBS=${cores} ${place})
  foreach(file IN LISTS installed)
    if(NOT EXISTS ${root}/${file})
      message(FATAL_ERROR "make install ${place} did not install ${file}")
    endif()
  endforeach()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT found)
  set(expected ${installed})
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "make install ${place} installed '${found}', "
                        "the Makefile's INSTALLED list says '${expected}'")
  endif()
  make_in_source(uninstall BUILD=${build} ${place})
  file(GLOB_RECURSE left LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  if(left)
    message(FATAL_ERROR "make uninstall ${place} left: ${left}")
  endif()
  file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  foreach(folder IN LISTS folders)
    if(folder MATCHES "(^|/)zolt$")
      message(FATAL_ERROR "make uninstall ${place} left the folder ${folder}")
    endif()
  endforeach()
  message("make install ${place}: ${found}; make uninstall: no file left")
endfunction()

install_and_remove(${WORK_DIR}/prefix "" ${WORK_DIR}/prefix)
install_and_remove(/usr ${WORK_DIR}/root ${WORK_DIR}/root/usr)
file(REMOVE_RECURSE ${WORK_DIR})
