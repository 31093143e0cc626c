// Gerber files read through the layout's load: small files made here for
// each command and aperture shape, the sample files of other tools, and
// pictures of what we read beside gerbv's pictures of the same files.
#include "core/document/SaveTestSupport.h"

#include "common/PeerLocale.h"
#include "components/BoxTestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtDialogEntries.h"

#include "core/document/FlattenWalk.h"
#include "core/formats/exchange/OpenGBR.h"
#include "core/formats/stream/FormatHost.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <numbers>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace vortest;

namespace {

// One object as the tests compare it: kind and values (rectangle corners,
// polygon and wire points, circle centre and radius, ring centre, mid
// radius and width, instance translation).
struct TObj {
    // One of the ok... constants returned by Kind(); it decides what v holds and which of the
    // other fields are filled.
    int kind = 0;
    std::vector<double> v;
    // Set for wires and rings only; it stays 0 for the other kinds, so comparing it does no harm
    // there.
    double width = 0;
    int nodes = 0;
    // The index of the symbol that an instance places, to be compared with TQ5Symbol::Index; 0 for
    // anything that is not an instance.
    int index = 0;
};

// Copies a symbol's record list into plain values, in list order. A null symbol gives an empty
// result, so callers can pass what FindSymbol returns without a check; the price is that a missing
// symbol and an empty one look the same.
std::vector<TObj> Objects(const TQ5Symbol* s)
{
    std::vector<TObj> out;
    // The list ends either at a null pointer or at a record of length 0, so both have to be tested
    // before a record is read.
    for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r && r->Length(); r = r->NextObject()) {
        TObj o;
        o.kind = r->Kind();
        switch (r->Kind()) {
        case okRect:
            o.v.resize(4);
            static_cast<const TDpRect*>(r)->GetData(o.v.data());
            break;
        case okPoly: {
            const auto* p = static_cast<const TDpPoly*>(r);
            // Each point takes two doubles, x then y. The buffer must have its full size before
            // GetData writes through the raw pointer.
            o.v.resize(2 * p->GetNumPoints());
            p->GetData(o.v.data(), p->GetNumPoints());
            break;
        }
        case okWire: {
            const auto* w = static_cast<const TDpWire*>(r);
            o.v.resize(2 * w->GetNumPoints());
            w->GetData(o.v.data(), w->GetNumPoints());
            o.width = w->GetWidth();
            break;
        }
        case okCircle:
            o.v.resize(3);
            static_cast<const TDpCircle*>(r)->GetData(o.v.data());
            break;
        case okRing: {
            const auto* g = static_cast<const TDpRing*>(r);
            double d[6];
            g->GetData(d);
            // The first two values are the centre and the next two a point on the mid circle, so
            // their distance is the mid radius. For a 1.0 mm disc with a 0.5 mm hole it is (500000
            // + 250000) / 2 = 375000, with a width of 250000.
            o.v = {d[0], d[1], std::hypot(d[2] - d[0], d[3] - d[1])};
            o.width = g->GetWidth();
            o.nodes = g->GetNumNodes();
            break;
        }
        case okSymbol: {
            const auto* i = reinterpret_cast<const TDpSymbol*>(r);
            o.index = i->GetIndex();
            const TVorMatrix m = i->GetMatrix();
            // Only the translation is kept. A turned or mirrored instance compares equal to a
            // plain one at the same place.
            o.v = {m.dx, m.dy};
            break;
        }
        // Other kinds are still added, with their kind alone, so counts and lists of kinds stay
        // complete.
        default: break;
        }
        out.push_back(o);
    }
    return out;
}

// Everything one load leaves behind. The members exist before the file is read, so boxes catches
// the messages shown during the load. Use a fresh object for each file, as both the layout and the
// collected texts would otherwise carry over.
struct TLoaded {
    TQ5Layout layout;
    TReport boxes;
    bool read = false;
    std::vector<TObj> main;
};

// Writes the text to a ".gbr" file, with the end command unless it holds
// one, and loads it.
void LoadText(TLoaded& l, const std::string& text)
{
    TempDir dir;
    const fs::path file = dir / "in.gbr";
    // The search covers the whole text, so a case with M02 in its middle gets no second one. The
    // end command matters because its absence produces a message of its own and marks the layout
    // incomplete, which would disturb cases about something else.
    const bool ends = text.find("M02") != std::string::npos || text.find("M00") != std::string::npos;
    WriteFile(file, ends ? text : text + "M02*\n");
    l.read = l.layout.LoadFile(file.string(), 0);
    l.main = Objects(l.layout.FindSymbol(-1));
}

// Common header: absolute coordinates with two integer and four decimal digits, in millimetres.
// One coordinate unit is therefore 0.0001 mm or 100 nm, so X1000 is 0.1 mm and is expected as
// 100000. Aperture sizes are decimal numbers in millimetres and do not use this scale.
const std::string kMM = "%FSLAX24Y24*%\n%MOMM*%\n";

} // namespace

// Runs a table of small files and compares the kinds of all objects read, in order, but the values
// of the first object only. A case about a later object can thus prove its presence, not its
// place. New cases get their end command from LoadText.
TEST(GerberReader, CommandsAndState)
{
    struct TCase {
        const char* name;
        std::string text;
        std::vector<int> kinds;
        std::vector<double> first; // values of the first object, when given
    };
    // How the first values arise: with five decimals X123456 is 1.23456 mm, so 1234560 nm. With
    // trailing zeros omitted X12 is filled up on the right to 1200000, which is 12 mm. In the case
    // where G70 follows MOMM, X10000 with four decimals is one inch, 25400000 nm, and the diameter
    // of 1 inch gives a radius of 12700000.
    const std::vector<TCase> cases = {
        {"leading zeros omitted", "%FSLAX25Y25*%%MOMM*%%ADD10C,1*%D10*X123456Y0D03*", {okCircle}, {1234560, 0, 500000}},
        {"trailing zeros omitted", "%FSTAX25Y25*%%MOMM*%%ADD10C,1*%D10*X12Y0D03*", {okCircle}, {12000000, 0, 500000}},
        {"last unit wins", "%FSLAX24Y24*%%MOMM*%G70*%ADD10C,1*%D10*X10000Y0D03*", {okCircle},
         {25400000, 0, 12700000}},
        {"inch by default", "%FSLAX24Y24*%%ADD10C,0.1*%D10*X5000Y0D03*", {okCircle}, {12700000, 0, 1270000}},
        {"definition is no operation", kMM + "%ADD10C,0.1*%X0Y0*", {}, {}},
        {"operations are modal", kMM + "%ADD10C,0.1*%D10*X5000Y5000D02*D01X0Y0*X100Y100*",
         {okWire, okWire}, {500000, 500000, 0, 0}},
        {"a block of only D03 flashes at the current point", kMM + "%ADD10C,0.1*%D10*X1000Y2000D02*D03*",
         {okCircle}, {100000, 200000, 50000}},
        {"comments change nothing", kMM + "%ADD10C,0.1*%D10*G04 X100Y100D03*G56 X1D03*X0Y0D02*G04*", {}, {}},
        {"region triangle", kMM + "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*G37*", {okPoly},
         {0, 0, 100000, 0, 100000, 100000}},
        {"region closed by its last draw", kMM + "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y0D01*G37*", {okPoly},
         {0, 0, 100000, 0, 100000, 100000}},
        {"region of one draw", kMM + "G36*X0Y0D02*X1000Y0D01*G37*", {}, {}},
        {"D02 closes a contour", kMM + "G36*X0Y0D02*X1000Y0D01*X0Y1000D01*X5000Y0D02*X6000Y0D01*X5000Y1000D01*G37*",
         {okPoly, okPoly}, {0, 0, 100000, 0, 0, 100000}},
        {"nothing after M02", kMM + "%ADD10C,0.1*%D10*X0Y0D03*M02*X100Y0D03*", {okCircle}, {0, 0, 50000}},
        {"0xFF is a byte", kMM + "%ADD10C,0.1*%D10*G04 \xff*\xff\xff*X0Y0D03*", {okCircle}, {0, 0, 50000}},
        {"object transformations are no coordinates", kMM + "%ADD10C,0.1*%D10*%LMXY*%%LR45*%%LS0.5*%", {}, {}},
        {"G54 selects the aperture", kMM + "%ADD10C,0.1*%%ADD11C,0.2*%G54D11*X0Y0D03*", {okCircle}, {0, 0, 100000}},
        {"incremental", kMM + "%ADD10C,0.1*%D10*G91*X1000Y0D03*X1000Y0D03*", {okCircle, okCircle},
         {100000, 0, 50000}},
        {"decimal point ends the number", kMM + "%ADD10C,0.1*%D10*X1000Y0D03*X2000.5Y7000D03*", {okCircle, okCircle},
         {100000, 0, 50000}},
        {"draws in modes 6 and 7 only move", kMM + "%ADD10C,0.1*%D10*G06*X0Y0D02*X1000Y0D01*G01*Y1000D01*", {okWire},
         {100000, 0, 100000, 100000}},
        {"digit run beyond 32 bits spoils its block", kMM + "%ADD10C,0.1*%D10*X99999999999Y0D03*X1000Y0D03*",
         {okCircle}, {100000, 0, 50000}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, c.text);
        ASSERT_TRUE(l.read);
        std::vector<int> kinds;
        for (const TObj& o : l.main)
            kinds.push_back(o.kind);
        EXPECT_EQ(kinds, c.kinds);
        // The comparison of kinds does not end the test when it fails, so an empty list must be
        // ruled out before its first element is used.
        if (!c.first.empty() && !l.main.empty()) {
            const std::vector<double>& v = l.main[0].v;
            ASSERT_GE(v.size(), c.first.size());
            for (size_t i = 0; i < c.first.size(); ++i)
                EXPECT_NEAR(v[i], c.first[i], 0.5) << i;
        }
    }
}

