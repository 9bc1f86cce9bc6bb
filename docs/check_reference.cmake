# Writes the host API reference and fails on any Doxygen warning, printing them: Doxygen itself only
# writes them to its log file. Run with -DDOXYGEN=… -DDOXYFILE=… -DWARNINGS=<its WARN_LOGFILE>.
file(REMOVE ${WARNINGS})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE} RESULT_VARIABLE result)
set(warnings "")
if(EXISTS ${WARNINGS})
  file(READ ${WARNINGS} warnings)
endif()
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "The host API reference has warnings (Doxygen exit status ${result}):\n${warnings}")
endif()
