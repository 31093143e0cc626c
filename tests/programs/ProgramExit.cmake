# Runs PROGRAM's "read" and "convert" of IN (default DATA/picture.cif) into
# OUT/copy.cif and checks that each ends with status 0 and that the written
# CIF holds EXPECT (default: the picture).
if(NOT IN)
  set(IN ${DATA}/picture.cif)
endif()
if(NOT EXPECT)
  set(EXPECT "(Q5Bitmap")
endif()
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(run "read;${IN}" "convert;${IN};${OUT}/copy.cif")
  execute_process(COMMAND ${PROGRAM} ${run}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ${run} ended with \"${rc}\": ${out}${err}")
  endif()
endforeach()
file(READ ${OUT}/copy.cif written)
string(FIND "${written}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the converted layout lacks \"${EXPECT}\": ${written}")
endif()
