// What a symbol keeps for the views that show it: the per-layer draw lists
// the drawing threads work from, the snap candidates of its instances, its
// guide lines, grid offset and zoom history.

#include "core/document/Q5Symbol.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorSnapItem.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Derives what the views need from the symbol's records and stores their guide and grid settings.
// PreparePaint sorts the records into one list per layer plus one for those without a layer, and
// builds them again only when the records' stamp has changed. It shares DrawListLayer with
// CountObjectsInLayer, so both sort alike. Snap points are taken from the variant that an instance
// shows and moved into the coordinates around it.
struct SnapNodeRule {
    bool show = true;
    bool black = false;
};

// Read once ahead of a walk, so that one rule holds for all of its records. Without an engine snap
// nodes are shown in the colour of their layer.
SnapNodeRule CurrentSnapNodeRule()
{
    return Engine ? SnapNodeRule{Engine->ShowSnapNodes, Engine->BlackSnapNodes} : SnapNodeRule{};
}

// The layer whose list takes the record, -1 for the list without a layer
// and -2 for no list.
int DrawListLayer(const TVorObject* r, SnapNodeRule rule)
{
    switch (r->Kind()) {
    case okSnapNode:
        if (!rule.show)
            return -2;
        // Black nodes do not depend on a layer, so they join the records without one.
        return rule.black ? -1 : r->GetLayer();
    case okScript:
    case okMeasurement:
    case okGroup:
    case okBitmap:
    case okComment:
    case okSymbol:
    case okArray:
        return -1;
    default:
        return r->IsPrimitive() ? r->GetLayer() : -2;
    }
}

} // namespace

// ---------------------------------------------------------------- draw lists

uint64_t TQ5Symbol::CountObjectsInLayer(const TQ5Layer* layer) const
{
    const SnapNodeRule rule = CurrentSnapNodeRule();
    // A null layer asks for the list without a layer, which DrawListLayer reports as -1.
    const int wanted = layer ? layer->Id : -1;
    uint64_t n = 0;
    for (const TVorObject* r = GetObjectList(); r; r = r->NextObject())
        if (DrawListLayer(r, rule) == wanted)
            ++n;
    return n;
}

void TQ5Symbol::PreparePaint()
{
    if (!Layout)
        return;
    // The lists point straight into the record buffer, so they hold only as long as the stamp they
    // were built under.
    if (std::as_const(*this).Extra().LayerLists && CExtra().LayerListsStamp == RecordsStamp())
        return;
    FreeLayerLists();
    Extra().LayerListsStamp = RecordsStamp();
    const SnapNodeRule rule = CurrentSnapNodeRule();
    // One walk counts and one fills: list position by layer id (ids are
    // 16 bits in the records), the last position for the records without a
    // layer.
    const uint32_t layers = static_cast<uint32_t>(Layout->GetNumLayers());
    // Maps a layer id to its place in the layout: ids 5 and 3 in this order give positions 0 and
    // 1, and records without a layer go to list 2. If an id occurs twice, the first layer takes
    // the records.
    std::vector<int32_t> position(0x10000, -1);
    uint32_t at = 0;
    for (const TQ5Layer* l = Layout->Layers; l; l = l->Next, ++at)
        if (l->Id >= 0 && l->Id < 0x10000 && position[static_cast<size_t>(l->Id)] < 0)
            position[static_cast<size_t>(l->Id)] = static_cast<int32_t>(at);
    auto listOf = [&](const TVorObject* r) -> int64_t {
        const int layer = DrawListLayer(r, rule);
        if (layer == -1)
            return layers;
        if (layer < 0 || layer >= 0x10000)
            return -1;
        // Still -1 for an id that no layer of the layout has; such a record gets into no list.
        return position[static_cast<size_t>(layer)];
    };
    std::vector<uint64_t> counts(layers + 1, 0);
    for (const TVorObject* r = GetObjectList(); r; r = r->NextObject())
        if (const int64_t i = listOf(r); i >= 0)
            ++counts[static_cast<size_t>(i)];
    TQ5SymbolExtra& e = Extra();
    e.LayerLists = new TLayerObjectList*[layers + 1];
    e.NumLayerLists = layers + 1;
    at = 0;
    for (TQ5Layer* l = Layout->Layers; l; l = l->Next, ++at)
        e.LayerLists[at] = new TLayerObjectList(l, counts[at]);
    e.LayerLists[layers] = new TLayerObjectList(nullptr, counts[layers]);
    std::vector<uint64_t> filled(layers + 1, 0);
    // Repeats the counting walk with the same rule, so no list receives more records than it was
    // sized for. Within a list the records keep their order.
    for (TVorObject* r = GetObjectList(); r; r = r->NextObject())
        if (const int64_t i = listOf(r); i >= 0)
            e.LayerLists[i]->objects[filled[static_cast<size_t>(i)]++] = r;
}

