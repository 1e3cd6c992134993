# Writes TARGET as SOURCE compressed by GZIP at its best, with no name or time
# stored in it, so that the same source always gives the same bytes:
#   cmake -DGZIP=gzip -DSOURCE=<file> -DTARGET=<file.gz> -P gzip_file.cmake
# The compressed bytes go aside first and are renamed onto TARGET when whole.
set(partial ${TARGET}.partial)
execute_process(COMMAND ${GZIP} -9nc INPUT_FILE ${SOURCE} OUTPUT_FILE ${partial}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  file(REMOVE ${partial})
  message(FATAL_ERROR "${GZIP} -9nc ${SOURCE} failed (${status}): ${err}")
endif()
file(RENAME ${partial} ${TARGET})
