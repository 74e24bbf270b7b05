# Compresses a small file the way join-image compresses a kernel, runs
# bench-decoder on it for one round and checks the shape of its line.
# Run with -DBENCH_DECODER=... -DBENCH_PAYLOADS=... -DINPUT=... -DWORK_DIR=...
file(MAKE_DIRECTORY "${WORK_DIR}")
set(stream "${WORK_DIR}/smoke.lzma")
execute_process(COMMAND "${BENCH_PAYLOADS}" --compress "${INPUT}" "${stream}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bench-payloads --compress failed (${rc})")
endif()
execute_process(COMMAND "${BENCH_DECODER}" --rounds 1 "${stream}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bench-decoder failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "^[^\n]*smoke\\.lzma ours=[0-9]+\\.[0-9] MB/s liblzma=[0-9]+\\.[0-9] MB/s ratio=[0-9]+\\.[0-9][0-9]\n$")
  message(FATAL_ERROR "unexpected output of bench-decoder: '${out}'")
endif()
