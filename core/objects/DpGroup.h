// Group record (kind 34): origin in thousandths, the number of member records
// at any depth and the number of grouped (top-level) objects.
#pragma once

#include "core/objects/VorObject.h"

class TDpGroup : public TVorObject {
public:
    TDpGroup() : TVorObject(okGroup, 4, 0) {}
    explicit TDpGroup(int) : TDpGroup() {}

    void Assign(const double* origin, unsigned members, unsigned objects);
    double OriginX() const { return vorrec::FromThousandths(I64(8)); }
    double OriginY() const { return vorrec::FromThousandths(I64(16)); }
    unsigned NumMembers() const { return U32(24); }
    unsigned NumGrouped() const { return U32(28); }
};
