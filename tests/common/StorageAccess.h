// The storage tests' way to a symbol's private storage helpers, which the
// editor reaches only through its storing primitives.
#pragma once
#include "core/document/Q5Symbol.h"

namespace vortest {

struct TStorageAccess {
    static TVorObject* Resize(TQ5Symbol* s, const TVorObject* record, uint32_t length)
    {
        return s->ResizeObject(s->objects_.Object(s->objects_.Offset(record)), length);
    }
    // The list and its records to write, for tests that set up a state no
    // command makes (a damaged record, a set shown by hand).
    static TVorObjectList& List(TQ5Symbol* s) { return s->objects_; }
    static TVorObject* At(TQ5Symbol* s, uint64_t offset) { return s->objects_.Object(offset); }
};

} // namespace vortest