TEST(GerberReader, LayerAndLongBlock)
{
    // The first D03 flashes at the origin and leaves the flash operation in force, which is why
    // the long block draws without a D code of its own. It has 7 characters and 1995 spaces before
    // its second Y. Were that Y5000 read, the second circle would lie at y = 500000 instead of 0.
    TLoaded l;
    // The kept part of the long block ends inside its spaces: the Y that
    // follows them is cut off.
    LoadText(l, kMM + "%ADD10C,0.1*%D10*D03*X1000Y0" + std::string(1995, ' ') + "Y5000*");
    ASSERT_TRUE(l.read);
    ASSERT_EQ(l.main.size(), 2u);
    EXPECT_EQ(l.main[1].v[0], 100000);
    EXPECT_EQ(l.main[1].v[1], 0);
    const TQ5Layer* layer = l.layout.GetLayer(u"Layer 0");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->LayerNumber, 0);
    // Records refer to their layer by Id, not by LayerNumber, so the two must not be swapped here.
    EXPECT_EQ(l.layout.FindSymbol(-1)->GetObjectList()->GetLayer(), layer->Id);
    EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
}

// The arcs are approximated by chords of 5 degrees: a full circle has 360 / 5 + 1 = 73 points, its
// start repeated at the end, and a quarter has 90 / 5 + 1 = 19. All the tabled arcs are centred on
// the origin, so the distance of a point from the origin is its radius.
TEST(GerberReader, Arcs)
{
    struct TCase {
        const char* name;
        std::string text;
        size_t points; // of the one wire
        double radius; // of every point about (0, 0)
    };
    const std::vector<TCase> cases = {
        // A multi-quadrant arc back to its start is a full circle.
        {"full circle", kMM + "%ADD10C,0.1*%D10*X1000Y0D02*G75*G03X1000Y0I-1000J0D01*", 73, 100000},
        {"full circle clockwise", kMM + "%ADD10C,0.1*%D10*X1000Y0D02*G75*G02X1000Y0I-1000J0D01*", 73, 100000},
        {"quarter", kMM + "%ADD10C,0.1*%D10*X1000Y0D02*G75*G03X0Y1000I-1000J0D01*", 19, 100000},
        {"quarter clockwise", kMM + "%ADD10C,0.1*%D10*X0Y1000D02*G75*G02X1000Y0I0J-1000D01*", 19, 100000},
        {"single quadrant", kMM + "%ADD10C,0.1*%D10*X1000Y0D02*G74*G03X0Y1000I1000J0D01*", 19, 100000},
        {"single quadrant clockwise", kMM + "%ADD10C,0.1*%D10*X0Y1000D02*G74*G02X1000Y0I0J1000D01*", 19, 100000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, c.text);
        ASSERT_EQ(l.main.size(), 1u);
        const TObj& w = l.main[0];
        EXPECT_EQ(w.kind, okWire);
        EXPECT_EQ(w.width, 100000);
        // Fatal, because the loop below takes the values in pairs and a wrong number of points
        // would make its per-point messages meaningless.
        ASSERT_EQ(w.v.size(), 2 * c.points);
        for (size_t i = 0; i < w.v.size(); i += 2)
            EXPECT_NEAR(std::hypot(w.v[i], w.v[i + 1]), c.radius, 1.0) << i / 2;
    }
    {
        // Single-quadrant offsets are unsigned: a negative one skips the arc.
        TLoaded l;
        // The skipped arc still moves the current point to its end. The straight draw that follows
        // therefore starts at (0, 100000), not at the arc's start (100000, 0).
        LoadText(l, kMM + "%ADD10C,0.1*%D10*X1000Y0D02*G74*G03X0Y1000I-1000J0D01*G01*X0Y0D01*");
        ASSERT_EQ(l.main.size(), 1u);
        EXPECT_EQ(l.main[0].v, (std::vector<double>{0, 100000, 0, 0}));
    }
    {
        // An arc without offsets is a straight edge.
        TLoaded l;
        LoadText(l, kMM + "G36*X0Y0D02*G03*X1000Y0D01*X0Y1000D01*G37*");
        ASSERT_EQ(l.main.size(), 1u);
        EXPECT_EQ(l.main[0].v, (std::vector<double>{0, 0, 100000, 0, 0, 100000}));
    }
    {
        // A region edge along an arc.
        TLoaded l;
        LoadText(l, kMM + "G36*X0Y0D02*X1000Y0D01*G75*G03X0Y1000I-1000J0D01*G37*");
        ASSERT_EQ(l.main.size(), 1u);
        EXPECT_EQ(l.main[0].kind, okPoly);
        // The region's start at the origin is one point and the quarter arc adds 19. The arc's
        // first point is the end of the straight edge before it and is stored once, which makes
        // 20.
        EXPECT_EQ(l.main[0].v.size(), 2u * 20);
    }
}

// What stands between an SR command and its end goes into a symbol of its own, SR1, SR2 and so on,
// and the main symbol receives one instance for each copy. The test checks the symbols' contents
// and the instances separately.
TEST(GerberReader, StepAndRepeat)
{
    TLoaded l;
    // The first repeat has 3 by 2 copies at steps of 5 and 2 inches. The empty SR closes it, so
    // the next flash goes straight into the main symbol. The second repeat is left open and has to
    // be finished by the end of the file.
    LoadText(l, "%FSLAX24Y24*%%MOIN*%%SRX3Y2I5.0J2*%%ADD10C,0.1*%D10*X0Y0D03*%SR*%X1000Y0D03*"
                "%SRX0Y1I0J0.5*%X0Y0D03*");
    ASSERT_TRUE(l.read);
    const TQ5Symbol* sr1 = l.layout.FindSymbol("SR1");
    const TQ5Symbol* sr2 = l.layout.FindSymbol("SR2");
    ASSERT_NE(sr1, nullptr);
    ASSERT_NE(sr2, nullptr);
    EXPECT_EQ(Objects(sr1).size(), 1u);
    EXPECT_EQ(Objects(sr2).size(), 1u);
    std::vector<std::vector<double>> placed;
    int circles = 0;
    for (const TObj& o : l.main) {
        // The index tells the copies of SR1 from the single instance of SR2, which lies at the
        // origin as well.
        if (o.kind == okSymbol && o.index == sr1->Index)
            placed.push_back(o.v);
        circles += o.kind == okCircle;
    }
    // I5.0 in inches is 127 mm; a count of 0 counts as 1.
    const std::vector<std::vector<double>> expected = {{0, 0},         {127000000, 0},        {254000000, 0},
                                                       {0, 50800000},  {127000000, 50800000}, {254000000, 50800000}};
    // The order is part of the check: x runs fastest, then y. The 2 inch step in y is 50.8 mm or
    // 50800000 nm.
    EXPECT_EQ(placed, expected);
    EXPECT_EQ(circles, 1);
    // Six instances of SR1, one of SR2 and the circle between the two repeats.
    EXPECT_EQ(l.main.size(), 8u);
}

