// Rounding the corners of many shapes and joining many wires: the same
// records as the plain record-by-record forms, kept here to compare with,
// on inputs made to trip a faster walk (stacked, touching and reversed
// wires, several wires ending at one point, near misses, mixed layers and
// kinds); and work that grows with the selection, not with its square.

#include "SymbolTestSupport.h"
#include "common/StorageAccess.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/VorObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using symtest::Snapshot;
using symtest::Take;

namespace {

// Coordinates that are whole multiples of um either coincide or lie 1000 apart, so on them a join
// tolerance of 50 joins only equal points.
constexpr double um = 1000.0;

// The distance is taken on each axis by itself, and the limit counts as near. With a tolerance of
// 50, (0, 0) meets (-50, -50) although they lie about 70.7 apart; with a tolerance of 0 only equal
// coordinates meet.
bool Near(double x1, double y1, double x2, double y2, double tol)
{
    return std::fabs(x1 - x2) <= tol && std::fabs(y1 - y2) <= tol;
}

// The new record takes over the flags of r, its selection mark among them, except ofFine, which
// stays as the new words have it. A caller must go on from the returned record, not from r, as the
// list has changed under it.
TVorObject* Replace(TQ5Symbol* s, TVorObject* r, std::vector<uint64_t> words)
{
    auto* n = reinterpret_cast<TVorObject*>(words.data());
    n->SetFlags(static_cast<uint8_t>((r->Flags() & ~ofFine) | (n->Flags() & ofFine)));
    return s->ReplaceObjEx(r, symtest::Built(n)).Record();
}

// Takes only the first n points, so a caller can leave the last ones of xy out. The word added
// behind the record stays zero, the same mark that ends a list of records.
std::vector<uint64_t> PolygonOf(const std::vector<double>& xy, unsigned n, int layer)
{
    std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
    reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, layer);
    return w;
}

// The cast needs a record already known to be a wire. Only a wire of zero width with three points
// or more can close; one of two points stays a wire even if its ends meet.
bool ClosedPlain(const TVorObject* r, double tol)
{
    const auto* wire = static_cast<const TDpWire*>(r);
    if (wire->GetWidth() != 0.0 || wire->GetNumPoints() < 3)
        return false;
    double x1, y1, x2, y2;
    wire->EndNodes(x1, y1, x2, y2);
    return Near(x1, y1, x2, y2, tol);
}

// The last point is left out because a polygon closes by itself. The wire (20, 0), (30, 0), (30,
// 10), (20, 0), in um, gives a polygon of three points.
TVorObject* ClosePlain(TQ5Symbol* s, TVorObject* r)
{
    const std::vector<double> xy = vorwire::PointsOf(static_cast<const TDpWire*>(r));
    return Replace(s, r, PolygonOf(xy, static_cast<unsigned>(xy.size() / 2 - 1), r->GetLayer()));
}

