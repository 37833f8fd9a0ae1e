# The shipped programs hold none of the fakes of the tests: neither the
# disk in memory nor the faulty disk nor the console's memory streams.
foreach(program ${PROGRAMS})
  execute_process(COMMAND "${NM}" -C "${program}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${program}: ${result}")
  endif()
  foreach(fake MemoryDisk FaultyDisk MemoryInput MemoryOutput)
    if(symbols MATCHES "${fake}")
      message(FATAL_ERROR "${program} holds symbols of ${fake}")
    endif()
  endforeach()
endforeach()
