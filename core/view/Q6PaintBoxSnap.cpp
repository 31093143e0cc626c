// Snapping of the points the mouse gives the view: grid, guide lines, the
// snap nodes of objects near the pointer, the orthogonal constraint, and
// the alignment of a moved selection with the nodes of other objects.
#include "core/view/Q6PaintBox.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/objects/VorSnapItem.h"
#include "core/view/Q5Grid.h"
#include "core/view/VorInputHandler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double ScaleOf(const TQ6PaintBox* v)
{
    return v->ScaleFactor > 0 ? v->ScaleFactor : 1.0;
}

// The guide line nearest to `raw` among those within [raw - tol, raw + tol]
// widened to reach `o` (the grid-snapped value); the smaller on a tie.
bool SearchGuides(const TQ6GuideLines& guides, double raw, double tol, double& o)
{
    int n = 0;
    const double* v = guides.GuideLines(n);
    if (!v || n <= 0)
        return false;
    const double lo = std::min(o, raw - tol), hi = std::max(o, raw + tol);
    bool found = false;
    double best = 0, bestDistance = 0;
    for (int i = 0; i < n && v[i] <= hi; ++i) {
        if (v[i] < lo)
            continue;
        const double d = std::fabs(v[i] - raw);
        if (!found || d < bestDistance) {
            found = true;
            best = v[i];
            bestDistance = d;
        }
    }
    if (found)
        o = best;
    return found;
}

const TQ5Symbol* InstanceSymbol(const TQ5Layout* layout, const TVorObject* r)
{
    return static_cast<const TDpSymbol*>(r)->Symbol(layout);
}

// The snap candidates of one record: its own, an instance's through its
// symbol, a composite's through its members (instances among them too).
void CollectNodes(const TQ5Layout* layout, const TVorObject* r, std::vector<TVorSnapItem>& items)
{
    auto one = [&](const TVorObject* o) {
        if (o->Kind() == okSymbol) {
            if (const TQ5Symbol* s = InstanceSymbol(layout, o))
                s->GetSnapNodes(&items, static_cast<const TDpSymbol*>(o));
        } else {
            o->GetSnapNodes(items);
        }
    };
    one(r);
    if (r->IsGroupObject()) {
        const unsigned members = r->NumObjects();
        const TVorObject* p = r->NextObject();
        for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i, p = p->NextObject())
            one(p);
    }
}

// Where the nodes of a moved selection can meet others: the box of the
// moved nodes, so that a candidate whose square of half side `tol` misses it
// is passed over without comparing it with each moved node. The bounds use
// the same sums as `TVorSnapItem::NearBy`, so nothing it accepts is skipped.
struct TSnapReach {
    double xmin, ymin, xmax, ymax, tol;

    TSnapReach(const std::vector<TVorSnapItem>& moved, double dx, double dy, double e) : tol(e)
    {
        xmin = xmax = moved.front().x + dx;
        ymin = ymax = moved.front().y + dy;
        for (const TVorSnapItem& m : moved) {
            xmin = std::min(xmin, m.x + dx);
            xmax = std::max(xmax, m.x + dx);
            ymin = std::min(ymin, m.y + dy);
            ymax = std::max(ymax, m.y + dy);
        }
    }
    bool Reaches(const TVorSnapItem& u) const
    {
        return u.x - tol < xmax && u.x + tol > xmin && u.y - tol < ymax && u.y + tol > ymin;
    }
    // A box of nodes, grown by `slack` for the rounding of its placement.
    bool Reaches(double x1, double y1, double x2, double y2, double slack) const
    {
        return x1 - tol - slack < xmax && x2 + tol + slack > xmin && y1 - tol - slack < ymax &&
               y2 + tol + slack > ymin;
    }
};

