# Lints MAN_PAGE with groff (every warning) and with mandoc when it is there.
# Any diagnostic fails the test.
find_program(GROFF groff)
find_program(MANDOC mandoc)
if(NOT GROFF AND NOT MANDOC)
  message(FATAL_ERROR "neither groff nor mandoc is installed (make deps installs groff)")
endif()

function(lint)
  list(JOIN ARGN " " command)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "${command} reports (status ${status}):\n${out}${err}")
  endif()
  message("clean: ${command}")
endfunction()

if(GROFF)
  lint(${GROFF} -ww -man -z ${MAN_PAGE})
endif()
if(MANDOC)
  lint(${MANDOC} -T lint -W warning ${MAN_PAGE})
endif()
