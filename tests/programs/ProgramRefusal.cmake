# Runs PROGRAM's "merge", "bool" and "flatten" of DATA (a small file whose
# arrays expand to 10^18 boxes), each bounded in memory and time where
# prlimit is at hand, and checks that each ends with status 1 and the
# refusal of the booleans or of flattening.
find_program(PRLIMIT prlimit)
set(bound)
if(PRLIMIT)
  set(bound ${PRLIMIT} --as=4000000000 --cpu=120 --)
endif()
# So does the booleans' bound.
set(booleans "The symbol expands to more than [0-9]+ shapes, more than a boolean operation can hold in memory\\. Nothing was changed\\.")
# Flattening's bound follows the memory the process may use.
set(flattening "The layout expands to more than [0-9]+ records, more than flattening can hold in memory\\. Nothing was changed\\.")
foreach(run "booleans;merge;${DATA};--layer;1" "booleans;bool;${DATA};--layer;1;--layer2;2;--op;and"
            "flattening;flatten;${DATA}")
  list(POP_FRONT run refusal)
  execute_process(COMMAND ${bound} ${PROGRAM} ${run}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc STREQUAL "1")
    message(FATAL_ERROR "${PROGRAM} ${run} ended with \"${rc}\", not 1: ${out}${err}")
  endif()
  if(NOT err MATCHES "${${refusal}}")
    message(FATAL_ERROR "${PROGRAM} ${run} did not refuse the file: ${out}${err}")
  endif()
endforeach()