// The plain join: each selected wire looks at every selected record behind
// it for a wire with a meeting end, and every join changes the list where
// it lies.
void PlainConnect(TQ5Symbol* s, double tol)
{
    // After a join w stays on the joined wire and searches again, since its new ends may meet
    // wires passed over before. This ends because each join deletes one record.
    TVorObject* w = s->GetFirstSelectedObject();
    while (w) {
        if (w->Kind() != okWire) {
            w = w->NextSelectedObject();
            continue;
        }
        // A wire that is closed from the start becomes a polygon before it looks for partners. A
        // closed wire further back is not tested as v, so an earlier wire may still take it in.
        if (ClosedPlain(w, tol)) {
            w = ClosePlain(s, w)->NextSelectedObject();
            continue;
        }
        double wsx, wsy, wex, wey;
        static_cast<const TDpWire*>(w)->EndNodes(wsx, wsy, wex, wey);
        bool joined = false;
        // The first meeting wire in list order wins, not the nearest one, and neither its layer
        // nor its width is looked at. This choice fixes the result wherever several wires end at
        // one point.
        for (TVorObject* v = w->NextSelectedObject(); v; v = v->NextSelectedObject()) {
            if (v->Kind() != okWire)
                continue;
            double vsx, vsy, vex, vey;
            static_cast<const TDpWire*>(v)->EndNodes(vsx, vsy, vex, vey);
            // Several pairs of ends may meet at once, and the order of these tests decides which
            // counts. Two equal stacked wires meet at both their starts and their ends and get 1.
            int how = Near(wsx, wsy, vsx, vsy, tol)   ? 1
                      : Near(wsx, wsy, vex, vey, tol) ? 2
                      : Near(wex, wey, vsx, vsy, tol) ? 3
                      : Near(wex, wey, vex, vey, tol) ? 4
                                                      : 0;
            if (!how)
                continue;
            const std::vector<double> pw = vorwire::PointsOf(static_cast<const TDpWire*>(w));
            std::vector<double> pv = vorwire::PointsOf(static_cast<const TDpWire*>(v));
            // When two starts or two ends meet, v runs the wrong way for the joined wire, so its
            // points are turned round, each x staying with its y.
            if (how == 1 || how == 4)
                for (size_t i = 0, j = pv.size() - 2; i < j; i += 2, j -= 2) {
                    std::swap(pv[i], pv[j]);
                    std::swap(pv[i + 1], pv[j + 1]);
                }
            std::vector<double> all;
            // The meeting point is kept once, from whichever piece comes second. In cases 1 and 2
            // v goes in front and loses its last point; in 3 and 4 w goes in front and loses its
            // own. Joining (0, 0), (1000, 0) with (1049, 30), (2000, 0) therefore gives (0, 0),
            // (1049, 30), (2000, 0).
            if (how <= 2) {
                all.assign(pv.begin(), pv.end() - 2);
                all.insert(all.end(), pw.begin(), pw.end());
            } else {
                all.assign(pw.begin(), pw.end() - 2);
                all.insert(all.end(), pv.begin(), pv.end());
            }
            // Width, style and layer all come from w, the earlier wire; those of v are lost.
            const auto* wire = static_cast<const TDpWire*>(w);
            const unsigned n = static_cast<unsigned>(all.size() / 2);
            std::vector<uint64_t> words(TDpWire::MaxRecordLength(n) + 1, 0);
            reinterpret_cast<TDpWire*>(words.data())->Assign(all.data(), n, wire->GetWidth(), wire->GetStyle(),
                                                             w->GetLayer());
            // The place of w is kept as an offset because deleting changes the list and may leave
            // pointers into it stale. The offset still holds since v lies behind w. All that is
            // needed from both wires has been copied by now.
            const uint64_t at = s->Records().Offset(w);
            s->DeleteObj(v);
            w = Replace(s, vortest::TStorageAccess::At(s, at), std::move(words));
            joined = true;
            break;
        }
        if (!joined)
            w = w->NextSelectedObject();
        else if (ClosedPlain(w, tol))
            w = ClosePlain(s, w)->NextSelectedObject();
    }
    // Records were deleted and replaced one by one, so the selection is evaluated afresh before
    // NumSelected is compared.
    s->EvaluateSelection();
}

// The plain rounding: each selected shape becomes its polygon where it
// lies, then is rounded where it lies.
void PlainRound(TQ5Symbol* s, bool chamfer)
{
    for (TVorObject* r = s->GetFirstSelectedObject(); r; r = r->NextSelectedObject()) {
        // Both this range and the test below lean on the order of the kinds: okRect up to okWire
        // are rounded, and those before okPoly are first turned into polygons.
        if (r->Kind() < okRect || r->Kind() > okWire)
            continue;
        if (r->Kind() < okPoly)
            if (const TVorObject* polygon = r->Polygon()) {
                // The copy takes one word more than the record's length, the same room behind the
                // record that PolygonOf leaves. A shape without a polygon skips this and is
                // rounded as it is.
                std::vector<uint64_t> copy(polygon->Words(), polygon->Words() + polygon->Length() + 1);
                r = Replace(s, r, std::move(copy));
            }
        // Rounding may put another record in place of r, so the walk goes on from the one
        // returned.
        r = s->RoundNodes(r, true, chamfer);
    }
    s->EvaluateSelection();
    s->FillNodes();
}

struct Sheet : symtest::LayeredLayout {
    // xy holds x and y in turn, so its size must be even. The style is 0 throughout.
    void Wire(std::vector<double> xy, double width = 0, int layer = 1, bool selected = true)
    {
        TVorObject* r = s->AddWire(xy.data(), static_cast<uint32_t>(xy.size() / 2), width, 0, layer).Record();
        if (selected)
            r->Select();
    }
    // Call this after building and before the work under test: emptying the undo list keeps a
    // later Undo from reaching back into the building of the sheet.
    void Settle()
    {
        s->EvaluateSelection();
        s->UndoList->Clear();
    }
};

