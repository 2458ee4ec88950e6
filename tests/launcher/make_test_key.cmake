# Makes a fresh minisign key pair for the launcher's tests and a header with
# its public key for the test build of the launcher. Never committed.
# In: MINISIGN (the minisign program), DIR (output folder).
file(MAKE_DIRECTORY ${DIR})
execute_process(
  COMMAND ${MINISIGN} -G -f -W -p ${DIR}/test.pub -s ${DIR}/test.sec
  INPUT_FILE /dev/null
  OUTPUT_QUIET
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "minisign could not make the test key pair (${rc})")
endif()
file(STRINGS ${DIR}/test.pub lines)
list(GET lines 1 key)
file(WRITE ${DIR}/hopper_test_key.h.tmp "#define ZC_TEST_UPDATE_PUBLIC_KEY \"${key}\"\n")
file(RENAME ${DIR}/hopper_test_key.h.tmp ${DIR}/hopper_test_key.h)
