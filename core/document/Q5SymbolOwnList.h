// The writable objects list of a symbol, for the helpers inside the
// symbol's own implementation files (Q5Symbol*.cpp): they work for the
// storing primitives and the members that move whole lists. Nothing else
// includes this header; everything else reads a symbol's records through
// TQ5Symbol::Records, which hands out no writable word.
#pragma once

#include "core/document/Q5Symbol.h"

inline TVorObjectList& OwnList(TQ5Symbol& s)
{
    return s.objects_;
}

inline const TVorObjectList& OwnList(const TQ5Symbol& s)
{
    return s.objects_;
}