TEST(GerberReader, Apertures)
{
    struct TCase {
        const char* name;
        std::string text;
        int kind;
        size_t points;              // polygon and wire points (0: not checked)
        std::vector<double> values; // leading values (0.5 nm apart at most)
        // Expected width of a wire or ring; the default 0 leaves it unchecked, like 0 points.
        double width = 0;
    };
    // The x of the first corner of a hexagon with a diameter of 1.0 mm turned by 30 degrees:
    // 500000 * cos(30°), about 433013. Its y is 500000 * sin(30°) = 250000.
    const double c30 = 500000 * std::cos(std::numbers::pi / 6);
    // Apertures with a hole, apart from the round hole in a circle, become one polygon: the
    // outline from a start point back to it, then the hole the same way. The 2.0 by 1.0 rectangle
    // with a 0.5 by 0.2 hole has 6 points from (1000000, 0) and 6 from (250000, 0), so 12. A round
    // part has 73 points instead of 6, hence 79. A plain 2.0 by 1.0 obround is a wire 1.0 mm wide
    // whose axis runs from -0.5 to 0.5 mm.
    const std::vector<TCase> cases = {
        {"circle", kMM + "%ADD10C,1.0*%D10*X0Y0D03*", okCircle, 0, {0, 0, 500000}},
        {"circle in G10 mode", kMM + "%ADD10C,1.0*%G10*D10*X0Y0D03*", okCircle, 0, {0, 0, 5000000}},
        {"circle in G11 mode", kMM + "%ADD10C,1.0*%G11*D10*X0Y0D03*", okCircle, 0, {0, 0, 50000}},
        {"circle with round hole", kMM + "%ADD11C,1.0X0.5*%D11*X0Y0D03*", okRing, 0, {0, 0, 375000}, 250000},
        {"circle with rectangular hole", kMM + "%ADD12C,1.0X0.5X0.2*%D12*X0Y0D03*", okPoly, 79,
         {500000, 0, 500000 * std::cos(std::numbers::pi / 36), 500000 * std::sin(std::numbers::pi / 36)}},
        {"rectangle", kMM + "%ADD13R,2.0X1.0*%D13*X10000Y0D03*", okRect, 0, {0, -500000, 2000000, 500000}},
        {"rectangle with round hole", kMM + "%ADD13R,2.0X1.0X0.5*%D13*X0Y0D03*", okPoly, 79,
         {1000000, 0, 1000000, 500000}},
        // The hole runs clockwise against the outline.
        {"rectangle with rectangular hole", kMM + "%ADD13R,2.0X1.0X0.5X0.2*%D13*X0Y0D03*", okPoly, 12,
         {1000000, 0, 1000000, 500000, -1000000, 500000, -1000000, -500000, 1000000, -500000, 1000000, 0, 250000, 0,
          250000, -100000, -250000, -100000, -250000, 100000, 250000, 100000, 250000, 0}},
        {"rectangle stroked along x", kMM + "%ADD13R,2.0X1.0*%D13*X0Y0D02*X100000Y0D01*", okRect, 0,
         {-1000000, -500000, 11000000, 500000}},
        {"rectangle stroked along y", kMM + "%ADD13R,2.0X1.0*%D13*X0Y0D02*X0Y100000D01*", okRect, 0,
         {-1000000, -500000, 1000000, 10500000}},
        {"rectangle stroked diagonally", kMM + "%ADD13R,2.0X1.0*%D13*X0Y0D02*X100000Y100000D01*", okPoly, 6, {}},
        {"obround", kMM + "%ADD14O,2.0X1.0*%D14*X0Y0D03*", okWire, 2, {-500000, 0, 500000, 0}, 1000000},
        {"upright obround", kMM + "%ADD14O,1.0X2.0*%D14*X0Y0D03*", okWire, 2, {0, -500000, 0, 500000}, 1000000},
        {"obround with round hole", kMM + "%ADD14O,2.0X1.0X0.5*%D14*X0Y0D03*", okPoly, 77, {0, 500000, -500000, 500000}},
        {"obround with rectangular hole", kMM + "%ADD14O,1.0X2.0X0.5X0.2*%D14*X0Y0D03*", okPoly, 46,
         {500000, 0, 500000, 500000}},
        {"obround stroked", kMM + "%ADD14O,2.0X1.0*%D14*X0Y0D02*X0Y100000D01*", okWire, 5,
         {-500000, 0, 500000, 0, 500000, 10000000}, 1000000},
        {"polygon", kMM + "%ADD15P,1.0X6X30*%D15*X0Y0D03*", okPoly, 6, {c30, 250000, 0, 500000}},
        {"polygon with round hole", kMM + "%ADD15P,1.0X6X30X0.4*%D15*X0Y0D03*", okPoly, 44, {c30, 250000}},
        {"polygon with rectangular hole", kMM + "%ADD15P,1.0X6X30X0.4X0.2*%D15*X0Y0D03*", okPoly, 12, {c30, 250000}},
        {"polygon stroked", kMM + "%ADD15P,1.0X6*%D15*X0Y0D02*X1000Y0D01*", okWire, 2, {0, 0, 100000, 0}, 1000000},
        {"polygon of 7200 vertices", kMM + "%ADD15P,1.0X7200*%D15*X0Y0D03*", okPoly, 7200, {500000, 0}},
        {"T along an arc", kMM + "%ADD16T,1.0*%D16*X1000Y0D02*G75*G03X0Y1000I-1000J0D01*", okWire, 19, {}, 2000},
        // The obround's outline sweeps the arc: one polygon.
        {"obround along an arc", kMM + "%ADD14O,2.0X1.0*%D14*X1000Y0D02*G75*G03X0Y1000I-1000J0D01*", okPoly, 0, {}},
        {"dot of a circle stroke", kMM + "%ADD10C,1.0*%D10*X0Y0D02*X0Y0D01*", okCircle, 0, {0, 0, 500000}},
        {"circle stroked under load scaling", kMM + "%LS2*%%ADD10C,1.0*%D10*X0Y0D02*X1000Y0D01*", okWire, 2,
         {0, 0, 100000, 0}, 2000000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, c.text);
        ASSERT_TRUE(l.read);
        // At least one object, not exactly one, since a stroke can be built from several; only the
        // first is compared below.
        ASSERT_GE(l.main.size(), 1u);
        const TObj& o = l.main[0];
        EXPECT_EQ(o.kind, c.kind);
        if (c.points) {
            EXPECT_EQ(o.v.size(), 2 * c.points);
        }
        // Bounded by both lengths: the check of the point count above does not stop the test, and
        // a shorter result must not be read past its end.
        for (size_t i = 0; i < c.values.size() && i < o.v.size(); ++i)
            EXPECT_NEAR(o.v[i], c.values[i], 0.5) << i;
        if (c.width) {
            EXPECT_EQ(o.width, c.width);
        }
        if (c.kind == okRing) {
            // A ring carries its number of nodes instead of points, so its smoothness is checked
            // through that field.
            EXPECT_EQ(o.nodes, 144);
        }
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    }
    {
        // The stroked obround fills its middle once the long axis passes the
        // width; the diagonal rectangle stroke is the hull of both ends.
        TLoaded l;
        // The axis here is 4.0 - 1.0 = 3 mm long and the pen only 1 mm wide, so the outline wire
        // alone would leave a gap. In the table the axis of the 2.0 by 1.0 obround equals the
        // width of 1 mm, and the wire is enough.
        LoadText(l, kMM + "%ADD14O,4.0X1.0*%D14*X0Y0D02*X0Y100000D01*");
        ASSERT_EQ(l.main.size(), 2u);
        EXPECT_EQ(l.main[1].kind, okPoly);
        // Eight values are the four corners of the parallelogram that fills the gap.
        EXPECT_EQ(l.main[1].v.size(), 8u);
    }
}

// Files that are read without complaint and still leave no object. The T aperture draws neither a
// flash nor a straight stroke here, although a stroke along an arc in the Apertures test does give
// a wire. An empty result must not be taken for a failed read, so both are checked.
TEST(GerberReader, NothingDrawn)
{
    struct TCase {
        const char* name;
        std::string text;
    };
    const std::vector<TCase> cases = {
        {"T flashed", kMM + "%ADD16T,1.0*%D16*X0Y0D03*"},
        {"T stroked", kMM + "%ADD16T,1.0*%D16*X0Y0D02*X1000Y0D01*"},
        {"hole as large as the circle", kMM + "%ADD11C,1.0X1.0*%D11*X0Y0D03*"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, c.text);
        ASSERT_TRUE(l.read);
        EXPECT_TRUE(l.main.empty());
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    }
}

// Compares the complete text of the message boxes, so order, line breaks and the number of repeats
// are fixed as well. Each block loads into an object of its own, because the texts of an earlier
// load would otherwise be counted again.
TEST(GerberReader, Messages)
{
    {
        // Each missing aperture once, after reading.
        TLoaded l;
        // D99 is used by two flashes and a stroke but named once. The list follows the aperture
        // numbers, not the file: D98 is used later and comes first. Only the flash of D10 leaves
        // an object.
        LoadText(l, kMM + "%ADD10C,1.0*%D99*X0Y0D03*X1000Y0D03*X0Y0D02*X5000Y0D01*D98*X0Y0D03*D10*X0Y0D03*");
        ASSERT_TRUE(l.read);
        EXPECT_EQ(l.main.size(), 1u);
        EXPECT_EQ(l.boxes.All(), "Invalid aperture number: D98\nInvalid aperture number: D99\n");
        // A missing aperture is reported but does not make the layout incomplete, unlike a missing
        // end command further down.
        EXPECT_FALSE(l.layout.Incomplete);
    }
    {
        // What is not read is named with how often it occurs; an aperture of
        // a macro never defined is missing.
        TLoaded l;
        LoadText(l, kMM + "%ADD11RoundRect,1X2*%%ADD12C,1*%D12*X0Y0D03*D11*X1000Y0D03*");
        ASSERT_TRUE(l.read);
        EXPECT_EQ(l.main.size(), 1u);
        // In one box.
        EXPECT_EQ(l.boxes.texts.size(), 1u);
        EXPECT_EQ(l.boxes.All(),
                  "Invalid aperture number: D11\n\n"
                  "The file uses parts of the Gerber format that are not read (apertures of undefined macros "
                  "once); they were skipped or read as dark.\n");
    }
    {
        // Sizes that are no number, a file without its end and a region
        // before any interpolation mode.
        TLoaded l;
        TempDir dir;
        // Written directly, since LoadText would add the end command whose absence is tested here.
        // The value 1e999 looks finite in the file but is beyond the range of a double and becomes
        // infinite.
        WriteFile(dir / "in.gbr", kMM + "%ADD10C,nan*%%ADD11R,inf X1*%%ADD12C,-1*%%ADD13C,1e999*%D10*X0Y0D03*D11*D03*"
                                        "G36*X0Y0D02*X1000Y0D01*X0Y1000D01*G37*");
        ASSERT_TRUE(l.layout.LoadFile((dir / "in.gbr").string(), 0));
        // The region is the one object. D10 and D11 are used although their definitions were
        // refused; that is not reported a second time as an invalid aperture number.
        EXPECT_EQ(Objects(l.layout.FindSymbol(-1)).size(), 1u);
        EXPECT_EQ(l.boxes.All(),
                  "The aperture D10 has a size that is not a number, infinite or below zero; it was not defined.\n"
                  "The aperture D11 has a size that is not a number, infinite or below zero; it was not defined.\n"
                  "The aperture D12 has a size that is not a number, infinite or below zero; it was not defined.\n"
                  "The aperture D13 has a size that is not a number, infinite or below zero; it was not defined.\n"
                  "The file ends without its end command (M02*): it may have been cut short.\n"
                  "A region was drawn before any interpolation mode (G01, G02 or G03) was set; its edges were read as "
                  "straight lines.\n");
        // A file cut short is incomplete: a save asks first.
        EXPECT_TRUE(l.layout.Incomplete);
    }
    {
        // A quotient by zero and variables without a value (beyond the
        // parameters, or skipped by an assignment) read as 0, and say so
        // once for the aperture however often it is flashed.
        TLoaded l;
        // The quotient in $2 reads as 0, so the first circle has the diameter 2 + 0. $3 is jumped
        // over by the assignments to $2 and $4, so the second has 0 + 1, and $7 lies beyond the
        // parameters, so the third has 0 + 1. The circles at 0, 5 and 9 mm do not touch.
        LoadText(l, kMM + "%AMQ*$2=1/0*$4=1*1,1,2+$2,0,0*1,1,$3+$4,5,0*1,1,$7+1,9,0*%%ADD10Q,1*%D10*X0Y0D03*"
                          "X200000Y0D03*");
        ASSERT_TRUE(l.read);
        // Three separate circles from each of two flashes.
        EXPECT_EQ(l.main.size(), 6u);
        // $7 has no value either, but only the first such variable is named for the aperture.
        EXPECT_EQ(l.boxes.All(), "The aperture macro \"Q\" of the aperture D10 divides by zero; the quotient was read "
                                 "as 0.\nThe aperture macro \"Q\" of the aperture D10 uses the variable $3, which has "
                                 "no value; it was read as 0.\n");
    }
    {
        TLoaded l;
        // The first block fails in x, the second in y. Both are dropped whole instead of being
        // flashed at a clamped position, and they share one message.
        LoadText(l, kMM + "%ADD10C,1*%D10*X99999999999Y0D03*X1Y99999999999D03*");
        ASSERT_TRUE(l.read);
        EXPECT_TRUE(l.main.empty());
        EXPECT_EQ(l.boxes.All(), "The file holds numbers beyond the coordinate range; the blocks or shapes holding "
                                 "them were skipped.\n");
    }
    {
        // A repeat beyond a million instances is placed once.
        TLoaded l;
        // 2000 * 1000 = 2000000 instances are above the limit, so the content is kept but placed a
        // single time.
        LoadText(l, kMM + "%SRX2000Y1000I1J1*%%ADD10C,1*%D10*X0Y0D03*");
        ASSERT_TRUE(l.read);
        EXPECT_EQ(l.main.size(), 1u);
        EXPECT_EQ(l.boxes.All(), "A step and repeat of 2000000 instances was placed only once.\n");
    }
}

