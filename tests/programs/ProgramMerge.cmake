# Runs PROGRAM's "merge" of layer 1 of a small hierarchical layout: a child
# holds a box on layer 1 and one on layer 2, placed twice so that the boxes
# of each layer overlap. Only layer 1 merges: one polygon, and the saved
# layout keeps layer 2's two boxes as they were.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/two-layers.cif
     "DS 1 1 1;\n9 CHILD;\nL L1;\nB 1000 1000 500 500;\nL L2;\nB 1000 1000 5500 500;\nDF;\n"
     "DS 2 1 1;\n9 TOP;\nC 1 T 0 0;\nC 1 T 400 0;\nDF;\nC 2;\nE\n")
execute_process(COMMAND ${PROGRAM} merge ${OUT}/two-layers.cif --layer 1 --out ${OUT}/merged.cif
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} merge ended with \"${rc}\": ${out}${err}")
endif()
string(FIND "${out}" "shapes=2 " shapes)
string(FIND "${out}" "polygons=1 " polygons)
if(shapes EQUAL -1 OR polygons EQUAL -1)
  message(FATAL_ERROR "the merge took more than layer 1's two boxes: ${out}${err}")
endif()
file(READ ${OUT}/merged.cif written)
string(FIND "${written}" "9 TOP;" top)
string(SUBSTRING "${written}" ${top} -1 flat)
string(REGEX MATCHALL "L L2;[^L]*" second "${flat}")
string(REGEX MATCHALL "B " boxes "${second}")
list(LENGTH boxes count)
if(top EQUAL -1 OR NOT count EQUAL 2)
  message(FATAL_ERROR "layer 2 lost its boxes: ${written}")
endif()
