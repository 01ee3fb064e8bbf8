# cmake -DPROGRAM=... "-DARGS=a b" -DOUT=FILE -P run_to_file.cmake
# Runs PROGRAM with ARGS and writes what it prints to OUT; fails with it.
separate_arguments(ARGS UNIX_COMMAND "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: ${result}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