// Counts that cannot be used as written are replaced, and the message names the value found and
// what was done with it. The last part checks that a file full of such faults gives a short
// report.
TEST(GerberReader, ValuesOutOfRangeAreTold)
{
    struct TCase {
        const char* name;
        std::string text;
        size_t objects;
        int vertices;   // of the first object, a polygon; 0: not looked at
        std::string told;
    };
    // The stroke of the polygon with -5 vertices still leaves one object, as only the flashes
    // depend on the corners. Repeat counts below 1 are raised one by one: X-3Y2 gives 1 * 2 = 2
    // instances and X4Y0 gives 4 * 1 = 4. The case with exactly 7200 vertices shows that the upper
    // limit itself brings no message.
    const std::vector<TCase> cases = {
        {"polygon of 0 vertices", "%ADD15P,1.0X0*%D15*X0Y0D03*X1000Y0D03*", 0, 0,
         "The polygon aperture D15 has 0 vertices; its flashes draw nothing.\n"},
        {"polygon of -5 vertices, stroked", "%ADD15P,1.0X-5*%D15*X0Y0D03*X0Y0D02*X1000Y0D01*", 1, 0,
         "The polygon aperture D15 has -5 vertices; its flashes draw nothing.\n"},
        {"polygon of 10^9 vertices", "%ADD15P,1.0X1000000000*%D15*X0Y0D03*", 1, 7200,
         "The polygon aperture D15 has 1000000000 vertices; its flashes are drawn with 7200 vertices.\n"},
        {"polygon of 7200 vertices", "%ADD15P,1.0X7200*%D15*X0Y0D03*", 1, 7200, ""},
        {"negative step and repeat", "%SRX-3Y2I1J1*%%ADD10C,1*%D10*X0Y0D03*%SR*%", 2, 0,
         "The step and repeat \"SRX-3Y2I1J1\" has a repeat count below 1; it was read as 1.\n"},
        {"step and repeat of no copies", "%SRX4Y0I1J1*%%ADD10C,1*%D10*X0Y0D03*%SR*%", 4, 0,
         "The step and repeat \"SRX4Y0I1J1\" has a repeat count below 1; it was read as 1.\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, kMM + c.text);
        ASSERT_TRUE(l.read);
        EXPECT_EQ(l.main.size(), c.objects);
        if (c.vertices) {
            ASSERT_FALSE(l.main.empty());
            EXPECT_EQ(l.main[0].v.size(), 2u * c.vertices);
        }
        EXPECT_EQ(l.boxes.All(), c.told);
    }
    // Thousands of the same fault: the first few are named, the rest counted.
    std::string many = kMM;
    // Each round makes three different faults: a polygon of 2 vertices, a circle of negative size
    // under the number d + 10000, and a selection of the undefined number d + 20000. The offsets
    // keep the three number ranges apart, so each fault occurs 5000 times.
    for (int d = 10; d < 5010; ++d)
        many += "%ADD" + std::to_string(d) + "P,1X2*%D" + std::to_string(d) + "*X0Y0D03*%ADD" +
                std::to_string(d + 10000) + "C,-1*%D" + std::to_string(d + 20000) + "*X0Y0D03*";
    TLoaded l;
    LoadText(l, many);
    ASSERT_TRUE(l.read);
    EXPECT_TRUE(l.main.empty());
    // All three kinds share one box, with a blank line between the paragraphs.
    ASSERT_EQ(l.boxes.texts.size(), 1u);
    const std::string told = l.boxes.All();
    EXPECT_NE(told.find("Invalid aperture number: D20010\n"), std::string::npos) << told.substr(0, 2000);
    // Ten of the 5000 are listed and 4990 only counted.
    EXPECT_NE(told.find("... and 4990 more like these.\n\nThe polygon aperture D10 has 2 vertices"),
              std::string::npos);
    // The refused circles start at D10010, so D10019 is the tenth and last that is named.
    EXPECT_NE(told.find("The aperture D10019 has a size that is not a number, infinite or below zero; it was not "
                        "defined.\n... and 4990 more like these."),
              std::string::npos);
    // Ten lines of each kind, not five thousand.
    EXPECT_LT(told.size(), 4000u);
}

TEST(GerberReader, ObjectBoundStopsAndMarksIncomplete)
{
    // A repeat of a few bytes places many instances: the read stops at the
    // object bound, says so and is incomplete. Kept as area, each copy is a
    // shape of its own and counts too.
    const struct {
        std::string text;
        // Handed to the reader's constructor, so that the bound can be reached with a small file.
        uint64_t limit;
    } cases[] = {{kMM + "%ADD10C,1*%%SRX100Y100I1J1*%D10*X0Y0D03*", 1000},
                 {kMM + "%ADD10C,1*%%LPC*%%LPD*%%SRX100Y100I1J1*%D10*X0Y0D03*%SR*%M02*", 100000}};
    TempDir dir;
    const fs::path file = dir / "in.gbr";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(file, c.text);
        TQ5Layout layout;
        TFormatHost host;
        // The reader is used directly, because a load through the layout has no parameter for the
        // object limit. Its messages then arrive in the host instead of in boxes.
        TOpenGBR reader(&layout, file.string(), &host, c.limit);
        // Read still returns true when it stops at the bound. Incomplete is what tells a partial
        // result from a whole one, so callers have to ask for both.
        EXPECT_TRUE(reader.Read());
        EXPECT_TRUE(reader.Incomplete());
        const auto messages = host.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text,
                  "The file expands to more than " + std::to_string(c.limit) + " objects; reading stopped.");
        // Nothing half-built stays behind under the repeat's name. Objects accepts null, so this
        // holds whether the symbol is absent or merely empty.
        EXPECT_TRUE(Objects(layout.FindSymbol("SR1")).empty());
    }
}

TEST(GerberReader, SampleFiles)
{
    TempDir dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(TestDataDir() / "gerber")) {
        if (entry.path().extension() != ".gbx")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++files;
        // The samples end in .gbx and are loaded as .gbr, the ending LoadText uses too.
        const fs::path copy = dir / (entry.path().stem().string() + ".gbr");
        fs::copy_file(entry.path(), copy);
        TQ5Layout layout;
        TReport boxes;
        ASSERT_TRUE(layout.LoadFile(copy.string(), 0));
        // A part meant to be included has no end command of its own.
        const std::string text = ReadFile(entry.path());
        // Checked in both directions: a sample with an end command must not be marked incomplete,
        // and one without it must be.
        EXPECT_EQ(layout.Incomplete, text.find("M02") == std::string::npos && text.find("M00") == std::string::npos);
    }
    // Guards against a pass with nothing tested, for instance when the folder holds no matching
    // files.
    EXPECT_GE(files, 30);
}

