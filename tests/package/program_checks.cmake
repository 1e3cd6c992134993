# Checks of an installed program file, shared by the installed tree's test and
# the package's.

# expect_stripped(program): the program holds no symbol table and no debug
# information.
function(expect_stripped program)
  find_program(READELF readelf REQUIRED)
  execute_process(COMMAND ${READELF} -S --wide ${program} RESULT_VARIABLE status
    OUTPUT_VARIABLE sections ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf -S ${program} failed (${status}):\n${err}")
  endif()
  string(REGEX MATCHALL "\\.(symtab|debug_[a-z_]+)" unstripped "${sections}")
  if(unstripped)
    list(REMOVE_DUPLICATES unstripped)
    file(SIZE ${program} size)
    message(FATAL_ERROR "${program} (${size} bytes) is not stripped: it holds ${unstripped}")
  endif()
  message("${program} is stripped")
endfunction()