using TBuild = std::function<void(Sheet&)>;

// The records without their selection marks.
Snapshot Unselected(Snapshot snap)
{
    // The low 32 bits of a record's first word are its length in words, which leads to the next
    // record; a zero word ends the walk. The selection mark sits in the top byte of that same
    // word.
    for (size_t at = 0; at < snap.words.size() && snap.words[at] != 0; at += snap.words[at] & 0xFFFFFFFFu)
        snap.words[at] &= ~(uint64_t{ofSelected} << 56);
    return snap;
}

// Builds the sheet twice, runs the plain form on one and the command on the
// other: the same records, and undo gives both back as they were.
void ExpectSameAsPlain(const TBuild& build, const std::function<void(TQ5Symbol*)>& plain,
                       const std::function<void(TQ5Symbol*)>& command)
{
    // Both forms change the records in place, so each needs a sheet of its own. The build must
    // give the same records on each call, or the comparison means nothing.
    Sheet a, b;
    build(a);
    build(b);
    a.Settle();
    b.Settle();
    const Snapshot before = Take(b.s);
    // Opening one operation gathers all the joins or roundings that follow, so the single Undo
    // below takes them back together.
    a.s->UndoList->NewOperation();
    plain(a.s);
    b.s->UndoList->NewOperation();
    command(b.s);
    EXPECT_EQ(Take(b.s), Take(a.s));
    EXPECT_EQ(b.s->NumSelected, a.s->NumSelected);
    // Undo gives the records back; a selected record the command left alone
    // comes back deselected, by either form.
    a.layout.Undo();
    b.layout.Undo();
    EXPECT_EQ(Take(b.s), Take(a.s));
    EXPECT_EQ(Unselected(Take(b.s)), Unselected(before));
}

} // namespace