// The box of the nodes a symbol's records give its instances (the wire ends
// and snap nodes `TQ5Symbol::GetSnapNodes` places), unplaced, by the first
// record of the data set an instance shows; remembered for one search, as
// many instances share a symbol.
class TSymbolNodeBoxes {
public:
    // False when the records give no node.
    bool Box(const TVorObject* first, double* box)
    {
        auto it = std::find_if(boxes_.begin(), boxes_.end(), [&](const Entry& b) { return b.first == first; });
        if (it == boxes_.end()) {
            Entry b{first, {}, false};
            for (const TVorObject* r = first; r; r = r->NextObject()) {
                double xy[4];
                int n = 0;
                if (r->Kind() == okWire) {
                    static_cast<const TDpWire*>(r)->EndNodes(xy[0], xy[1], xy[2], xy[3]);
                    n = 2;
                } else if (r->Kind() == okSnapNode) {
                    xy[0] = static_cast<const TDpSnapNode*>(r)->X();
                    xy[1] = static_cast<const TDpSnapNode*>(r)->Y();
                    n = 1;
                }
                for (int i = 0; i < n; ++i) {
                    if (!b.any) {
                        b.box[0] = b.box[2] = xy[2 * i];
                        b.box[1] = b.box[3] = xy[2 * i + 1];
                        b.any = true;
                    }
                    b.box[0] = std::min(b.box[0], xy[2 * i]);
                    b.box[1] = std::min(b.box[1], xy[2 * i + 1]);
                    b.box[2] = std::max(b.box[2], xy[2 * i]);
                    b.box[3] = std::max(b.box[3], xy[2 * i + 1]);
                }
            }
            boxes_.push_back(b);
            it = boxes_.end() - 1;
        }
        std::copy(it->box, it->box + 4, box);
        return it->any;
    }

private:
    struct Entry {
        const TVorObject* first;
        double box[4];
        bool any;
    };
    std::vector<Entry> boxes_;
};

// True when an instance may offer a node within reach: the box of its
// symbol's nodes, placed, meets the reach.
bool InstanceReaches(const TQ5Layout* layout, const TDpSymbol* instance, const TSnapReach& reach,
                     TSymbolNodeBoxes& boxes)
{
    const TQ5Symbol* child = instance->Symbol(layout);
    if (!child)
        return false;
    const auto* params = instance->NumParams() > 0 ? static_cast<const TDpParameter*>(instance->NextObject()) : nullptr;
    double box[4];
    if (!boxes.Box(child->GetFirstObject(params), box))
        return false;
    double xy[8] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
    const TVorMatrix m = instance->GetMatrix();
    m.Transform(xy, 4);
    double x1, y1, x2, y2;
    CornerBounds(xy, x1, y1, x2, y2);
    // Each node is placed on its own: its sums may round apart from the
    // corners' by a few units in the last place of their terms.
    const double far = std::max({std::fabs(box[0]), std::fabs(box[1]), std::fabs(box[2]), std::fabs(box[3])});
    const double slack = 1e-9 * (1 + std::fabs(m.dx) + std::fabs(m.dy) +
                                 (std::fabs(m.m11) + std::fabs(m.m12) + std::fabs(m.m21) + std::fabs(m.m22)) * far);
    return reach.Reaches(x1, y1, x2, y2, slack);
}

// The snap candidates of one record within reach: as `CollectNodes`, with
// instances whose nodes cannot reach passed over as a whole.
void CollectNodesInReach(const TQ5Layout* layout, const TVorObject* r, const TSnapReach& reach,
                         TSymbolNodeBoxes& boxes, std::vector<TVorSnapItem>& items)
{
    auto one = [&](const TVorObject* o) {
        if (o->Kind() == okSymbol) {
            const auto* instance = static_cast<const TDpSymbol*>(o);
            if (InstanceReaches(layout, instance, reach, boxes))
                InstanceSymbol(layout, o)->GetSnapNodes(&items, instance);
        } else {
            o->GetSnapNodes(items);
        }
    };
    one(r);
    if (r->IsGroupObject()) {
        const unsigned members = r->NumObjects();
        const TVorObject* p = r->NextObject();
        for (unsigned i = 0; i < members && p && p->HasFlag(ofMember); ++i, p = p->NextObject())
            one(p);
    }
}

} // namespace

void TQ6PaintBox::Snap(double x, double y, double& ox, double& oy)
{
    if (!Engine)
        return;
    SnapKind = 0;
    if (!Grid) {
        ox = x;
        oy = y;
    } else if (Grid->Snap(x, y, ox, oy)) {
        SnapKind += 1;
    }
    if (!Engine->SnapGuideLines)
        return;
    const double s = ScaleOf(this);
    if (SearchGuides(VGuides, x, 15 * s / XScale, ox))
        SnapKind += 2;
    if (SearchGuides(HGuides, y, 15 * s / YScale, oy))
        SnapKind += 4;
}

void TQ6PaintBox::SnapX(double x, double& ox) const
{
    if (Grid)
        Grid->SnapX(x, ox);
    else
        ox = x;
    SnapXGuide(x, ox);
}

void TQ6PaintBox::SnapY(double y, double& oy) const
{
    if (Grid)
        Grid->SnapY(y, oy);
    else
        oy = y;
    SnapYGuide(y, oy);
}

bool TQ6PaintBox::SnapXGuide(double x, double& ox) const
{
    if (!Engine || !Engine->SnapGuideLines)
        return false;
    return SearchGuides(VGuides, x, 15 * ScaleOf(this) / XScale, ox);
}

