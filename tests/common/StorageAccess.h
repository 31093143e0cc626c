// The storage tests' way to a symbol's private storage helpers, which the
// editor reaches only through its storing primitives.
#pragma once
#include "core/document/Q5Symbol.h"

namespace vortest {

struct TStorageAccess {
    static TVorObject* Resize(TQ5Symbol* s, TVorObject* record, uint32_t length)
    {
        return s->ResizeObject(record, length);
    }
};

} // namespace vortest
