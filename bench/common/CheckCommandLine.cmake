# cmake -DPROGRAM=<path> -P CheckCommandLine.cmake
# A benchmark or demo answers --help with status 0 and its usage, and refuses an
# option it does not know (a status other than 0 and a message) before it runs;
# neither needs a display.
set(no_display ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM)
execute_process(COMMAND ${no_display} ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 0 OR NOT out MATCHES "usage:")
  message(FATAL_ERROR "${PROGRAM} --help: status ${status}, output '${out}', errors '${err}'")
endif()
execute_process(COMMAND ${no_display} ${PROGRAM} --no-such-option RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(status EQUAL 0 OR NOT err MATCHES "unknown option --no-such-option")
  message(FATAL_ERROR "${PROGRAM} --no-such-option: status ${status}, output '${out}', errors '${err}'")
endif()