bool TQ6PaintBox::SnapYGuide(double y, double& oy) const
{
    if (!Engine || !Engine->SnapGuideLines)
        return false;
    return SearchGuides(HGuides, y, 15 * ScaleOf(this) / YScale, oy);
}

void TQ6PaintBox::SnapOrthogonal(double x0, double y0, double& x, double& y) const
{
    if (!Engine || !Engine->SnapOrtho)
        return;
    const double dx = std::fabs(x - x0), dy = std::fabs(y - y0);
    if (dx > 2 * dy) {
        y = y0;
    } else if (dy > 2 * dx) {
        x = x0;
    } else {
        const double d = std::max(dx, dy);
        x = x >= x0 ? x0 + d : x0 - d;
        y = y >= y0 ? y0 + d : y0 - d;
    }
}

bool TQ6PaintBox::Snap2Node(double x, double y, double& ox, double& oy)
{
    if (!Engine || !Engine->SnapObjects || !Layout)
        return false;
    TQ5Symbol* s = Layout->GetActiveSymbol();
    if (!s)
        return false;
    const int mode = Input() ? Input()->GetEditMode() : Engine->GetEditMode();
    if (mode == emZoom)
        return false;
    const double e = 30 * ScaleOf(this) / (XScale + YScale);
    std::vector<TVorSnapItem> items;
    // An instance offers the nodes of its symbol, placed.
    auto instanceNode = [&](const TVorObject* r) {
        const TQ5Symbol* child = InstanceSymbol(Layout, r);
        if (!child)
            return false;
        items.clear();
        child->GetSnapNodes(&items, static_cast<const TDpSymbol*>(r));
        for (const TVorSnapItem& n : items)
            if (std::fabs(n.x - x) < e && std::fabs(n.y - y) < e) {
                ox = n.x;
                oy = n.y;
                return true;
            }
        return false;
    };
    auto snapOne = [&](const TVorObject* r) {
        return r->Kind() == okSymbol ? instanceNode(r) : r->FindSnapNode(x, y, ox, oy, e);
    };
    for (TVorObject* r = s->FirstObjectInRangeEx(x - e, y - e, x + e, y + e); r;
         r = s->NextObjectInRangeEx(r, x - e, y - e, x + e, y + e)) {
        bool hit = r->FindSnapNode(x, y, ox, oy, e);
        if (!hit && r->Kind() == okSymbol)
            hit = instanceNode(r);
        if (!hit && r->IsGroupObject()) {
            const unsigned members = r->NumObjects();
            const TVorObject* p = r->NextObject();
            for (unsigned i = 0; i < members && p && p->HasFlag(ofMember) && !hit; ++i, p = p->NextObject())
                hit = snapOne(p);
        }
        if (hit) {
            SnapKind = 8;
            return true;
        }
    }
    return false;
}

bool TQ6PaintBox::Snap2Object(double& dx, double& dy, double& angle, double& sx, double& sy) const
{
    if (!Engine || !Engine->SnapObjects || !Layout)
        return false;
    TQ5Symbol* s = Layout->GetActiveSymbol();
    // Every selected node is compared with every node of every other object
    // on each move: a large selection would make dragging crawl.
    if (!s || s->NumSelected == 0 || s->NumSelected > 500)
        return false;
    std::vector<TVorSnapItem> moved;
    for (TVorObject* r = s->GetFirstSelectedObject(); r && moved.size() <= 100; r = s->GetNextSelectedObject(r))
        CollectNodes(Layout, r, moved);
    if (moved.empty())
        return false;
    const double e = 60 * ScaleOf(this) / (XScale + YScale);
    const bool sameLayer = !BlackSnapNodes;
    const bool shift = Input() && (Input()->MouseShift & ssShift) != 0;
    // Others are still searched in their order, so the first match stays
    // the one found by comparing every pair.
    const TSnapReach reach(moved, dx, dy, e);
    TSymbolNodeBoxes boxes;
    std::vector<TVorSnapItem> other;
    for (const TVorObject* r = s->GetFirstObject(nullptr); r; r = r->NextFullObject()) {
        if (r->IsSelected())
            continue;
        other.clear();
        CollectNodesInReach(Layout, r, reach, boxes, other);
        for (const TVorSnapItem& u : other) {
            if (!reach.Reaches(u))
                continue;
            for (const TVorSnapItem& m : moved) {
                if (!u.NearBy(&m, dx, dy, e, sameLayer))
                    continue;
                dx = u.x - m.x;
                dy = u.y - m.y;
                if (u.angle >= -180 && m.angle >= -180 && !shift)
                    angle = ((u.angle + 180) - m.angle) * M_PI / 180;
                sx = u.x;
                sy = u.y;
                return true;
            }
        }
    }
    return false;
}
