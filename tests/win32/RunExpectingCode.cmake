# Runs HOST --script SCRIPT (under EMULATOR, if any) and fails unless the
# program ends with EXPECT_CODE and prints no FAIL line.
execute_process(COMMAND ${EMULATOR} ${HOST} --script ${SCRIPT}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
message("${out}")
if(NOT code STREQUAL "${EXPECT_CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${EXPECT_CODE}\n${err}")
endif()
if(out MATCHES "FAIL")
  message(FATAL_ERROR "a command failed")
endif()
if(NOT out MATCHES "exit\n")
  message(FATAL_ERROR "the script did not reach its end")
endif()