// ---------------------------------------------------------------- snap items

uint32_t TQ5Symbol::GetSnapNodes(std::vector<TVorSnapItem>* items, const TDpSymbol* instance) const
{
    const TVorMatrix m = instance->GetMatrix();
    const auto* params = instance->NumParams() > 0 ? static_cast<const TDpParameter*>(instance->NextObject()) : nullptr;
    uint32_t added = 0;
    for (const TVorObject* r = GetFirstObject(params); r; r = r->NextObject()) {
        if (r->Kind() == okWire) {
            double xy[4];
            static_cast<const TDpWire*>(r)->EndNodes(xy[0], xy[1], xy[2], xy[3]);
            m.Transform(xy, 2);
            items->emplace_back(xy[0], xy[1], TVorSnapItem::kNoDirection, r->GetLayer());
            items->emplace_back(xy[2], xy[3], TVorSnapItem::kNoDirection, r->GetLayer());
            added += 2;
        } else if (r->Kind() == okSnapNode) {
            const auto* node = static_cast<const TDpSnapNode*>(r);
            const double a = node->Angle() * std::numbers::pi / 180.0;
            // The second point lies 1000 units along the node's direction and goes through the
            // matrix too, so the new angle includes rotation and mirroring. At the origin with
            // angle 0, a quarter turn takes (1000, 0) to (0, 1000), and atan2 gives 90.
            double xy[4] = {node->X(), node->Y(), node->X() + 1000.0 * std::cos(a), node->Y() + 1000.0 * std::sin(a)};
            m.Transform(xy, 2);
            const double angle = std::atan2(xy[3] - xy[1], xy[2] - xy[0]) * 180.0 / std::numbers::pi;
            items->emplace_back(xy[0], xy[1], angle, r->GetLayer());
            ++added;
        }
    }
    return added;
}

// ---------------------------------------------------------------- guide lines and grid offset

void TQ5Symbol::SetGuideLines(const double* x, int32_t nx, const double* y, int32_t ny)
{
    FreeGuides();
    if (x && nx > 0) {
        Extra().VGuides = new double[static_cast<size_t>(nx)];
        std::copy(x, x + nx, CExtra().VGuides);
        Extra().NumVGuides = static_cast<uint32_t>(nx);
    }
    if (y && ny > 0) {
        Extra().HGuides = new double[static_cast<size_t>(ny)];
        std::copy(y, y + ny, CExtra().HGuides);
        Extra().NumHGuides = static_cast<uint32_t>(ny);
    }
}

// The arrays stay the symbol's own and are valid until the guides are set again.
void TQ5Symbol::GetGuideLines(const double*& x, int32_t& nx, const double*& y, int32_t& ny) const
{
    x = CExtra().VGuides;
    nx = static_cast<int32_t>(CExtra().NumVGuides);
    y = CExtra().HGuides;
    ny = static_cast<int32_t>(CExtra().NumHGuides);
}

void TQ5Symbol::OffsetGrid()
{
    // Acts only on exactly one selected node with a valid index. Coordinates lie in pairs, so node
    // 3 has its x at 6 and its y at 7.
    if (CExtra().NumSelectedNodes != 1 || !CExtra().Nodes || !CExtra().SelectedNodes || CExtra().SelectedNodes[0] >= CExtra().NumNodes)
        return;
    Extra().GridOffsetX = CExtra().Nodes[2 * CExtra().SelectedNodes[0]];
    Extra().GridOffsetY = CExtra().Nodes[2 * CExtra().SelectedNodes[0] + 1];
}

void TQ5Symbol::OffsetGrid(double x, double y)
{
    Extra().GridOffsetX = x;
    Extra().GridOffsetY = y;
}

void TQ5Symbol::ResetGridOffset()
{
    // Without extra data there is no offset to clear, so none is made for it.
    if (TQ5SymbolExtra* e = MadeExtra())
        e->GridOffsetX = e->GridOffsetY = 0;
}
