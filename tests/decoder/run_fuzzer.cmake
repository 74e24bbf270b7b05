# Runs the decoder's libFuzzer target briefly on a fresh copy of the seeds.
file(REMOVE_RECURSE "${CORPUS}")
file(COPY "${SEEDS}/" DESTINATION "${CORPUS}")
execute_process(
    COMMAND "${FUZZER}" -max_total_time=20 -max_len=4096 -timeout=10 -rss_limit_mb=4096 "${CORPUS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the decoder fuzzer found a failure (exit ${result})")
endif()
