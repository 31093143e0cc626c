# Runs PROGRAM's "export" of IN into OUT/layer.eps and OUT/layer.ps and checks
# that each ends with status 0 and that the file it names was written, a
# PostScript file holding the layer's box.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
foreach(name layer.eps layer.ps)
  execute_process(COMMAND ${PROGRAM} export ${IN} ${OUT}/${name}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} export ${name} ended with \"${rc}\": ${out}${err}")
  endif()
  if(NOT EXISTS ${OUT}/${name})
    message(FATAL_ERROR "${PROGRAM} export ended with status 0 but wrote no ${name}: ${out}${err}")
  endif()
  file(READ ${OUT}/${name} written)
  string(FIND "${written}" "%!" head)
  string(FIND "${written}" "fill" shape)
  if(NOT head EQUAL 0 OR shape EQUAL -1)
    message(FATAL_ERROR "${name} is no PostScript file with the layer's box: ${written}")
  endif()
endforeach()