namespace {

// Draws the read layer, flattened, black on white: the window's lower left
// corner (inches) and its size in pixels at the resolution.
class TPainterVisitor : public TFlattenVisitor {
public:
    // The painter is kept by reference, so it has to outlive the visitor. The height is needed to
    // turn the picture over: layout y grows upwards, image rows count downwards.
    TPainterVisitor(QPainter& p, double ox, double oy, double dpi, int height)
        : p_(p), ox_(ox), oy_(oy), dpi_(dpi), height_(height)
    {
    }
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        std::vector<double> xy;
        if (!FlattenedOutline(object, matrix, xy))
            return true;
        QPolygonF poly;
        // 25.4e6 nm make an inch. At 500 dpi a point 0.05 inch to the right of the window's left
        // edge lands on pixel column 25. Writing the limit as i + 1 < size also holds for an empty
        // vector, where size - 1 would wrap round.
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            poly << QPointF((xy[i] / 25.4e6 - ox_) * dpi_, height_ - (xy[i + 1] / 25.4e6 - oy_) * dpi_);
        QPainterPath path;
        // A hole is part of the same outline and runs against it, so the windings cancel and it
        // stays white. Where an outline overlaps itself in the same direction the area stays
        // filled; Qt's default odd-even rule would punch it out.
        path.setFillRule(Qt::WindingFill);
        path.addPolygon(poly);
        p_.fillPath(path, Qt::black);
        return true;
    }

private:
    QPainter& p_;
    double ox_, oy_, dpi_;
    int height_;
};

// Reduces anti-aliased greys to dark or light at half brightness, so the two pictures can be
// compared as black and white. The position must lie inside the image.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }

} // namespace

TEST(GerberReader, PicturesMatchGerbv)
{
    if (QStandardPaths::findExecutable("gerbv").isEmpty())
        GTEST_SKIP() << "gerbv is not installed";
    const char* names[] = {"test-aperture-circle-1",
                           "test-aperture-circle-flash-1",
                           "test-aperture-rectangle-flash-1",
                           "test-aperture-obround-flash-1",
                           "test-aperture-polygon-flash-1",
                           "test-aperture-circle-full",
                           "test-circular-interpolation-zero-error",
                           "test-polygon-fill-1",
                           "test-layer-step-and_repeat-1",
                           "test-layer-step-and_repeat-2",
                           "test-circular-interpolation-mq-ccw"};
    TempDir dir;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path original = TestDataDir() / "gerber" / (std::string(name) + ".gbx");
        const fs::path copy = dir / (std::string(name) + ".gbr");
        fs::copy_file(original, copy);
        TQ5Layout layout;
        TReport boxes;
        ASSERT_TRUE(layout.LoadFile(copy.string(), 0));
        // Xmin to Ymax are read below to place the window, so the bounds must be brought up to
        // date first.
        layout.UpdateBounds();
        const TQ5Symbol* main = layout.FindSymbol(-1);
        ASSERT_NE(main, nullptr);
        // The window: the layout's box in inches with a margin of 0.05 inch.
        const double ox = std::floor((main->Xmin / 25.4e6 - 0.05) * 100) / 100;
        const double oy = std::floor((main->Ymin / 25.4e6 - 0.05) * 100) / 100;
        // Measured from the rounded origin, so that rounding the origin down cannot cut off the
        // right side. With Xmin at 0.123 and Xmax at 1.234 inch, ox is 0.07 and w is 1.214 rounded
        // up to 1.22. Both renderers then get the same short decimal numbers.
        const double w = std::ceil((main->Xmax / 25.4e6 + 0.05 - ox) * 100) / 100;
        const double h = std::ceil((main->Ymax / 25.4e6 + 0.05 - oy) * 100) / 100;
        // At most 2000 pixels a side.
        const double dpi = std::min(500.0, std::floor(2000 / std::max(w, h)));
        const fs::path png = dir / (std::string(name) + ".png");
        QProcess gerbv;
        vortest::InCLocale(gerbv);
        gerbv.start(QStringLiteral("gerbv"),
                    {QStringLiteral("-x"), QStringLiteral("png"), QStringLiteral("-o"), QString::fromStdString(png),
                     QStringLiteral("--border=0"), QStringLiteral("--dpi=%1").arg(dpi), QStringLiteral("--origin=%1x%2").arg(ox).arg(oy),
                     QStringLiteral("--window_inch=%1x%2").arg(w).arg(h), QStringLiteral("--background=#FFFFFF"),
                     QStringLiteral("--foreground=#000000FF"), QString::fromStdString(original)});
        ASSERT_TRUE(gerbv.waitForFinished(vortest::kPeerWaitMs));
        QImage theirs(QString::fromStdString(png));
        // gerbv's exit code is not looked at. A picture that cannot be loaded is the sign of
        // failure, and its error output is printed with it.
        ASSERT_FALSE(theirs.isNull()) << gerbv.readAllStandardError().toStdString();
        theirs = theirs.convertToFormat(QImage::Format_RGB32);

        // Takes its size from gerbv's picture, so that one pair of coordinates is valid in both
        // images, whatever way gerbv rounds the window to pixels.
        QImage ours(theirs.size(), QImage::Format_RGB32);
        ours.fill(Qt::white);
        {
            // The block ends the painter before the pixels are compared; drawing has to be
            // finished before the image is read.
            QPainter p(&ours);
            TPainterVisitor visitor(p, ox, oy, dpi, ours.height());
            TFlattenWalk walk(&layout, visitor);
            walk.WalkMainSymbol();
        }
        // Every pixel that differs lies within 2 pixels of an edge of
        // gerbv's picture.
        int differing = 0, dark = 0, far = 0;
        // For each differing pixel the 5 by 5 square around it in gerbv's picture is searched for
        // the other colour. Finding it means an edge is close and the difference is one of
        // rounding or smoothing. A stray shape wider than that leaves pixels with no edge near
        // them, and those are counted as far.
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const bool d = Dark(theirs, x, y);
                dark += d;
                if (Dark(ours, x, y) == d)
                    continue;
                ++differing;
                bool nearEdge = false;
                for (int dy = -2; dy <= 2 && !nearEdge; ++dy)
                    for (int dx = -2; dx <= 2 && !nearEdge; ++dx) {
                        const int u = x + dx, v = y + dy;
                        // Neighbours outside the picture are passed over, so the picture's border
                        // does not count as an edge.
                        nearEdge = u >= 0 && v >= 0 && u < ours.width() && v < ours.height() &&
                                   Dark(theirs, u, v) != d;
                    }
                far += !nearEdge;
            }
        // Two blank pictures would agree perfectly; this makes sure that something was drawn.
        EXPECT_GT(dark, 100);
        EXPECT_EQ(far, 0) << differing << " pixels differ";
        // Saved in the system's temporary folder rather than in dir, so that the two pictures can
        // still be looked at after a failure.
        if (far > 0) {
            ours.save(QString::fromStdString((fs::temp_directory_path() / (std::string(name) + "-ours.png")).string()));
            theirs.save(
                QString::fromStdString((fs::temp_directory_path() / (std::string(name) + "-gerbv.png")).string()));
        }
    }
}

namespace {

// The area the layer covers, flattened, in square millimetres: each shape
// by its outline, overlaps counted once.
class TAreaVisitor : public TFlattenVisitor {
public:
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        std::vector<double> xy;
        if (!FlattenedOutline(object, matrix, xy))
            return true;
        vorclip::Path64 path;
        // The clipper works on whole numbers, here nanometres, so each coordinate is rounded to
        // the nearest one.
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            path.push_back({std::llround(xy[i]), std::llround(xy[i + 1])});
        vorclip::Paths64 parts;
        // The even-odd rule makes the filled parts independent of the direction in which the
        // outline was stored. The union returns outer contours and holes with opposite directions,
        // and the positive rule in DarkArea relies on that.
        vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::EvenOdd, {path}, {}, parts);
        all.insert(all.end(), parts.begin(), parts.end());
        return true;
    }
    // Gathers the contours of all shapes, still overlapping; DarkArea merges them after the walk.
    vorclip::Paths64 all;
};

// Flattens the main symbol, merges the outlines that TAreaVisitor gathers and adds up the signed
// areas of the contours. Holes run the other way and so subtract themselves. Copies of symbols are
// included, because the walk follows instances.
double DarkArea(TQ5Layout& layout)
{
    TAreaVisitor visitor;
    TFlattenWalk walk(&layout, visitor);
    walk.WalkMainSymbol();
    vorclip::Paths64 merged;
    vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::Positive, visitor.all, {}, merged);
    double area = 0;
    for (const vorclip::Path64& p : merged)
        for (size_t i = 0; i < p.size(); ++i) {
            // The shoelace formula; the modulo joins the last point to the first. The factors are
            // converted to double before they are multiplied, so large coordinates cannot overflow
            // an integer product.
            const vorclip::Point64& a = p[i];
            const vorclip::Point64& b = p[(i + 1) % p.size()];
            area += (static_cast<double>(a.x) * static_cast<double>(b.y) -
                     static_cast<double>(b.x) * static_cast<double>(a.y)) / 2;
        }
    // From square nanometres to square millimetres, 10^6 squared.
    return area / 1e12;
}

} // namespace

