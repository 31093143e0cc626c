#include "core/objects/DpGroup.h"

void TDpGroup::Assign(const double* origin, unsigned members, unsigned objects)
{
    SetHeader(okGroup, 4, 0);
    SetI64(8, vorrec::ToThousandths(origin ? origin[0] : 0.0));
    SetI64(16, vorrec::ToThousandths(origin ? origin[1] : 0.0));
    SetU32(24, members);
    SetU32(28, objects);
}
