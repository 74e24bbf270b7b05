# Runs the decoder's libFuzzer target briefly on a fresh seed corpus, made
# by SEED_CORPUS from SEEDS (a list separated by |).
file(REMOVE_RECURSE "${CORPUS}")
string(REPLACE "|" ";" seeds "${SEEDS}")
execute_process(COMMAND "${SEED_CORPUS}" "${CORPUS}" ${seeds} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the seed corpus could not be made (exit ${result})")
endif()
execute_process(
    COMMAND "${FUZZER}" -max_total_time=20 -max_len=4096 -timeout=10 -rss_limit_mb=4096 "${CORPUS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the decoder fuzzer found a failure (exit ${result})")
endif()