// Compares areas instead of points, which leaves the reader free in how it cuts a shape into
// polygons. It cannot notice a shape of the right size in the wrong place; the two tests after it
// check positions.
TEST(GerberReader, AreaOfMacrosPolarityAndImage)
{
    const double pi = std::numbers::pi;
    struct TCase {
        const char* name;
        std::string text;
        double area; // square millimetres
    };
    // Some areas traced: the negative image has two discs of 2 mm at 3 mm distance, so a box of 5
    // by 2 = 10 less 2 pi. The knockout border widens the 0.2 mm flash by 0.5 on each side to 1.2,
    // and 1.2 squared is 1.44. Under LS2 the 1 mm square becomes 2 by 2, area 4, and its 10 mm
    // stroke covers (10 + 2) * 2 = 24. The diagonal stroke of the unit square covers 1 + 10 + 10 =
    // 21.
    const std::vector<TCase> cases = {
        {"macro circle", "%AMA*1,1,2,0,0*%%ADD10A*%D10*X0Y0D03*", pi},
        {"macro comment and vector line", "%AMA*0 a bar*20,1,0.5,0,0,4,0,30*%%ADD10A*%D10*X0Y0D03*", 2},
        {"macro centre line", "%AMA*21,1,2,1,5,5,30*%%ADD10A*%D10*X0Y0D03*", 2},
        {"macro outline", "%AMA*4,1,3,0,0,2,0,0,2,0,0,0*%%ADD10A*%D10*X0Y0D03*", 2},
        {"macro polygon", "%AMA*5,1,6,0,0,2,0*%%ADD10A*%D10*X0Y0D03*", 3 * std::sqrt(3.0) / 2},
        {"macro thermal", "%AMA*7,0,0,2,1,0.2,0*%%ADD10A*%D10*X0Y0D03*", 1.9548},
        {"macro exposure off", "%AMA*1,1,2,0,0*1,0,1,0,0*%%ADD10A*%D10*X0Y0D03*", 0.75 * pi},
        {"macro variables", "%AMA*$3=$1x2*1,1,$3,$2+1-1,(0)*%%ADD10A,0.5X3*%D10*X0Y0D03*", pi / 4},
        // A run of signs as long as a block holds.
        {"a run of signs", "%AMA*1,1," + std::string(1900, '-') + "2,0,0*%%ADD10A*%D10*X0Y0D03*", pi},
        {"macro in inches", "%MOIN*%%AMA*21,1,0.1,0.1,0,0,0*%%ADD10A*%%MOMM*%D10*X0Y0D03*", 6.4516},
        {"clear polarity in file order",
         "%ADD10R,4X4*%%ADD11C,2*%%ADD12C,1*%D10*X0Y0D03*%LPC*%D11*X0Y0D03*%LPD*%D12*X5000Y0D03*",
         16 - pi + pi / 4},
        {"clear polarity in a step and repeat",
         "%ADD10R,4X4*%%ADD11C,2*%%SRX2Y1I10J0*%D10*X0Y0D03*%LPC*%D11*X0Y0D03*%LPD*%%SR*%", 2 * (16 - pi)},
        {"negative image", "%IPNEG*%%ADD11C,2*%D11*X0Y0D03*X30000Y0D03*", 10 - 2 * pi},
        {"knockout box", "%ADD10R,4X4*%D10*X0Y0D03*%KOCX-1Y-1I2J2*%%ADD11C,1*%D11*X0Y0D03*", 12 + pi / 4},
        {"scale factor", "%SFA2B1*%%ADD10R,1X1*%D10*X0Y0D03*", 2},
        {"clear polarity in a step and repeat clears what lies under each copy",
         "%ADD10R,20X2*%%ADD11C,1*%D10*X50000Y0D03*%SRX3Y1I5J0*%%LPC*%D11*X0Y0D03*%LPD*%%SR*%", 40 - 3 * pi / 4},
        {"negative image with a step and repeat", "%IPNEG*%%ADD11C,2*%%SRX2Y1I10J0*%D11*X0Y0D03*%SR*%", 24 - 2 * pi},
        {"knockout with a border about what follows",
         "%ADD10R,4X4*%%ADD11C,0.2*%D10*X0Y0D03*%KOCK0.5*%D11*X0Y0D03*", 16 - 1.44 + pi * 0.01},
        {"load scaling of flashes and strokes", "%LS2*%%ADD10R,1X1*%D10*X0Y0D03*X50000Y0D02*X150000Y0D01*", 4 + 24},
        {"load rotation keeps the area", "%LR30*%%ADD10R,2X1*%D10*X0Y0D03*", 2},
        // The modes that scale the aperture scale it also where the load
        // parameters turn it: a 2 x 1 rectangle upright, 1 x 2, swept 5 along x.
        {"G10 on a turned rectangle", "%LR90*%%ADD10R,0.2X0.1*%D10*X0Y0D02*G10X50000Y0D01*", 12},
        {"G11 on a turned rectangle", "%LR90*%%ADD10R,20X10*%D10*X0Y0D02*G11X50000Y0D01*", 12},
        {"G12 on a turned rectangle", "%LR90*%%ADD10R,200X100*%D10*X0Y0D02*G12X50000Y0D01*", 12},
        {"G60 on a turned rectangle", "%LR90*%%ADD10R,0.02X0.01*%D10*X0Y0D02*G60X50000Y0D01*", 12},
        {"G10 on a turned obround", "%LR90*%%ADD10O,0.2X0.1*%D10*X0Y0D02*G10X50000Y0D01*", 11 + pi / 4},
        {"G10 on a macro", "%AMA*1,1,0.2,0,0*%%ADD10A*%G10*D10*X0Y0D03*X0Y0D02*X50000Y0D01*", 10 + pi},
        {"stroke of a macro square along a diagonal",
         "%AMSQ*21,1,1,1,0,0,0*%%ADD10SQ*%D10*X0Y0D02*X100000Y100000D01*", 21},
        {"stroke of a macro ring", "%AMRING*1,1,2,0,0*1,0,1,0,0*%%ADD10RING*%D10*X0Y0D02*X100000Y0D01*", 20 + pi},
        {"arc stroke of a rectangle", "%ADD10R,1X1*%D10*G75*X10000Y0D02*G03X10000Y0I-10000J0D01*",
         // A full circle of radius 1 swept by a square of side 1: the
         // outer outline lies between the circles of 1.5 and 1.5 * sqrt(2).
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded l;
        LoadText(l, kMM + c.text);
        ASSERT_TRUE(l.read);
        const double area = DarkArea(l.layout);
        if (c.area > 0) {
            // Half a percent leaves room for circles drawn with chords: one of 72 edges covers
            // about 0.13 percent less than the true disc.
            EXPECT_NEAR(area, c.area, c.area * 0.005);
        } else {
            // Swept square: more than the ring of 0.5 to 1.5, less than the
            // disc of radius 1.5 * sqrt(2).
            EXPECT_GT(area, pi * (1.5 * 1.5 - 0.5 * 0.5) * 1.02);
            // The limits are about 6.4 and 14.1. The factor 2 is the square of sqrt(2), since the
            // corners of the square reach 1.5 * sqrt(2) from the centre. The 1.02 in the lower
            // limit makes a plain ring of width 1, which would ignore the corners, fail.
            EXPECT_LT(area, pi * 1.5 * 1.5 * 2);
        }
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    }
}

TEST(GerberReader, OlderImageParameters)
{
    // Offset, mirror, rotation, axis select and justification move a flash
    // of a 1 mm square at (1, 0) mm; its centre is compared.
    struct TCase {
        const char* parameter;
        double x, y;
    };
    // The unmoved centre is (1, 0). Justifying to A1B2 takes the lower left corner to (1, 2), so
    // the centre is half a side further at (1.5, 2.5). The turned repeat has copies at (1, 0) and
    // (11, 0), which become (0, 1) and (0, 11) with (0, 6) midway; copies left unturned would give
    // another centre.
    const TCase cases[] = {{"%OFA1B2*%", 2, 2},   {"%IOA1B2*%", 2, 2}, {"%MIA1B0*%", -1, 0},
                           {"%IR90*%", 0, 1},     {"%ASAYBX*%", 0, 1}, {"%SFA3B1*%", 3, 0},
                           {"%IPPOS*%", 1, 0},
                           // Justified: lower left corner to the offset, or
                           // moved by half the size.
                           {"%IJA1B2*%", 1.5, 2.5}, {"%IJACBC*%", 1.5, 0.5},
                           // Copies of a step and repeat turn with the image.
                           {"%IR90*%%SRX2Y1I10J0*%", 0, 6}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.parameter);
        TLoaded l;
        // The image parameter comes before the aperture and the flash, so it is in force when the
        // first object is made.
        LoadText(l, kMM + c.parameter + "%ADD10R,1X1*%D10*X10000Y0D03*");
        ASSERT_TRUE(l.read);
        l.layout.UpdateBounds();
        const TQ5Symbol* main = l.layout.FindSymbol(-1);
        // Dividing the sum by 2e6 takes the mean and changes nanometres to millimetres in one
        // step.
        EXPECT_NEAR((main->Xmin + main->Xmax) / 2e6, c.x, 1e-6);
        EXPECT_NEAR((main->Ymin + main->Ymax) / 2e6, c.y, 1e-6);
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    }
}

TEST(GerberReader, LoadParametersTurnTheAperture)
{
    // A macro bar from (0, -0.5) to (2, 0.5) mm about its flash point at the
    // origin: mirrored, then rotated, then scaled; the box is compared.
    struct TCase {
        const char* parameters;
        double box[4];
    };
    // The last case fixes the order: mirrored first, the bar covers -2 to 0 in x, and turning by
    // 90 degrees takes that to -2 to 0 in y. Turned first it would stand from 0 to 2, and
    // mirroring x would change nothing. LMY leaves this bar as it is, being symmetric in y, so
    // that case shows the rotation alone.
    const TCase cases[] = {{"%LMN*%", {0, -0.5, 2, 0.5}},          {"%LMX*%", {-2, -0.5, 0, 0.5}},
                           {"%LMY*%%LR180*%", {-2, -0.5, 0, 0.5}}, {"%LR90*%", {-0.5, 0, 0.5, 2}},
                           {"%LS2*%", {0, -1, 4, 1}},               {"%LMX*%%LR90*%", {-0.5, -2, 0.5, 0}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.parameters);
        TLoaded l;
        // The parameters follow the aperture's definition, so they must act when it is flashed and
        // not when it is defined.
        LoadText(l, kMM + "%AMBAR*21,1,2,1,1,0,0*%%ADD10BAR*%" + c.parameters + "D10*X0Y0D03*");
        ASSERT_TRUE(l.read);
        l.layout.UpdateBounds();
        const TQ5Symbol* main = l.layout.FindSymbol(-1);
        EXPECT_NEAR(main->Xmin / 1e6, c.box[0], 1e-5);
        EXPECT_NEAR(main->Ymin / 1e6, c.box[1], 1e-5);
        EXPECT_NEAR(main->Xmax / 1e6, c.box[2], 1e-5);
        EXPECT_NEAR(main->Ymax / 1e6, c.box[3], 1e-5);
        EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();
    }
}