TEST(ReshapeWork, JoiningWiresGivesThePlainJoinsOnInputsMadeToTripIt)
{
    TQ5Engine engine;
    struct Case {
        const char* name;
        double tolerance;
        TBuild build;
    };
    const std::vector<Case> cases = {
        {"chain in order", 50, [](Sheet& t) {
             // Every join here is an end meeting a start, case 3, and the six links become one
             // wire.
             for (int i = 0; i < 6; ++i)
                 t.Wire({i * um, 0, (i + 1) * um, 0});
         }},
        {"chain backwards and reversed", 50, [](Sheet& t) {
             // The links alternate in direction, so the growing wire meets its next partner by
             // cases 1 and 2 in turn: 5 to 6 meets 5 to 4 start to start, then the start at 4
             // meets the end of 3 to 4.
             for (int i = 6; i > 0; --i)
                 t.Wire(i % 2 ? std::vector<double>{i * um, 0, (i - 1) * um, 0}
                              : std::vector<double>{(i - 1) * um, 0, i * um, 0});
         }},
        {"stacked wires", 50, [](Sheet& t) {
             // Two of these join into five points that begin and end at (10 um, 5 um), so they
             // close into a polygon. The next two do the same and the fifth is left without a
             // partner.
             for (int i = 0; i < 5; ++i)
                 t.Wire({0, 0, 10 * um, 0, 10 * um, 5 * um});
         }},
        {"several wires ending at one point", 50, [](Sheet& t) {
             // Once two of these join, the common point lies inside the wire and is no longer an
             // end. The wires thus pair off in list order and the seventh stays alone.
             for (int i = 0; i < 7; ++i)
                 t.Wire({0, 0, std::cos(i) * 10 * um, std::sin(i) * 10 * um});
         }},
        {"touching within the tolerance, and just beyond it", 50, [](Sheet& t) {
             // Gaps of 49 and 30 join, one of 51 does not, and one of exactly 50 does. The last
             // wire meets the first at a corner of the tolerance, 50 off on both axes.
             t.Wire({0, 0, 1000, 0});
             t.Wire({1049, 30, 2000, 0});
             t.Wire({2051, 0, 3000, 0});
             t.Wire({3000, 50, 3000, 1000});
             t.Wire({-50, -50, -1000, 0});
         }},
        {"ends on the borders of cells", 100, [](Sheet& t) {
             // The gaps are exactly 100 on at least one axis. Both ends of the third wire are near
             // (400, 400) and both ends of the fourth near (-100, -100), so the order of the tests
             // picks the end that joins.
             t.Wire({-100, -100, 99.5, 0});
             t.Wire({199.5, 100, 400, 400});
             t.Wire({500, 500, 400.5, 300});
             t.Wire({-200, -200, -100.5, -100});
         }},
        {"closing a triangle and a square, wires of width closing never", 50, [](Sheet& t) {
             // The first three wires come back to (10 um, 0) after two joins and close. The fourth
             // is closed before any join. The pair of width 100 joins into a wire whose ends meet,
             // yet it stays a wire.
             t.Wire({0, 0, 10 * um, 0});
             t.Wire({10 * um, 10 * um, 0, 0});
             t.Wire({10 * um, 0, 10 * um, 10 * um});
             t.Wire({20 * um, 0, 30 * um, 0, 30 * um, 10 * um, 20 * um, 0});
             t.Wire({40 * um, 0, 50 * um, 0}, 100);
             t.Wire({50 * um, 0, 40 * um, 0}, 100);
         }},
        {"mixed layers, widths, kinds and unselected wires", 50, [](Sheet& t) {
             // The selected wires all join into one, which keeps width 20 and layer 1 of the first
             // although the others differ. The polygon, the rectangle and the unselected wire lie
             // between them and must be passed over.
             t.Wire({0, 0, 1 * um, 0}, 20, 1);
             const double box[] = {0, 0, 1 * um, 0, 1 * um, 1 * um};
             t.s->AddPoly(box, 3, 2).Record()->Select();
             t.Wire({1 * um, 0, 2 * um, 0}, 40, 2);
             t.Wire({2 * um, 0, 3 * um, 0}, 0, 3, false);
             t.Wire({3 * um, 0, 2 * um, 0}, 0, 3);
             t.s->AddRectangle(0, 0, 5, 5, 1).Record()->Select();
             t.Wire({0, 0, 0, 1 * um}, 0, 1);
         }},
        {"zero tolerance and fine coordinates", 0, [](Sheet& t) {
             // The first two wires share (1 um, 0.25) exactly and join; the third starts 0.001 off
             // and must stay apart.
             t.Wire({0.001, 0, 1 * um, 0.25});
             t.Wire({1 * um, 0.25, 2 * um, 0});
             t.Wire({2 * um, 0.001, 3 * um, 0});
         }},
        {"random short wires on a small grid", 0, [](Sheet& t) {
             // The generator is seeded inside the build, so both sheets get the same wires. Two to
             // four points on a grid of five by five make shared ends, closed wires and repeated
             // points likely, and every fifth wire is left unselected.
             std::mt19937 random(7);
             std::uniform_int_distribution<int> at(0, 4);
             for (int i = 0; i < 60; ++i) {
                 std::vector<double> xy;
                 for (int k = 0; k < 2 + i % 3; ++k) {
                     xy.push_back(at(random) * um);
                     xy.push_back(at(random) * um);
                 }
                 t.Wire(xy, 0, 1 + i % 3, i % 5 != 0);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double tol = c.tolerance;
        ExpectSameAsPlain(
            c.build, [tol](TQ5Symbol* s) { PlainConnect(s, tol); },
            [tol](TQ5Symbol* s) { s->ConnectSelectedWires(tol); });
    }
}

TEST(ReshapeWork, RoundingGivesThePlainRecords)
{
    TQ5Engine engine;
    engine.RoundingRadius = 1 * um;
    engine.CircleNumSegments = 72;
    engine.RingNumSegments = 36;
    const TBuild build = [](Sheet& t) {
        for (int i = 0; i < 4; ++i) {
            const double x = i * 20 * um;
            t.s->AddRectangle(x, 0, x + 10 * um, 10 * um, 1).Record()->Select();
            // Corners too small for the radius stay sharp.
            t.s->AddRectangle(x, 20 * um, x + 1.5 * um, 21.5 * um, 2).Record()->Select();
            // The last point repeats the first, so the corner there is given twice.
            const double closed[] = {x, 40 * um, x + 10 * um, 40 * um, x + 5 * um, 50 * um, x, 40 * um};
            t.s->AddPoly(closed, 4, 1).Record()->Select();
            t.s->AddBox(x, 60 * um, 8 * um, 4 * um, 30, 1).Record()->Select();
            // The third wire is left unselected, to show that both forms pass over it.
            t.Wire({x, 80 * um, x + 10 * um, 80 * um, x + 10 * um, 90 * um}, 200, 3, i != 2);
            t.s->AddCircle(x, 100 * um, 2 * um, 1).Record()->Select();
        }
    };
    for (bool chamfer : {false, true}) {
        SCOPED_TRACE(chamfer ? "chamfer" : "round");
        ExpectSameAsPlain(
            build, [chamfer](TQ5Symbol* s) { PlainRound(s, chamfer); },
            [chamfer](TQ5Symbol* s) { s->RoundNodes(chamfer); });
    }
}

// The work counted on n and on 4n records: the words the list moves, the
// records the walks over the selection step over and the wire ends looked
// at. Four times the records may cost a little over four times the work;
// the plain forms cost sixteen times.
TEST(ReshapeWork, ManyShapesCostWorkInProportion)
{
    TQ5Engine engine;
    engine.RoundingRadius = 1 * um;
    engine.CircleNumSegments = 72;
    // The counters are shared by all sheets, so they are set to zero only after the sheet is built
    // and settled; what run does is all that is counted.
    const auto work = [](const std::function<void(Sheet&, int)>& build, const std::function<void(TQ5Symbol*)>& run,
                         int n) {
        Sheet t;
        build(t, n);
        t.Settle();
        ListWordsMoved = 0;
        SelectionWalkRecords = 0;
        WireEndTests = 0;
        run(t.s);
        return static_cast<double>(ListWordsMoved + SelectionWalkRecords + WireEndTests);
    };
    const auto boxes = [](Sheet& t, int n) {
        for (int i = 0; i < n; ++i)
            t.s->AddRectangle(i * 20 * um, 0, i * 20 * um + 10 * um, 10 * um, 1).Record()->Select();
    };
    // A chain whose next link lies at the end of the list, and wires that
    // all start at one point.
    const auto chain = [](Sheet& t, int n) {
        for (int i = 0; i < n; ++i) {
            // Links are taken from both ends of the chain in turn. For n = 6 the list holds links
            // 0, 5, 1, 4, 2, 3.
            const int k = i % 2 ? n - 1 - i / 2 : i / 2;
            t.Wire({k * um, 0, (k + 1) * um, 0});
        }
    };
    const auto star = [](Sheet& t, int n) {
        for (int i = 0; i < n; ++i)
            t.Wire({0, 0, (i + 1) * um, (i % 7) * um});
    };
    // Gaps of 9 um mean that nothing joins, so the plain form walks from each wire to the end of
    // the list: 44850 pairs for 300 wires and 719400 for 1200.
    const auto apart = [](Sheet& t, int n) {
        for (int i = 0; i < n; ++i)
            t.Wire({i * 10 * um, 0, i * 10 * um + 1 * um, 0});
    };
    struct Case {
        const char* name;
        std::function<void(Sheet&, int)> build;
        std::function<void(TQ5Symbol*)> command, plain;
    };
    const std::vector<Case> cases = {
        {"round corners of boxes", boxes, [](TQ5Symbol* s) { s->RoundNodes(false); },
         [](TQ5Symbol* s) { PlainRound(s, false); }},
        {"join a chain", chain, [](TQ5Symbol* s) { s->ConnectSelectedWires(50); },
         [](TQ5Symbol* s) { PlainConnect(s, 50); }},
        {"join wires at one point", star, [](TQ5Symbol* s) { s->ConnectSelectedWires(50); },
         [](TQ5Symbol* s) { PlainConnect(s, 50); }},
        {"wires apart", apart, [](TQ5Symbol* s) { s->ConnectSelectedWires(50); },
         [](TQ5Symbol* s) { PlainConnect(s, 50); }},
    };
    const int n = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Growth in proportion gives a factor of about 4 here; the limit of 5 leaves some room for
        // fixed costs and still fails a square, which gives about 16.
        const double small = work(c.build, c.command, n), large = work(c.build, c.command, 4 * n);
        EXPECT_LT(large, 5 * small) << small << " " << large;
        // The count sees the plain forms' square.
        const double plainSmall = work(c.build, c.plain, n), plainLarge = work(c.build, c.plain, 4 * n);
        // A factor of 10 lies between 4 and 16, so this fails if the counters stop seeing the
        // walks, in which case the limit above would prove nothing.
        EXPECT_GT(plainLarge, 10 * plainSmall) << plainSmall << " " << plainLarge;
    }
}
