# cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
#
# Compresses INPUT as Debian wants its documentation: gzip -9n, the best
# compression and no name or time stamp in the header, so the same file
# gives the same bytes.
foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gzip.cmake: ${var} is not set")
  endif()
endforeach()
find_program(QUIMBAR_GZIP gzip)
if(NOT QUIMBAR_GZIP)
  message(FATAL_ERROR "gzip.cmake: no gzip program")
endif()
execute_process(COMMAND "${QUIMBAR_GZIP}" -9 -n -c "${INPUT}" OUTPUT_FILE "${OUTPUT}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${INPUT} failed (${rc})")
endif()
