# Refuses a release key that no build should trust (see check-release-key.py). Included by
# src/updates with BRISKLET_RELEASE_KEY set; runs alone too:
#   cmake -DBRISKLET_RELEASE_KEY=... -P cmake/CheckReleaseKey.cmake
if(NOT BRISKLET_RELEASE_KEY STREQUAL "")
  find_program(BRISKLET_PYTHON3 python3)
  if(NOT BRISKLET_PYTHON3)
    message(FATAL_ERROR "BRISKLET_RELEASE_KEY is set, and checking it needs python3")
  endif()
  execute_process(COMMAND ${BRISKLET_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/check-release-key.py "${BRISKLET_RELEASE_KEY}"
                  RESULT_VARIABLE key_result ERROR_VARIABLE key_error ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "BRISKLET_RELEASE_KEY refused: ${key_error}")
  endif()
endif()
