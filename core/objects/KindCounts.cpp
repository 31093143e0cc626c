/*
 * Tallies records by kind and turns the tally into report lines. A record's kind value is first
 * mapped to a singular and a plural name; the pair then enters a list that keeps the order of
 * first appearance. The plural name is the key for both adding and looking up.
 */
#include "core/objects/KindCounts.h"
#include "core/objects/VorObject.h"
#include <charconv>
#include <cstring>

TKindName ReportKindName(const TVorObject* o)
{
    switch (o->Kind()) {
    case okRect: return {"rectangle", "rectangles"};
    case okBox: return {"box", "boxes"};
    case okTrapezoid: return {"trapezoid", "trapezoids"};
    case okRPoly: return {"regular polygon", "regular polygons"};
    case okPoly: return {"polygon", "polygons"};
    case okWire: return {"wire", "wires"};
    case okCircle: return {"circle", "circles"};
    case okArc: return {"arc", "arcs"};
    case okRing: return {"ring", "rings"};
    case okSnapNode: return {"snap node", "snap nodes"};
    // Texts and scripts share okScript, so IsText() decides; the two are counted apart.
    case okScript: return o->IsText() ? TKindName{"text", "texts"} : TKindName{"script", "scripts"};
    case okMeasurement: return {"measurement", "measurements"};
    case okParameter: return {"parameter", "parameters"};
    case okGroup: return {"group", "groups"};
    case okBitmap: return {"bitmap", "bitmaps"};
    case okComment: return {"comment", "comments"};
    case okSymbol: return {"symbol instance", "symbol instances"};
    case okArray: return {"symbol array", "symbol arrays"};
    default: return {"object of unknown kind", "objects of unknown kind"};
    }
}

void TKindCounts::Add(const TKindName& kind)
{
    // Compares characters, not pointers, so equal names from different literals share one entry.
    for (auto& c : counts_)
        if (std::strcmp(c.first.many, kind.many) == 0) {
            ++c.second;
            return;
        }
    // Only the two pointers are stored: the names must outlive the counts, as string literals do.
    counts_.emplace_back(kind, 1);
}

int64_t TKindCounts::Of(const std::string& many) const
{
    for (const auto& c : counts_)
        if (many == c.first.many)
            return c.second;
    return 0;
}

std::string TKindCounts::Lines(const std::function<std::string(const std::string&, int64_t)>& line) const
{
    std::string text;
    for (const auto& [kind, count] : counts_) {
        // Enough for every int64_t: 19 digits and a sign at most.
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, count);
        if (!text.empty())
            text += '\n';
        text += line(std::string(digits, r.ptr) + ' ' + (count == 1 ? kind.one : kind.many), count);
    }
    return text;
}