// Covers which include names are followed, what kinds of file are refused and how deep includes
// may nest. A refused include does not fail the load; it leaves a message and the rest of the file
// is read.
TEST(GerberReader, IncludeFiles)
{
    TempDir dir;
    fs::create_directories(dir / "sub");
    // Has no format, unit or aperture of its own: it makes sense only with the state of the file
    // that includes it, which is what the first block checks.
    WriteFile(dir / "part.gbr", "X10000Y0D03*\n");
    WriteFile(dir / "sub" / "hidden.gbr", "X20000Y0D03*\n");
    WriteFile(dir / "self.gbr", kMM + "%ADD10C,1*%D10*X0Y0D03*%IFself.gbr*%M02*\n");
    {
        TQ5Layout layout;
        TReport boxes;
        WriteFile(dir / "in.gbr", kMM + "%ADD10C,1*%D10*%IFpart.gbr*%X30000Y0D03*M02*\n");
        ASSERT_TRUE(layout.LoadFile((dir / "in.gbr").string(), 0));
        const auto objects = Objects(layout.FindSymbol(-1));
        ASSERT_EQ(objects.size(), 2u);
        // The included flash comes first, so the part is read at the place of the IF command and
        // not after the main file.
        EXPECT_EQ(objects[0].v[0], 1000000);
        EXPECT_EQ(objects[1].v[0], 3000000);
        EXPECT_TRUE(boxes.texts.empty()) << boxes.All();
    }
    // A subfolder, a step upwards, an absolute path, the parent folder itself and a backslash as
    // separator. The first two name files that do exist, so the refusal must come from the form of
    // the name and not from a failed open.
    for (const char* name : {"sub/hidden.gbr", "../part.gbr", "/etc/passwd", "..", "sub\\hidden.gbr"}) {
        SCOPED_TRACE(name);
        TQ5Layout layout;
        TReport boxes;
        WriteFile(dir / "in.gbr", kMM + "%ADD10C,1*%D10*%IF" + name + "*%M02*\n");
        ASSERT_TRUE(layout.LoadFile((dir / "in.gbr").string(), 0));
        EXPECT_TRUE(Objects(layout.FindSymbol(-1)).empty());
        EXPECT_EQ(boxes.All(), "The include file \"" + std::string(name) +
                                   "\" is not a plain file name in the folder of the file; it was not read.\n");
    }
    {
        // A link leads out of the folder and a pipe keeps a reader waiting
        // for its writer: neither is read.
        fs::create_symlink(dir / "sub" / "hidden.gbr", dir / "link.gbr");
        // Opening a pipe for reading waits until someone opens it for writing, and here nobody
        // does. A reader that simply opened it would hang.
        ASSERT_EQ(::mkfifo((dir / "pipe.gbr").c_str(), 0600), 0);
        for (const char* name : {"link.gbr", "pipe.gbr"}) {
            SCOPED_TRACE(name);
            WriteFile(dir / "in.gbr", kMM + "%ADD10C,1*%D10*%IF" + name + "*%M02*\n");
            TQ5Layout layout;
            TFormatHost host;
            TOpenGBR reader(&layout, (dir / "in.gbr").string(), &host);
            // Runs on its own thread so the test can give up waiting. The future's destructor
            // waits for that thread, so in the failure branch the pipe must be opened for writing
            // before the test returns; otherwise it would hang at the end of the block.
            auto read = std::async(std::launch::async, [&] { return reader.Read(); });
            if (read.wait_for(std::chrono::milliseconds(vortest::kEventWaitMs)) != std::future_status::ready) {
                // Lets a reader stuck on the pipe go on, so that the test ends.
                const int fd = ::open((dir / "pipe.gbr").c_str(), O_WRONLY);
                ::close(fd);
                FAIL() << "the include kept the reader waiting";
            }
            ASSERT_TRUE(read.get());
            EXPECT_TRUE(Objects(layout.FindSymbol(-1)).empty());
            const auto messages = host.Messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, "The include file \"" + std::string(name) +
                                            "\" is not a regular file but a link, a pipe or a device; it was not read.");
        }
    }
    {
        // A file that includes itself stops at the eighth level.
        TQ5Layout layout;
        TReport boxes;
        ASSERT_TRUE(layout.LoadFile((dir / "self.gbr").string(), 0));
        // One flash from the file itself and one from each of the eight nested readings.
        EXPECT_EQ(Objects(layout.FindSymbol(-1)).size(), 9u);
        // A single message, although the limit is met at the bottom of a chain of returns.
        EXPECT_EQ(boxes.All(), "Include files nest more than 8 levels deep; the deeper ones were not read.\n");
    }
}

TEST(GerberReader, MacroAndClearShapesCostWhatTheyCover)
{
    // A macro of many circles over one another, flashed many times: each
    // flash is the same shape, moved.
    std::string macro = "%AMM*";
    for (int i = 0; i < 3000; ++i) {
        // i / 10000 written without the locale's decimal comma.
        const std::string digits = std::to_string(10000 + i % 10000).substr(1);
        macro += "1,1,1," + std::to_string(i / 10000) + "." + digits + ",0*";
    }
    std::string flashes = "%ADD10M*%D10*";
    for (int i = 0; i < 40; ++i)
        flashes += "X" + std::to_string(i * 100000) + "Y0D03*";
    TLoaded l;
    LoadText(l, kMM + macro + "%" + flashes);
    ASSERT_TRUE(l.read);
    ASSERT_EQ(l.main.size(), 40u);
    // The flashes are 100000 units or 10 mm apart, so copy i must equal the first with i * 1e7 nm
    // added to x and y unchanged. The comparison is exact: working out the union anew at each
    // place could round differently.
    for (size_t i = 1; i < l.main.size(); ++i) {
        ASSERT_EQ(l.main[i].v.size(), l.main[0].v.size());
        for (size_t k = 0; k < l.main[0].v.size(); ++k)
            ASSERT_EQ(l.main[i].v[k], l.main[0].v[k] + (k % 2 ? 0 : 1e7 * static_cast<double>(i)));
    }
    ASSERT_EQ(l.main[0].kind, okPoly);
    double area = 0;
    // The points are stored as x, y, x, y, so k + 2 and k + 3 are the next point, and the modulo
    // closes the outline. The division by 2e12 holds the half of the shoelace formula and the
    // change to square millimetres.
    const std::vector<double>& v = l.main[0].v;
    for (size_t k = 0; k < v.size(); k += 2)
        area += v[k] * v[(k + 3) % v.size()] - v[(k + 2) % v.size()] * v[k + 1];
    // A disc of 1 mm diameter swept over 0.2999 mm: the disc's pi / 4 and a rectangle of 0.2999 by
    // 1.
    EXPECT_NEAR(area / 2e12, std::numbers::pi / 4 + 0.2999, 0.005);
    EXPECT_TRUE(l.boxes.texts.empty()) << l.boxes.All();

    // One dark square under thousands of clear discs, each a micrometre
    // beside the last: what stays is the square less the discs' sweep.
    std::string clear = "%ADD10R,200X200*%%ADD11C,100*%D10*X0Y0D03*%LPC*%D11*";
    // Ten units are 1000 nm, so the last of the 4000 discs lies 3.999 mm from the first.
    for (int i = 0; i < 4000; ++i)
        clear += "X" + std::to_string(10 * i) + "Y0D03*";
    TLoaded c;
    LoadText(c, kMM + clear);
    ASSERT_TRUE(c.read);
    // The square has 40000 square mm. The discs remove one disc of radius 50, pi * 2500, and a
    // strip 100 high and 3.999 long. The tolerance of 30 takes in the chords of the discs'
    // outline.
    EXPECT_NEAR(DarkArea(c.layout), 40000 - std::numbers::pi * 2500 - 100 * 3.999, 30);
    EXPECT_TRUE(c.boxes.texts.empty()) << c.boxes.All();
}

TEST(GerberReader, CancelStopsTheWorkOnArea)
{
    // Cancelled once the file is read: the clear shapes are not cut, the
    // read says so and is incomplete.
    class TCancelAtTheEnd : public TFormatHost {
    public:
        void Progress(int percent, const std::string&) override
        {
            // Progress of 100 is reported when the file has been read but the area work is still
            // to come, so the request falls exactly between the two.
            if (percent == 100)
                RequestCancel();
        }
    };
    TempDir dir;
    std::string text = kMM + "%ADD10R,200X200*%%ADD11C,100*%D10*X0Y0D03*%LPC*%D11*";
    for (int i = 0; i < 100; ++i)
        text += "X" + std::to_string(10 * i) + "Y0D03*";
    WriteFile(dir / "in.gbr", text + "M02*");
    TQ5Layout layout;
    TCancelAtTheEnd host;
    TOpenGBR reader(&layout, (dir / "in.gbr").string(), &host);
    // As at the object bound, Read returns true and Incomplete carries the news.
    EXPECT_TRUE(reader.Read());
    EXPECT_TRUE(reader.Incomplete());
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Reading was cancelled.");
    // Not even the dark square is there: shapes waiting for their cuts are not written uncut,
    // which would show copper the file had cleared.
    EXPECT_TRUE(Objects(layout.FindSymbol(-1)).empty());
}

