#include "core/geometry/BoolEngine.h"
void Bool_GraphList::Correction() {}
void Bool_GraphList::MakeRings() {}
void Bool_GraphList::Smoothen(double) {}
