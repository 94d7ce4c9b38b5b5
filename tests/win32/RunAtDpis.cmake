# Runs the DLL suite's DPI test (OptionsWindowTest.NothingIsClippedAtTheScreensDpi)
# once per DPI in DPIS, in the one Wine prefix and server of the test run:
# LogPixels under HKCU\Control Panel\Desktop is set before each run (a new
# process reads it when it starts) and set back to 96 at the end, whatever
# happened. The screenshots, options-window-<dpi>dpi.png, land in WORKDIR.
set(failed "")
foreach(dpi IN LISTS DPIS)
  execute_process(COMMAND ${EMULATOR} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d ${dpi} /f
                  RESULT_VARIABLE code OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT code EQUAL 0)
    list(APPEND failed "${dpi} (LogPixels not set)")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LEXISHIFT_TEST_DPI=${dpi}
                          ${EMULATOR} ${TESTS} --gtest_filter=OptionsWindowTest.NothingIsClippedAtTheScreensDpi
                  WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  message("${dpi} DPI:\n${out}")
  if(NOT code EQUAL 0 OR NOT out MATCHES "\\[  PASSED  \\] 1 test")
    list(APPEND failed "${dpi}")
    message("${err}")
  endif()
endforeach()
execute_process(COMMAND ${EMULATOR} reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f
                OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
if(failed)
  message(FATAL_ERROR "failed at DPI: ${failed}")
endif()