TEST(GerberReader, LongLoadsCancelFromTheWaitDialog)
{
    // The editor's loads of Gerber, drill and DXF files show the wait
    // dialog; its Cancel ends the load, which keeps nothing and shows no
    // box. The files take seconds to read whole.
    VisibleMainForm form;
    // Says OK to the options dialogs that are asked through the hook, so that the wait dialog is
    // the one left to answer. The hook is global and is put back in the last line; keep the checks
    // in between non-fatal, since an ASSERT would return without restoring it.
    const TKtDialogHook previous = SetDialogHook([](const char*, void*) { return true; });
    TempDir dir;
    std::string gerber = kMM + "%ADD10C,0.1*%D10*", drill = "M48\nMETRIC\nT1C0.5\n%\nT1\n",
                dxf = "0\nSECTION\n2\nENTITIES\n";
    // Points on a grid of 1000 columns, written to all three texts in one pass. Every third point
    // also gives a DXF line, 200000 in all.
    for (int i = 0; i < 600000; ++i) {
        const std::string x = std::to_string(i % 1000 * 10), y = std::to_string(i / 1000 * 10);
        gerber += "X" + x + "Y" + y + "D03*\n";
        drill += "X" + x + "Y" + y + "\n";
        if (i % 3 == 0)
            dxf += "0\nLINE\n8\n0\n10\n" + x + "\n20\n" + y + "\n11\n" + x + ".5\n21\n" + y + "\n";
    }
    WriteFile(dir / "long.gbr", gerber + "M02*\n");
    WriteFile(dir / "long.drl", drill + "M30\n");
    WriteFile(dir / "long.dxf", dxf + "0\nENDSEC\n0\nEOF\n");
    for (const char* name : {"long.gbr", "long.drl", "long.dxf"}) {
        SCOPED_TRACE(name);
        bool shown = false;
        // Registered anew for each load. The caption restricts the answer to the wait dialog, and
        // shown proves that it really appeared and that the load did not end for another reason.
        OnModal(
            [&](TDlgCancel* dialog) {
                shown = true;
                dialog->CancelButton->click();
            },
            {.caption = QStringLiteral("Reading file - please wait")});
        TQ5Layout layout;
        // Cancelled through the layout, the load reports false, whereas the reader's own Read
        // returns true in the test above.
        EXPECT_FALSE(layout.LoadFile((dir / name).string(), 0));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(layout.FileName.empty());
        EXPECT_TRUE(Objects(layout.FindSymbol(-1)).empty());
    }
    SetDialogHook(previous);
}

namespace {

// The main symbol's records after reading the file with the reader's own
// host, cutting clear shapes from the shapes near them or from every shape
// kept so far; and how many kept shapes the changes of polarity looked at.
std::vector<TObj> ReadSettled(const fs::path& file, bool everyShape, uint64_t* visits = nullptr)
{
    TQ5Layout layout;
    TFormatHost host;
    TOpenGBR reader(&layout, file.string(), &host);
    // Has to be set before Read, which does the cutting.
    reader.settleEveryShape = everyShape;
    EXPECT_TRUE(reader.Read());
    EXPECT_FALSE(reader.Incomplete());
    // Counted during the read, so it is asked for afterwards; callers that do not need the number
    // leave the pointer null.
    if (visits)
        *visits = reader.SettleVisits();
    return Objects(layout.FindSymbol(-1));
}

// Exact in every field, with no tolerance for coordinates. It stands in the same namespace as TObj
// so that the comparison of two vectors finds it.
bool operator==(const TObj& a, const TObj& b)
{
    return a.kind == b.kind && a.v == b.v && a.width == b.width && a.nodes == b.nodes && a.index == b.index;
}

} // namespace

TEST(GerberReader, ClearShapesCutOnlyTheShapesNearThem)
{
    // Each file is read twice: clear shapes cut from the kept shapes the
    // index finds near them, and from every kept shape in turn. The records
    // must be the same, point for point and in the same order.
    std::mt19937 random(11);
    // The generator has a fixed seed, so a failing file can be made again by running the test once
    // more.
    const auto at = [&](int span) { return std::to_string(std::uniform_int_distribution<int>(0, span)(random)); };
    // Ends with G01 so that the regions drawn later have an interpolation mode.
    const std::string apertures = "%ADD10C,1*%%ADD11R,3X0.5*%%ADD12C,0.2*%%ADD13P,2X5X10*%%ADD14O,4X1*%G01*";
    // Dark and clear flashes, strokes and regions over one another, the
    // polarity changing often; sometimes inside a step and repeat.
    std::string mixed = kMM + apertures;
    bool clear = false;
    for (int i = 0; i < 400; ++i) {
        // Polarity changes at least every fifth step and otherwise with a chance of one in four,
        // so runs of dark and clear shapes vary in length.
        if (i % 5 == 0 || random() % 4 == 0) {
            clear = !clear;
            mixed += clear ? "%LPC*%" : "%LPD*%";
        }
        const std::string x = at(200000), y = at(200000);
        switch (random() % 5) {
        case 0: mixed += "D1" + std::to_string(random() % 5) + "*X" + x + "Y" + y + "D03*"; break;
        case 1: mixed += "D10*X" + x + "Y" + y + "D02*X" + at(200000) + "Y" + at(200000) + "D01*"; break;
        case 2:
            mixed += "G36*X" + x + "Y" + y + "D02*X" + at(200000) + "Y" + y + "D01*X" + at(200000) + "Y" +
                     at(200000) + "D01*X" + x + "Y" + y + "D01*G37*";
            break;
        case 3: mixed += "D11*X" + x + "Y" + y + "D03*"; break;
        // A repeat opens or closes only when this branch happens to fall on a step with remainder
        // 3 or 23 of 40. Some repeats therefore stay open for long, or a new one starts before the
        // last was closed.
        default: mixed += i % 40 == 3 ? "%SRX2Y3I1.5J2*%" : i % 40 == 23 ? "%SR*%" : "D12*X" + x + "Y" + y + "D03*";
        }
    }
    // One clear shape over hundreds of dark ones, twice, the second time
    // over darks that came after the first.
    std::string wide = kMM + apertures + "%ADD15R,25X25*%D12*";
    // The second pass shifts its dark discs by 0.3 mm, so they lie over the remains of the first,
    // and moves the clear square from x = 8 to x = 14 mm. The two squares overlap, so shapes
    // already cut are cut again.
    for (int pass = 0; pass < 2; ++pass) {
        wide += "%LPD*%D12*";
        for (int i = 0; i < 300; ++i)
            wide += "X" + std::to_string(i % 20 * 10000 + pass * 3000) + "Y" + std::to_string(i / 20 * 10000) + "D03*";
        wide += "%LPC*%D15*X" + std::to_string(80000 + pass * 60000) + "Y80000D03*";
    }
    // Darks after clears, each clear shape near a few earlier darks.
    std::string pairs = kMM + apertures + "D10*";
    // Clear and dark centres are 0.6 and 0.2 mm apart, about 0.63 mm, so the 1 mm discs overlap.
    // The clear disc also reaches the next dark on its right, which comes later in the file and
    // must stay whole.
    for (int i = 0; i < 300; ++i)
        pairs += "%LPD*%X" + std::to_string(i % 30 * 15000) + "Y" + std::to_string(i / 30 * 15000) + "D03*%LPC*%X" +
                 std::to_string(i % 30 * 15000 + 6000) + "Y" + std::to_string(i / 30 * 15000 + 2000) + "D03*";
    TempDir dir;
    for (const auto& [name, text] : {std::pair{"mixed", mixed}, {"wide", wide}, {"pairs", pairs}}) {
        SCOPED_TRACE(name);
        WriteFile(dir / "in.gbr", text + "M02*");
        const std::vector<TObj> near = ReadSettled(dir / "in.gbr", false);
        const std::vector<TObj> every = ReadSettled(dir / "in.gbr", true);
        // Two readings that both lost everything would be equal too; this rules that out.
        EXPECT_GT(near.size(), 10u);
        EXPECT_TRUE(near == every);
    }
}

TEST(GerberReader, AlternatingPolarityLooksOnlyNearEachClearShape)
{
    // Dark and clear flashes in turn, each pair apart from the others: a
    // change of polarity looks at the few kept shapes near it, not at every
    // shape so far.
    std::string text = "%FSLAX26Y26*%%MOMM*%%ADD10C,1*%D10*";
    constexpr int kPairs = 2000;
    for (int i = 0; i < kPairs; ++i) {
        // With six decimals a unit is 1 nm. The pairs stand 2 mm apart and the clear disc is 0.25
        // mm to the right, so it ends at 0.75 mm while the next dark disc begins at 1.5 mm. No
        // clear disc touches a neighbour.
        const int x = i % 100 * 2000000, y = i / 100 * 2000000;
        text += "%LPD*%X" + std::to_string(x) + "Y" + std::to_string(y) + "D03*%LPC*%X" + std::to_string(x + 250000) +
                "Y" + std::to_string(y) + "D03*";
    }
    TempDir dir;
    WriteFile(dir / "in.gbr", text + "M02*");
    uint64_t visits = 0;
    const std::vector<TObj> read = ReadSettled(dir / "in.gbr", false, &visits);
    // Each dark disc keeps a single crescent, so there is one object for each pair.
    EXPECT_EQ(read.size(), static_cast<size_t>(kPairs));
    // At most three looks for each pair, 6000 in all. Looking at every shape kept so far would
    // take about 2000 * 2000 / 2, two million.
    EXPECT_LE(visits, 3u * kPairs);
}
