# expect_usage(program): `program /?` prints the usage text and ends with
# status 1, with no terminal and no input.
function(expect_usage program)
  execute_process(COMMAND ${program} /? INPUT_FILE /dev/null TIMEOUT 30
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status STREQUAL "1")
    message(FATAL_ERROR "${program} /? ended with ${status}, not 1:\n${out}${err}")
  endif()
  if(NOT out MATCHES "Usage For Command Line Is:")
    message(FATAL_ERROR "${program} /? printed no usage text:\n${out}${err}")
  endif()
  message("${program} /? printed the usage and ended with status 1")
endfunction()
