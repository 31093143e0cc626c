# Runs PROGRAM's "merge" and "bool" of DATA (a small file whose arrays expand
# to 10^18 boxes), each bounded in memory and time where prlimit is at hand,
# and checks that each ends with status 1 and the booleans' refusal.
find_program(PRLIMIT prlimit)
set(bound)
if(PRLIMIT)
  set(bound ${PRLIMIT} --as=4000000000 --cpu=120 --)
endif()
foreach(run "merge;${DATA};--layer;1" "bool;${DATA};--layer;1;--layer2;2;--op;and")
  execute_process(COMMAND ${bound} ${PROGRAM} ${run}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc STREQUAL "1")
    message(FATAL_ERROR "${PROGRAM} ${run} ended with \"${rc}\", not 1: ${out}${err}")
  endif()
  string(FIND "${err}" "The symbol expands to more than 4194304 shapes, more than a boolean operation can hold in memory. Nothing was changed." at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} ${run} did not refuse the file: ${out}${err}")
  endif()
endforeach()
