// Finding the data set of a parameterised symbol that one placement uses.

#include "core/document/Q5Symbol.h"

#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorObject.h"

#include <cstring>
#include <vector>

namespace {

bool IsParameter(const TVorObject* r)
{
    return r && r->Kind() == okParameter;
}

constexpr size_t kNameOffset = 8;
constexpr size_t kNameBytes = TDpParameter::kNameUnits * 2;

bool SameName(const TVorObject* a, const TVorObject* b)
{
    return std::memcmp(a->Bytes() + kNameOffset, b->Bytes() + kNameOffset, kNameBytes) == 0;
}

// The first record of a set's buffer, or null for a set without records.
const TVorObject* FirstRecord(const TVorObjectList& list)
{
    return (list.data && list.count) ? reinterpret_cast<const TVorObject*>(list.data) : nullptr;
}

} // namespace

bool IsEqual(const TVorObject* a, const TVorObject* b)
{
    for (;;) {
        const bool pa = IsParameter(a);
        const bool pb = IsParameter(b);
        if (!pa && !pb)
            return true;
        if (pa != pb)
            return false;
        if (static_cast<const TDpParameter*>(a)->Value() != static_cast<const TDpParameter*>(b)->Value())
            return false;
        a = a->NextObject();
        b = b->NextObject();
    }
}

void FillParameterSet(TDpParameter* complete, const TDpParameter* given)
{
    for (const TVorObject* g = given; IsParameter(g); g = g->NextObject()) {
        for (TVorObject* c = complete; IsParameter(c); c = c->NextObject()) {
            if (SameName(c, g)) {
                c->SetDbl(72, static_cast<const TDpParameter*>(g)->Value());
                break;
            }
        }
    }
}

int32_t TQ5Symbol::GetAltDataIndex(const TDpParameter* set) const
{
    if (!AltData || NumAltData == 0)
        return -1;
    for (uint32_t i = 0; i < NumAltData; ++i)
        if (IsEqual(set, FirstRecord(AltData[i])))
            return static_cast<int32_t>(i);
    // The given values completed by the defaults of set 0.
    std::vector<uint64_t> complete;
    for (const TVorObject* p = FirstRecord(AltData[0]); IsParameter(p); p = p->NextObject())
        complete.insert(complete.end(), p->Words(), p->Words() + p->Length());
    complete.push_back(0);
    auto* first = reinterpret_cast<TDpParameter*>(complete.data());
    FillParameterSet(first, set);
    for (uint32_t i = 0; i < NumAltData; ++i)
        if (IsEqual(first, FirstRecord(AltData[i])))
            return static_cast<int32_t>(i);
    return -1;
}

TVorObject* TQ5Symbol::GetFirstObject(const TDpParameter* params) const
{
    if (!params || NumAltData == 0)
        return GetObjectList();
    const int32_t i = GetAltDataIndex(params);
    if (i < 0)
        return nullptr;
    // Set 0's entry may lag behind the list that shows it.
    if (AltData[i].data == Objects.data)
        return GetObjectList();
    return const_cast<TVorObject*>(FirstRecord(AltData[i]));
}

void TQ5Symbol::GetInstanceOutline(double* xy, const TDpSymbol* instance) const
{
    double xmin = Xmin, ymin = Ymin, xmax = Xmax, ymax = Ymax;
    if (instance->NumParams() > 0 && NumAltData > 0 && AltBounds) {
        const auto* params = static_cast<const TDpParameter*>(instance->NextObject());
        const int32_t i = GetAltDataIndex(params);
        if (i >= 1 && AltBounds[i]) {
            xmin = AltBounds[i]->xmin;
            xmax = AltBounds[i]->xmax;
            ymin = AltBounds[i]->ymin;
            ymax = AltBounds[i]->ymax;
        }
    }
    const double corners[8] = {xmin, ymin, xmax, ymin, xmax, ymax, xmin, ymax};
    std::memcpy(xy, corners, sizeof corners);
    instance->GetMatrix().Transform(xy, 4);
}
