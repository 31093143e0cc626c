# Runs PROGRAM's "read" and "convert" of DATA/picture.cif into OUT and
# checks that each ends with status 0 and that the written CIF keeps the
# picture.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(run "read;${DATA}/picture.cif" "convert;${DATA}/picture.cif;${OUT}/copy.cif")
  execute_process(COMMAND ${PROGRAM} ${run}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ${run} ended with \"${rc}\": ${out}${err}")
  endif()
endforeach()
file(READ ${OUT}/copy.cif written)
string(FIND "${written}" "(Q5Bitmap" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the converted layout lost its picture: ${written}")
endif()
