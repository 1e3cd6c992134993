# Reads what `make -n` would run for the Makefile's targets in SOURCE_DIR (with
# BUILD_DIR as the build folder; -n runs nothing) and checks which package
# lists each one checks and what it builds: `install` and `run` check the
# build packages and no test package and configure the build with no test;
# `test` checks both lists.
cmake_minimum_required(VERSION 3.25)
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)

# make_output(out_var args...): the output of make with the args in SOURCE_DIR,
# free of the flags of a make that runs the tests.
function(make_output out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MFLAGS
                          --unset=MAKELEVEL --unset=MAKEOVERRIDES
                          ${MAKE_PROGRAM} --no-print-directory -C ${SOURCE_DIR} ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " args)
    message(FATAL_ERROR "make ${args} failed (${status}):\n${out}${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The value of a variable of the Makefile, as a list.
function(makefile_list name out_var)
  make_output(value -s "--eval=zolt-print-%:\n\t@echo $($*)" zolt-print-${name})
  string(STRIP "${value}" value)
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out_var} ${value} PARENT_SCOPE)
endfunction()

makefile_list(BUILD_PACKAGES build_packages)
makefile_list(TEST_PACKAGES test_packages)
if(NOT build_packages OR NOT test_packages)
  message(FATAL_ERROR "the Makefile's package lists are empty: "
                      "'${build_packages}', '${test_packages}'")
endif()
set(test_only ${test_packages})
list(REMOVE_ITEM test_only ${build_packages})

# target, whether it checks the test packages, whether it builds the tests.
set(cases
  "install no no"
  "run no no"
  "test yes yes")
foreach(case IN LISTS cases)
  separate_arguments(case UNIX_COMMAND "${case}")
  list(GET case 0 target)
  list(GET case 1 checks_tests)
  list(GET case 2 builds_tests)
  make_output(commands -n ${target} BUILD=${BUILD_DIR} PREFIX=${BUILD_DIR}/no-prefix)
  string(REGEX MATCHALL "[^ \t\n;'\"]+" words "${commands}")
  foreach(package IN LISTS build_packages)
    if(NOT package IN_LIST words)
      message(FATAL_ERROR "make ${target} does not check the build package ${package}:\n"
                          "${commands}")
    endif()
  endforeach()
  foreach(package IN LISTS test_only)
    if(checks_tests AND NOT package IN_LIST words)
      message(FATAL_ERROR "make ${target} does not check the test package ${package}:\n"
                          "${commands}")
    elseif(NOT checks_tests AND package IN_LIST words)
      message(FATAL_ERROR "make ${target} names the test package ${package}:\n${commands}")
    endif()
  endforeach()
  if(builds_tests)
    set(expected "-DZOLT_TESTS=ON")
  else()
    set(expected "-DZOLT_TESTS=OFF")
  endif()
  string(REGEX MATCHALL "cmake -S [^\n]*" configures "${commands}")
  if(NOT configures)
    message(FATAL_ERROR "make ${target} configures no build:\n${commands}")
  endif()
  foreach(configure IN LISTS configures)
    if(NOT configure MATCHES "${expected}( |$)")
      message(FATAL_ERROR "make ${target} configures without ${expected}:\n${configure}")
    endif()
  endforeach()
  if(NOT builds_tests AND commands MATCHES "ctest|ZOLT_TESTS=ON")
    message(FATAL_ERROR "make ${target} builds or runs a test:\n${commands}")
  endif()
  message("make ${target}: checks the build packages, "
          "test packages ${checks_tests}, tests built ${builds_tests}")
endforeach()
