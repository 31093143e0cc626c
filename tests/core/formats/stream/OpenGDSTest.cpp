/*
 * Builds GDS-II streams in memory, record by record, and checks what the reader makes of them:
 * objects, layers, references, messages and the incomplete mark. A stream goes to a file in a
 * temporary directory, the reader fills a layout from it, and the checks walk that layout's
 * symbols, layers and records. TLoaded does this for a single read and keeps the layout with the
 * boxes shown. TraceRead turns what a read leaves into one text, so that a read on several threads
 * can be compared with one on a single thread. Threads and ObjectLimit are set on the reader
 * before Read.
 */
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenGDS.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "foundation/KtLayer.h"

#include "GDSTestSupport.h"
#include "common/TestSupport.h"
#include "components/BoxTestSupport.h"
#include "components/KtDlgInput.h"
#include "core/document/SymbolTestSupport.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QString>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

using namespace gdstest;

namespace {

// One read of a byte string and its results. The reader and the temporary file live only inside
// the constructor, so what the checks need afterwards is kept here: the layout, the boxes shown,
// the return value and the error count. The sink is a member, so it already exists when the
// constructor body starts to read.
struct TLoaded {
    TQ5Layout layout;
    TRecordingSink sink;
    bool result = false;
    int errors = 0;

    explicit TLoaded(const std::string& bytes)
    {
        // Locals go in reverse order, so the reader is destroyed before the directory that holds
        // its file. The error count is copied out because the reader does not outlive the
        // constructor.
        vortest::TempDir dir;
        const auto path = dir / "t.gds";
        vortest::WriteFile(path, bytes);
        TOpenGDS reader(&layout, path.string());
        result = reader.Read();
        errors = reader.ErrorCount();
    }
    // Collects a symbol's records in list order by following NextObject; a null pointer or a
    // record of length 0 ends the walk. A name the layout does not know gives an empty list. The
    // pointers lead into the layout, so they hold only while this TLoaded lives.
    std::vector<const TVorObject*> Objects(const std::string& symbol = "TOP")
    {
        std::vector<const TVorObject*> list;
        const TQ5Symbol* s = layout.FindSymbol(symbol);
        for (const TVorObject* r = s ? s->GetObjectList() : nullptr; r && r->Length(); r = r->NextObject())
            list.push_back(r);
        return list;
    }
    // An object carries the id of a layer, not the LAYER and DATATYPE numbers of the file, so a
    // check on those numbers has to go through the layout's layer table.
    const TQ5Layer* LayerOf(const TVorObject* r) { return layout.GetLayer(r->GetLayer()); }
};

// Nine elements and two unknown records go in, eight objects come out in the order of the
// elements. The boundary whose four points coincide is dropped; the others map one to one, so o[2]
// is the path of one point and o[7] the text with the empty string.
TEST(OpenGDS, ElementsBecomeTheirObjects)
{
    // Two PROPVALUE records follow a single PROPATTR: both end up in the node's name, joined as
    // "a, b".
    const std::string label = Record(grNODE, gdNone) + Record(grLAYER, gdInt2, Int2({4}))
        + Record(grNODETYPE, gdInt2, Int2({2})) + XY({7, 8}) + Record(grPROPATTR, gdInt2, Int2({1}))
        + Text(grPROPVALUE, "a") + Text(grPROPVALUE, "b") + Record(grENDEL, gdNone);
    // One point gives a wire no direction. With WIDTH 100 the element becomes a circle of radius
    // 50 around that point, and a message says so.
    const std::string path1 = Record(grPATH, gdNone) + Record(grLAYER, gdInt2, Int2({2}))
        + Record(grWIDTH, gdInt4, Int4({100})) + XY({10, 20}) + Record(grENDEL, gdNone);
    // There is no WIDTH record, and the wire is expected to come out with width 1. PATHTYPE 2
    // arrives unchanged as style 2.
    const std::string path2 = Record(grPATH, gdNone) + Record(grLAYER, gdInt2, Int2({2}))
        + Record(grDATATYPE, gdInt2, Int2({3})) + Record(grPATHTYPE, gdInt2, Int2({2})) + XY({0, 0, 50, 0})
        + Record(grENDEL, gdNone);
    // A square standing on its corner: the centre is (0, 10), and a side runs 10 across and 10 up,
    // so it is sqrt(200) = 14.1421 long at 45 degrees. The DATATYPE of its layer comes from
    // BOXTYPE.
    const std::string box = Record(grBOX, gdNone) + Record(grLAYER, gdInt2, Int2({6}))
        + Record(grBOXTYPE, gdInt2, Int2({1})) + XY({0, 0, 10, 10, 0, 20, -10, 10, 0, 0}) + Record(grENDEL, gdNone);
    // Layer 300 brings the message about indexes higher than 255, yet the layer must keep its
    // number.
    const std::string text = Record(grTEXT, gdNone) + Record(grLAYER, gdInt2, Int2({300}))
        + Record(grTEXTTYPE, gdInt2, Int2({0})) + Record(grSTRANS, gdBitArray, Int2({0}))
        + Record(grMAG, gdReal8, Real8(2.5)) + XY({100, 200}) + Text(grSTRING, "hello")
        + Record(grPROPATTR, gdInt2, Int2({1})) + Text(grPROPVALUE, "p") + Record(grENDEL, gdNone);
    const std::string empty = Record(grTEXT, gdNone) + Record(grLAYER, gdInt2, Int2({1})) + XY({0, 0})
        + Text(grSTRING, "") + Record(grENDEL, gdNone);
    TLoaded f(File(Boundary(1, {0, 0, 100, 0, 100, 50, 0, 50, 0, 0})
                   + Boundary(1, {0, 0, 10, 10, 0, 20, -10, 10, 0, 0}) + Boundary(1, {5, 5, 5, 5, 5, 5, 5, 5})
                   + path1 + path2 + box + label + text + empty + Record(0x40, gdNone) + Record(0x40, gdNone)));
    ASSERT_TRUE(f.result);
    EXPECT_FALSE(f.layout.Incomplete);
    const auto o = f.Objects();
    ASSERT_EQ(o.size(), 8u);

    ASSERT_EQ(o[0]->Kind(), okRect);
    // Room for the longest set of values read here, the five of the box; the rectangle is compared
    // on four of them and the circle on three.
    double v[5];
    static_cast<const TDpRect*>(o[0])->GetData(v);
    EXPECT_EQ(std::vector<double>(v, v + 4), (std::vector<double> {0, 0, 100, 50}));
    EXPECT_EQ(f.LayerOf(o[0])->LayerNumber, 1);
    EXPECT_EQ(f.LayerOf(o[0])->Datatype, 0);

    ASSERT_EQ(o[1]->Kind(), okPoly);
    // The element lists five points, the last repeating the first. The closing point is not
    // stored, which leaves four.
    EXPECT_EQ(static_cast<const TDpPoly*>(o[1])->GetNumPoints(), 4u);

    ASSERT_EQ(o[2]->Kind(), okCircle);
    static_cast<const TDpCircle*>(o[2])->GetData(v);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double> {10, 20, 50}));

    ASSERT_EQ(o[3]->Kind(), okWire);
    EXPECT_EQ(static_cast<const TDpWire*>(o[3])->GetWidth(), 1);
    EXPECT_EQ(static_cast<const TDpWire*>(o[3])->GetStyle(), 2);
    EXPECT_EQ(f.LayerOf(o[3])->Datatype, 3);

    ASSERT_EQ(o[4]->Kind(), okBox);
    static_cast<const TDpBox*>(o[4])->GetData(v);
    EXPECT_NEAR(v[0], 0, 1e-9);
    EXPECT_NEAR(v[1], 10, 1e-9);
    EXPECT_NEAR(v[2], 14.142135623730951, 1e-3);
    EXPECT_NEAR(v[3], 14.142135623730951, 1e-3);
    EXPECT_NEAR(v[4], 45, 1e-9);
    EXPECT_EQ(f.LayerOf(o[4])->Datatype, 1);

    // The node keeps its own properties only: the label's property after
    // it is not appended.
    ASSERT_EQ(o[5]->Kind(), okSnapNode);
    EXPECT_EQ(static_cast<const TDpSnapNode*>(o[5])->Name(), u"a, b");
    EXPECT_FALSE(static_cast<const TDpSnapNode*>(o[5])->IsLabel());

    // Texts are labels, not lettering: the string, position, size and
    // layer of the element; an empty string is a label too.
    ASSERT_EQ(o[6]->Kind(), okSnapNode);
    const auto* read = static_cast<const TDpSnapNode*>(o[6]);
    EXPECT_TRUE(read->IsLabel());
    EXPECT_EQ(read->Name(), u"hello");
    EXPECT_EQ(read->X(), 100);
    EXPECT_EQ(read->Y(), 200);
    EXPECT_EQ(read->Magnification(), 2.5);
    // The string takes part in the record's length: "hello" makes the label one unit longer than
    // the empty one, which has 21.
    EXPECT_EQ(read->Length(), 22u);
    EXPECT_EQ(f.LayerOf(o[6])->LayerNumber, 300);
    ASSERT_EQ(o[7]->Kind(), okSnapNode);
    EXPECT_TRUE(static_cast<const TDpSnapNode*>(o[7])->IsLabel());
    EXPECT_EQ(static_cast<const TDpSnapNode*>(o[7])->Name(), u"");
    EXPECT_EQ(o[7]->Length(), 21u);

    EXPECT_EQ(f.errors, 0);
    EXPECT_TRUE(f.sink.Has(u"Some polygons with only 1 or 2 vertices have been ignored."));
    EXPECT_TRUE(f.sink.Has(u"Some wires with only 1 node have been converted into circles."));
    EXPECT_TRUE(f.sink.Has(u"The file contains layers with an index higher than 255."));
    // Has only tells that a text was shown at least once. Counting the boxes proves that two
    // unknown records give one message, not two.
    int unrecognized = 0;
    for (const TBox& b : f.sink.boxes)
        unrecognized += b.text == u"Some unrecognized records have been ignored.";
    EXPECT_EQ(unrecognized, 1);
}

// Past the bound on the objects of one load the read stops with its text
// and keeps what it made; the layout is marked incomplete.
// A path of type 4 ends where its BGNEXTN and ENDEXTN put them: beyond its
// end points for a positive value, inside for a negative one; both half
// the width make the extended end style.
TEST(OpenGDS, PathsOfType4KeepTheirOwnExtensions)
{
    // Makes a path of width 10 on layer 1. The first value of extensions is the one at the start,
    // the second the one at the end; an empty list writes neither record.
    const auto path = [](std::initializer_list<int> extensions, const std::vector<double>& xy) {
        std::string f = Record(grPATH, gdNone) + Record(grLAYER, gdInt2, Int2({1}))
            + Record(grPATHTYPE, gdInt2, Int2({4})) + Record(grWIDTH, gdInt4, Int4({10}));
        // ENDEXTN is the record type that follows BGNEXTN, so stepping the type once per value
        // names both records. A third value would run on into an unrelated type.
        int type = grBGNEXTN;
        for (int e : extensions)
            f += Record(type++, gdInt4, Int4({static_cast<double>(e)}));
        return f + XY(xy) + Record(grENDEL, gdNone);
    };
    // Expected points, worked out for {20, -30}: the start moves 20 back along the first segment,
    // from x = 0 to -20; the last segment runs up to (100, 50) and is shortened by 30, to (100,
    // 20). For {5, 5} both values are half the width of 10, so the style carries the extension and
    // the points stay as given.
    struct Case {
        std::string element;
        int style;
        std::vector<double> points;
    } const cases[] = {
        {path({}, {0, 0, 100, 0}), weFlat, {0, 0, 100, 0}},
        {path({20, -30}, {0, 0, 100, 0, 100, 50}), weFlat, {-20, 0, 100, 0, 100, 20}},
        {path({0, 7}, {0, 0, 0, 100}), weFlat, {0, 0, 0, 107}},
        {path({5, 5}, {0, 0, 100, 0}), weExtended, {0, 0, 100, 0}},
        // An end point given twice: the extension follows the segment
        // that has a length, and the repeat moves with the end.
        {path({-10, 0}, {0, 0, 0, 0, 100, 0}), weFlat, {10, 0, 10, 0, 100, 0}},
    };
    for (const Case& k : cases) {
        TLoaded f(File(k.element));
        ASSERT_TRUE(f.result);
        const auto o = f.Objects();
        ASSERT_EQ(o.size(), 1u);
        ASSERT_EQ(o[0]->Kind(), okWire);
        const auto* w = static_cast<const TDpWire*>(o[0]);
        EXPECT_EQ(w->GetStyle(), k.style);
        // GetData writes an x and a y for each point, so the buffer needs twice the number of
        // points.
        std::vector<double> xy(2 * w->GetNumPoints());
        w->GetData(xy.data(), w->GetNumPoints());
        EXPECT_EQ(xy, k.points);
    }
}

// Five boundaries against a bound of 3. The read still returns true, because stopping at the bound
// is a shortened read and not a refused one; the reader and the layout both carry the incomplete
// mark.
TEST(OpenGDS, ObjectBoundStopsTheRead)
{
    std::string elements;
    for (int i = 0; i < 5; ++i)
        elements += Boundary(1, {0, 0, 10.0 + i, 0, 10.0 + i, 5, 0, 5, 0, 0});
    vortest::TempDir dir;
    const auto path = dir / "t.gds";
    vortest::WriteFile(path, File(elements));
    TQ5Layout layout;
    TFormatHost host;
    // With a host passed in, the messages are collected there and can be read after the load, so
    // no box sink is needed.
    TOpenGDS reader(&layout, path.string(), &host);
    reader.ObjectLimit = 3;
    EXPECT_TRUE(reader.Read());
    EXPECT_TRUE(reader.Incomplete());
    EXPECT_TRUE(layout.Incomplete);
    const auto messages = host.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].text, "The file expands to more than 3 objects; reading stopped.");
    int n = 0;
    // Counts records the way TLoaded::Objects does, ending on a record of length 0 as well as on
    // null.
    for (const TVorObject* r = layout.FindSymbol("TOP")->GetObjectList(); r && r->Length(); r = r->NextObject())
        ++n;
    EXPECT_EQ(n, 3);
}

TEST(OpenGDS, UnitsScaleCoordinates)
{
    // A database unit of 1e-8 metres makes the stored coordinates ten times those of the file: 10
    // becomes 100, 5 becomes 50 and 3 becomes 30. The boundary is not closed here, and all four of
    // its points are kept.
    TLoaded f(File(Boundary(1, {0, 0, 10, 0, 10, 5, 3, 5}), 1e-8));
    ASSERT_TRUE(f.result);
    const auto o = f.Objects();
    ASSERT_EQ(o.size(), 1u);
    const auto* p = static_cast<const TDpPoly*>(o[0]);
    ASSERT_EQ(p->GetNumPoints(), 4u);
    std::vector<double> xy(8);
    p->GetData(xy.data(), 4);
    EXPECT_EQ(xy, (std::vector<double> {0, 0, 100, 0, 100, 50, 30, 50}));
}

// TOP places LATER before the file defines it, and the file then defines it twice. The name must
// lead to one symbol that holds the boundaries of both definitions, and both placements must carry
// that symbol's index.
TEST(OpenGDS, ReferencesFindTheirStructures)
{
    // 0x8000 sets the top bit of STRANS, the reflection about the x axis. It applies before
    // magnification and rotation, which decides the signs in the matrix below.
    const std::string sref = Record(grSREF, gdNone) + Text(grSNAME, "LATER") + Record(grSTRANS, gdBitArray, Int2({0x8000}))
        + Record(grMAG, gdReal8, Real8(2)) + Record(grANGLE, gdReal8, Real8(90)) + XY({10, 20}) + Record(grENDEL, gdNone);
    // The second and third points of an AREF span the whole array, not one step: 300 over 3
    // columns is a pitch of 100, and 100 over 2 rows a pitch of 50. COLROW gives the columns
    // first.
    const std::string aref = Record(grAREF, gdNone) + Text(grSNAME, "LATER") + Record(grCOLROW, gdInt2, Int2({3, 2}))
        + XY({0, 0, 300, 0, 0, 100}) + Record(grENDEL, gdNone);
    const std::string bytes = Head() + BeginStructure("TOP") + sref + aref + EndStructure() + BeginStructure("LATER")
        + Boundary(1, {0, 0, 1, 0, 1, 1}) + EndStructure() + BeginStructure("LATER")
        + Boundary(1, {0, 0, 2, 0, 2, 2}) + EndStructure() + EndLib();
    TLoaded f(bytes);
    ASSERT_TRUE(f.result);
    const TQ5Symbol* later = f.layout.FindSymbol(std::string("LATER"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(f.Objects("LATER").size(), 2u);
    const auto o = f.Objects();
    ASSERT_EQ(o.size(), 2u);
    ASSERT_EQ(o[0]->Kind(), okSymbol);
    const auto* i = static_cast<const TDpSymbol*>(o[0]);
    EXPECT_EQ(i->GetIndex(), later->Index);
    const TVorMatrix m = i->GetMatrix();
    double sx, sy, a, dx, dy;
    // Only the offset is taken from the decomposition; the four matrix terms are compared
    // directly.
    m.Decompose(sx, sy, a, dx, dy);
    // A point (x, y) is reflected to (x, -y), doubled to (2x, -2y) and turned by 90 degrees to
    // (2y, 2x). That leaves 0 on the diagonal and 2 in both other places. The cosine of 90 degrees
    // is not exactly 0 in floating point, hence the tolerance.
    EXPECT_NEAR(m.m11, 0, 1e-12);
    EXPECT_NEAR(m.m12, 2, 1e-12);
    EXPECT_NEAR(m.m21, 2, 1e-12);
    EXPECT_NEAR(m.m22, 0, 1e-12);
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, 20);
    ASSERT_EQ(o[1]->Kind(), okArray);
    const auto* arr = static_cast<const TDpArray*>(o[1]);
    EXPECT_EQ(arr->GetIndex(), later->Index);
    EXPECT_EQ(arr->Columns(), 3);
    EXPECT_EQ(arr->Rows(), 2);
}

// A file of the tops TOP (first) and B, once behind another tool's metadata
// cell placing a variant at the origin: the real box offers TOP, Return
// takes it, as a batch run does.
TEST(OpenGDS, TheMainSymbolBoxStartsOnTheFirstTopOfTheFile)
{
    const std::string sref = Record(grSREF, gdNone) + Text(grSNAME, "VARIANT") + XY({0, 0}) + Record(grENDEL, gdNone);
    const std::string tops = BeginStructure("TOP") + Boundary(1, {0, 0, 10, 0, 10, 10}) + sref + EndStructure()
        + BeginStructure("B") + Boundary(1, {0, 0, 20, 0, 20, 20}) + EndStructure() + BeginStructure("VARIANT")
        + Boundary(1, {0, 0, 5, 0, 5, 5}) + EndStructure() + EndLib();
    // Nothing places this structure, so it is a top as well, and in the second stream it stands
    // before TOP. Taking simply the first unplaced structure would offer it instead.
    const std::string context = BeginStructure("$$$CONTEXT_INFO$$$") + sref + EndStructure();
    for (const std::string& bytes : {Head() + tops, Head() + context + tops}) {
        vortest::TempDir dir;
        const auto path = dir / "tops.gds";
        vortest::WriteFile(path, bytes);
        for (bool person : {true, false}) {
            SCOPED_TRACE(person ? "a person presses Return" : "a batch run");
            // A batch run (the benchmark's convert) takes what is offered.
            struct TTakeOffered : TKtBoxSink {
                // Confirms with the answer as it stands, so whatever the box had preselected
                // becomes the choice.
                TKtBoxAnswer Show(const TKtBoxRequest&, const TKtBoxAnswer& current) override
                {
                    TKtBoxAnswer a = current;
                    a.modalResult = mrOk;
                    return a;
                }
            } takeOffered;
            std::unique_ptr<vortest::VisibleMainForm> form;
            QString shown;
            // A null sink lets the real box appear, for the run with a person. The sink in place
            // before is kept, since it has to come back after each pass.
            TKtBoxSink* const before = SetBoxSink(person ? nullptr : &takeOffered);
            // The guard also runs when an ASSERT leaves the test early. It is declared after
            // takeOffered and so fires first, before the sink it takes out of use is destroyed.
            const auto restore = qScopeGuard([before] { SetBoxSink(before); });
            if (person) {
                // The handler has to be in place before LoadFile, which does not come back until
                // the modal box is closed. The text is read before Return is sent, while the box
                // is still open.
                form = std::make_unique<vortest::VisibleMainForm>();
                // The load's wait box comes first and is passed over.
                vortest::OnModal(
                    [&shown](TKtDlgInput* box) {
                        shown = box->ComboBox->currentText();
                        QTest::keyClick(box->ComboBox, Qt::Key_Return);
                    },
                    {.caption = QStringLiteral("Main symbol...")});
            }
            TQ5Layout layout;
            ASSERT_TRUE(layout.LoadFile(path.string(), 0));
            if (person)
                EXPECT_EQ(shown, QStringLiteral("TOP"));
            // The chosen symbol becomes the head of the layout's symbol list.
            EXPECT_EQ(layout.Symbols->Name, "TOP");
        }
    }
}

// Each symbol's placed-symbol list and reference count after the read are
// those its records give, for a structure read in two parts too.
TEST(OpenGDS, PlacedSymbolListsFollowTheRecords)
{
    const auto sref = [](const std::string& name) {
        return Record(grSREF, gdNone) + Text(grSNAME, name) + XY({10, 20}) + Record(grENDEL, gdNone);
    };
    const std::string aref = Record(grAREF, gdNone) + Text(grSNAME, "LEAF") + Record(grCOLROW, gdInt2, Int2({2, 2}))
        + XY({0, 0, 20, 0, 0, 20}) + Record(grENDEL, gdNone);
    // MID comes in two parts with LEAF between them: the first places LEAF, the second an array of
    // LEAF and the symbol OTHER, which is never defined. The counts of the second part have to be
    // added to those of the first.
    const std::string bytes = Head() + BeginStructure("TOP") + sref("MID") + sref("LEAF") + sref("MID") + aref
        + EndStructure() + BeginStructure("MID") + sref("LEAF") + Boundary(1, {0, 0, 1, 0, 1, 1}) + EndStructure()
        + BeginStructure("LEAF") + Boundary(1, {0, 0, 2, 0, 2, 2}) + EndStructure() + BeginStructure("MID")
        + aref + sref("OTHER") + EndStructure() + EndLib();
    TLoaded f(bytes);
    ASSERT_TRUE(f.result);
    using TList = std::pair<int32_t, std::vector<std::pair<int32_t, int32_t>>>;
    // Takes a copy of the reference count and of the entries in their order, because
    // UpdateSubsymbolList rebuilds them in place and the state left by the read would be lost.
    const auto list = [](const TQ5Symbol* s) {
        TList l{s->RefCount, {}};
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            l.second.push_back({s->Subsymbols[i].index, static_cast<int32_t>(s->Subsymbols[i].refCount)});
        return l;
    };
    int symbols = 0;
    for (TQ5Symbol* s = f.layout.Symbols; s; s = s->Next, ++symbols) {
        const TList read = list(s);
        // Recounts from the records themselves. If the list differs afterwards, the one kept up
        // during the read was wrong.
        EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
        EXPECT_EQ(read, list(s)) << s->Name;
    }
    // TOP, MID, LEAF and the undefined OTHER, plus the symbol the layout has of its own at the
    // head of the list.
    EXPECT_EQ(symbols, 5);
    const TQ5Symbol* top = f.layout.FindSymbol(std::string("TOP"));
    ASSERT_NE(top, nullptr);
    // RefCount counts the placements a symbol makes, not how often it is placed: TOP is placed
    // nowhere and has 4, namely MID twice, LEAF once and one array. An array counts once whatever
    // its size. The four placements name two symbols, hence two entries.
    EXPECT_EQ(top->RefCount, 4);
    EXPECT_EQ(top->NumSubsymbols, 2u);
    EXPECT_EQ(f.layout.FindSymbol(std::string("MID"))->RefCount, 3);
}

// Every reader leaves each symbol's entries exactly as its records give
// them: on the files other tools wrote, and on a top structure placing
// hundreds of cells (looked up through the index), in one part and in
// several, first and last placements of a cell far apart.
TEST(OpenGDS, ReadersLeaveEntriesAsTheRecordsGiveThem)
{
    // Every file in these folders takes part, so a new test file is checked without a change here.
    // A missing folder makes directory_iterator throw and the test fail.
    for (const char* folder : {"gds", "oasis", "cif"})
        for (const auto& entry : std::filesystem::directory_iterator(vortest::TestDataDir() / folder)) {
            TQ5Layout layout;
            TRecordingSink sink;
            ASSERT_TRUE(layout.LoadFile(entry.path().string(), 0)) << entry.path();
            for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next)
                EXPECT_TRUE(symtest::EntriesFollowRecords(s)) << entry.path();
        }

    constexpr int kCells = 300;
    std::string cells, top;
    // 7 and 300 have no common factor, so i * 7 % 300 passes through each cell once in scattered
    // order: C0, C7, C14 and so on, with C1 only at i = 43.
    for (int i = 0; i < kCells; ++i) {
        cells += BeginStructure("C" + std::to_string(i)) + Boundary(1, {0, 0, 1, 0, 1, 1}) + EndStructure();
        top += Record(grSREF, gdNone) + Text(grSNAME, "C" + std::to_string(i * 7 % kCells))
            + XY({static_cast<double>(i), 0}) + Record(grENDEL, gdNone);
    }
    // Places every fifth cell a second time, 60 in all. These must raise the count of an entry
    // made long before; the list still ends with 300 entries for 360 placements.
    for (int i = 0; i < kCells; i += 5)
        top += Record(grSREF, gdNone) + Text(grSNAME, "C" + std::to_string(i)) + XY({0, static_cast<double>(i)})
            + Record(grENDEL, gdNone);
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        vortest::TempDir dir;
        const auto path = dir / "cells.gds";
        // TOP is written ahead of the cells, so each name is met in a placement before its
        // structure is defined.
        vortest::WriteFile(path, Head() + BeginStructure("TOP") + top + EndStructure() + cells + EndLib());
        TQ5Layout layout;
        TOpenGDS reader(&layout, path.string());
        reader.Threads = threads;
        ASSERT_TRUE(reader.Read());
        const TQ5Symbol* s = layout.FindSymbol(std::string("TOP"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->NumSubsymbols, static_cast<uint32_t>(kCells));
        EXPECT_TRUE(symtest::EntriesFollowRecords(s, {-1, 100000}));
    }
}

// Damaged files: each stops with its message, keeps what came before and
// marks the layout incomplete; a broken head reads nothing.
TEST(OpenGDS, DamagedFilesSaySoAndStayIncomplete)
{
    // The one sound element in front of the damage. It is what the check for at least one object
    // in TOP finds when a read stops part-way.
    const std::string good = Boundary(1, {0, 0, 10, 0, 10, 10});
    const std::string start = Head() + BeginStructure("TOP") + good;
    struct TCase {
        const char* name;
        std::string bytes;
        std::u16string message;
        // What Read returns: true when the read got past the head and kept something, false when
        // the head itself is unusable.
        bool result;
    };
    // The offset 140 in two of the messages is the size of start, the place where the damaged
    // record begins. A literal holding a zero byte is given with its length, since std::string
    // would otherwise end it at the zero.
    const TCase cases[] = {
        {"no ENDLIB", start, u"The file ended without ENDLIB record.", true},
        {"cut record", start + good.substr(0, 12), u"The file ends in the middle of a record.", true},
        {"length 0", start + std::string(2, '\0') + good, u"Invalid record length 0 at byte 140.", true},
        {"length 2", start + std::string("\0\x02", 2) + good, u"Invalid record length 2 at byte 140.", true},
        {"second HEADER", start + Record(grHEADER, gdInt2, Int2({600})) + good + EndStructure() + EndLib(),
         u"Unexpected HEADER record.", true},
        {"SREF without points", start + Record(grSREF, gdNone) + Text(grSNAME, "TOP") + XY({}),
         u"SREF record with too few XY points.", true},
        {"SREF without SNAME", start + Record(grSREF, gdNone) + XY({0, 0}), u"SREF record without SNAME record.",
         true},
        {"AREF short", start + Record(grAREF, gdNone) + Text(grSNAME, "X") + Record(grCOLROW, gdInt2, Int2({1, 1}))
             + XY({0, 0, 1, 1}),
         u"AREF record with too few XY points.", true},
        {"AREF without COLROW", start + Record(grAREF, gdNone) + Text(grSNAME, "X") + XY({0, 0, 1, 0, 0, 1}),
         u"AREF record without COLROW record.", true},
        {"BOX short", start + Record(grBOX, gdNone) + XY({0, 0, 1, 0, 1, 1}), u"BOX record with too few XY points.",
         true},
        {"TEXT without points", start + Record(grTEXT, gdNone) + Text(grSTRING, "x"),
         u"TEXT record with too few XY points.", true},
        {"XY outside", start + EndStructure() + Record(grBOUNDARY, gdNone) + XY({0, 0, 1, 0, 1, 1}),
         u"XY record outside symbol definition", true},
        {"duplicate LAYER", start + Record(grBOUNDARY, gdNone) + Record(grLAYER, gdInt2, Int2({1}))
             + Record(grLAYER, gdInt2, Int2({1})),
         u"Duplicate LAYER record.", true},
        {"UNITS 0", File(good, 0), u"Invalid UNITS record: the database unit must be a positive length.", false},
        {"UNITS negative", File(good, -1e-9), u"Invalid UNITS record: the database unit must be a positive length.",
         false},
        {"no GDS", "hello world", u"", false},
        {"no UNITS", Record(grHEADER, gdInt2, Int2({600})) + Record(grBGNLIB, gdInt2, Date()), u"Missing UNITS record.",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLoaded f(c.bytes);
        EXPECT_EQ(f.result, c.result);
        // Every damaged file must show at least one box; the checks below read the first one and
        // would have nothing to look at otherwise.
        ASSERT_FALSE(f.sink.boxes.empty());
        if (!c.message.empty()) {
            EXPECT_TRUE(f.sink.Has(c.message)) << QString::fromStdU16String(f.sink.boxes[0].text).toStdString();
        }
        EXPECT_TRUE(f.sink.boxes[0].error);
        // A refused file is not checked for the incomplete mark or for objects, since nothing was
        // read from it.
        if (c.result) {
            EXPECT_TRUE(f.layout.Incomplete);
            EXPECT_GE(f.Objects().size(), 1u);
        }
    }
}

} // namespace

namespace {

// The layout's own load and save pick the GDS-II reader and writer by type.
TEST(OpenGDS, LayoutLoadsAndSavesGDSFiles)
{
    vortest::TempDir dir;
    const auto path = dir / "cut.gds";
    // The stream stops after an element, with neither ENDSTR nor ENDLIB. Loading succeeds all the
    // same and marks the layout incomplete.
    vortest::WriteFile(path, Head() + BeginStructure("TOP") + Boundary(1, {0, 0, 10, 0, 10, 10}));
    TRecordingSink sink;
    TQ5Layout layout;
    ASSERT_TRUE(layout.LoadFile(path.string(), 0));
    EXPECT_TRUE(layout.Incomplete);
    EXPECT_TRUE(sink.Has(u"The file ended without ENDLIB record."));

    // The same layout is loaded again on purpose: the mark left by the cut file must be gone after
    // a complete one.
    ASSERT_TRUE(layout.LoadFile((vortest::TestDataDir() / "gds" / "librecell.gds").string(), 0));
    EXPECT_FALSE(layout.Incomplete);
    ASSERT_NE(layout.FindSymbol(std::string("AND2X1")), nullptr);
    // The dialog serves as a carrier of settings: its fields are filled in by hand and it is never
    // executed.
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "out.gds").string();
    dialog.FilterIndex = 3;
    dialog.CreateLayermap = false;
    ASSERT_TRUE(layout.SaveFile(&dialog));
    const std::string written = vortest::ReadFile(dir / "out.gds");
    // GDS-II files are traditionally written in blocks of 2048 bytes, so the saved size must be a
    // whole number of them.
    EXPECT_EQ(written.size() % 2048, 0u);
    EXPECT_NE(written.find("AND2X1"), std::string::npos);
}

} // namespace

namespace {

// All a read leaves behind, in one text: every symbol with its records word
// by word, bounds and placed-symbol list, every layer, every box shown, the
// incomplete mark. Two reads of one file must give the same text.
struct TReadTrace {
    std::string text;
    // Stays out of the text, because it is meant to differ between the two reads while the texts
    // must be equal.
    bool parallel = false;
    // Where the reader says its placed-symbol lists are current: a count
    // over every symbol's records gives the same lists; where it says every
    // record's layer was made: the walk for missing layers adds none.
    bool countedRight = true;
};

// One line per symbol: its index, its reference count and its entries as index and count. Order
// matters, so the same entries in another order count as a difference.
std::string PlacementLists(const TQ5Layout& layout)
{
    std::string t;
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        t += std::to_string(s->Index) + " refs " + std::to_string(s->RefCount) + ":";
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            t += " " + std::to_string(s->Subsymbols[i].index) + "x" + std::to_string(s->Subsymbols[i].refCount);
        t += "\n";
    }
    return t;
}

std::string LayerList(const TQ5Layout& layout)
{
    std::string t;
    for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
        t += std::to_string(l->Id) + " " + std::to_string(l->LayerNumber) + "/" + std::to_string(l->Datatype) + "\n";
    return t;
}

// Reads a file with the given settings and writes the outcome into a text. The text is complete
// before the two checks at the end run, since those rebuild the lists and may add layers. An
// objectLimit of 0 does not cut a read short, not even with the hundred thousand placements used
// further down.
TReadTrace TraceRead(const std::string& path, int threads, uint64_t objectLimit = 0)
{
    TQ5Layout layout;
    TRecordingSink sink;
    TOpenGDS reader(&layout, path);
    reader.Threads = threads;
    reader.ObjectLimit = objectLimit;
    std::string t = reader.Read() ? "read\n" : "refused\n";
    t += "errors " + std::to_string(reader.ErrorCount()) + " incomplete " + std::to_string(layout.Incomplete)
        + " deep " + std::to_string(reader.TooDeep()) + "\n";
    // The boxes go in by order of appearance with their kind in front, so a message that comes
    // twice, too late or as an error instead of a notice shows up as a difference.
    for (const TBox& b : sink.boxes)
        t += (b.error ? "error " : "box ") + QString::fromStdU16String(b.text).toStdString() + "\n";
    for (const TQ5Layer* l = layout.Layers; l; l = l->Next)
        t += "layer " + std::to_string(l->Id) + " " + std::to_string(l->LayerNumber) + "/" + std::to_string(l->Datatype)
            + "\n";
    for (const TQ5Symbol* s = layout.Symbols; s; s = s->Next) {
        char bounds[160];
        // 17 significant digits tell any two different doubles apart, so bounds that differ in the
        // last bit give different texts. Four such numbers take at most 24 characters each, well
        // within the buffer.
        std::snprintf(bounds, sizeof bounds, " %.17g %.17g %.17g %.17g", s->Xmin, s->Ymin, s->Xmax, s->Ymax);
        t += "symbol " + std::to_string(s->Index) + " " + s->Name + bounds + " refs " + std::to_string(s->RefCount)
            + " records " + std::to_string(s->Records().Count()) + " words " + std::to_string(s->Records().Used()) + "\n";
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            t += " child " + std::to_string(s->Subsymbols[i].index) + " x" + std::to_string(s->Subsymbols[i].refCount);
        // The records are appended as raw bytes, 8 to a word. They hold layer ids and symbol
        // indexes, so two texts agree only if both reads numbered layers and symbols alike. The
        // text may contain zero bytes from here on.
        if (s->Records().Data())
            t.append(reinterpret_cast<const char*>(s->Records().Data()), s->Records().Used() * 8);
        t += "\n";
    }
    bool countedRight = true;
    // Checked only where the reader claims that its lists are current; without the claim
    // countedRight stays true.
    if (reader.PlacementsCounted()) {
        const std::string kept = PlacementLists(layout);
        for (TQ5Symbol* s = layout.Symbols; s; s = s->Next)
            EXPECT_TRUE(s->UpdateSubsymbolList().Stored());
        countedRight = kept == PlacementLists(layout);
    }
    // CheckMissingLayers adds a layer for any record whose layer does not exist yet. An unchanged
    // list proves that the reader had made them all.
    if (reader.LayersMade()) {
        const std::string layers = LayerList(layout);
        layout.CheckMissingLayers();
        countedRight = countedRight && layers == LayerList(layout);
    }
    return {t, reader.ReadInParallel(), countedRight};
}

} // namespace

// What the format does not allow and a reader can still make sense of is
// read on, said once after the read (counted, the first places named) on
// one thread and on several alike, and kept as a user would expect: a record
// of odd length as it stands, an array of no column or row or of a negative
// count of them left out, structures placed and never defined as empty
// symbols.
TEST(OpenGDS, IrregularRecordsAreSaidAndKeptAsAUserExpects)
{
    const std::string box = Boundary(1, {0, 0, 10, 0, 10, 10});
    const auto aref = [](int columns, int rows) {
        return Record(grAREF, gdNone) + Text(grSNAME, "LEAF") + Record(grCOLROW, gdInt2, Int2({columns, rows}))
            + XY({0, 0, 100, 0, 0, 100}) + Record(grENDEL, gdNone);
    };
    const std::string leaf = BeginStructure("LEAF") + box + EndStructure();
    // A TEXT whose string "abc" is not padded to an even length.
    const std::string oddText = Record(grTEXT, gdNone) + Record(grLAYER, gdInt2, Int2({2}))
        + Record(grTEXTTYPE, gdInt2, Int2({0})) + XY({5, 5}) + std::string("\x00\x07\x19\x06" "abc", 7)
        + Record(grENDEL, gdNone);
    std::string many;
    // A hundred thousand placements of one undefined name must still be reported as one structure.
    // Together with OTHER and the box that makes 100002 records in TOP.
    for (int i = 0; i < 100000; ++i)
        many += Record(grSREF, gdNone) + Text(grSNAME, "MISSING") + XY({10.0 * i, 0}) + Record(grENDEL, gdNone);
    many += Record(grSREF, gdNone) + Text(grSNAME, "OTHER") + XY({0, 0}) + Record(grENDEL, gdNone);
    struct TCase {
        const char* name;
        std::string bytes;
        std::string message;
        size_t topRecords;
    };
    // 0xffff is -1 in the signed 16 bits of COLROW. Of the four arrays three are left out, so TOP
    // keeps one array and the box. The odd record starts at byte 168: 140 bytes up to the end of
    // the first box, then 28 for TEXT, LAYER, TEXTTYPE and XY.
    const TCase cases[] = {
        {"COLROW 0 and -1", Head() + leaf + BeginStructure("TOP") + aref(0, 2) + aref(2, 0) + aref(0xffff, 2)
                               + aref(2, 2) + box + EndStructure() + EndLib(),
         "box 3 arrays have no columns or rows, or a negative count of them (COLROW), and were left out: in 'TOP'.",
         2},
        {"odd length", File(box + oddText + box),
         "box 1 record has an odd length, which GDS-II does not allow (the first at byte 168); the file may be "
         "damaged. It was read as it stands.",
         3},
        {"undefined structures", File(box + many),
         "box The file places 2 structures that it does not define: 'MISSING', 'OTHER'. They are kept as empty "
         "symbols.",
         100002},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        vortest::TempDir dir;
        const auto path = dir / "t.gds";
        vortest::WriteFile(path, c.bytes);
        const TReadTrace one = TraceRead(path.string(), 1);
        // These oddities are notices: they neither count as errors nor mark the layout incomplete.
        EXPECT_NE(one.text.find("errors 0 incomplete 0"), std::string::npos);
        // The newlines on both sides make the whole line match, and "box" at its start shows that
        // it was not raised as an error. On failure only the head of the text is printed, as raw
        // record bytes come later in it.
        EXPECT_NE(one.text.find("\n" + c.message + "\n"), std::string::npos) << one.text.substr(0, 600);
        EXPECT_TRUE(one.text == TraceRead(path.string(), 3).text);
        TLoaded f(c.bytes);
        EXPECT_EQ(f.Objects().size(), c.topRecords);
    }
    TLoaded odd(File(box + oddText + box));
    const auto o = odd.Objects();
    ASSERT_EQ(o.size(), 3u);
    ASSERT_EQ(o[1]->Kind(), okSnapNode);
    EXPECT_EQ(static_cast<const TDpSnapNode*>(o[1])->Name(), u"abc");
}

// Structures parsed on worker threads leave exactly what one thread leaves,
// on files other tools wrote and on files that stop the parallel read.
TEST(OpenGDS, ThreadedReadMatchesOneThread)
{
    for (const auto& entry : std::filesystem::directory_iterator(vortest::TestDataDir() / "gds")) {
        SCOPED_TRACE(entry.path().string());
        const TReadTrace one = TraceRead(entry.path().string(), 1);
        const TReadTrace many = TraceRead(entry.path().string(), 3);
        EXPECT_FALSE(one.parallel);
        // Requires that every file in the folder can be read on several threads. A test file that
        // makes the reader fall back to one thread would fail here even with equal texts.
        EXPECT_TRUE(many.parallel);
        EXPECT_TRUE(one.text == many.text);
        EXPECT_TRUE(one.countedRight);
        EXPECT_TRUE(many.countedRight);
        // The object bound met part-way: the same stop at the same record.
        const TReadTrace oneBound = TraceRead(entry.path().string(), 1, 1000);
        const TReadTrace manyBound = TraceRead(entry.path().string(), 3, 1000);
        EXPECT_TRUE(oneBound.text == manyBound.text);
        EXPECT_TRUE(oneBound.countedRight && manyBound.countedRight);
    }

    // One placement of a structure defined after TOP and one of a structure defined before it, so
    // that both directions of lookup occur.
    const std::string placements = Record(grSREF, gdNone) + Text(grSNAME, "LATER") + XY({5, 5})
        + Record(grENDEL, gdNone) + Record(grAREF, gdNone) + Text(grSNAME, "LEAF")
        + Record(grCOLROW, gdInt2, Int2({2, 3})) + XY({0, 0, 20, 0, 0, 30}) + Record(grENDEL, gdNone);
    const std::string text = Record(grTEXT, gdNone) + Record(grLAYER, gdInt2, Int2({7})) + XY({1, 2})
        + Text(grSTRING, "pin") + Record(grENDEL, gdNone);
    const std::string node = Record(grNODE, gdNone) + Record(grLAYER, gdInt2, Int2({4})) + XY({7, 8})
        + Record(grPROPATTR, gdInt2, Int2({1})) + Text(grPROPVALUE, "a") + Record(grENDEL, gdNone);
    const std::string leaf = BeginStructure("LEAF") + Boundary(3, {0, 0, 10, 0, 10, 10, 0, 10, 0, 0})
        + Boundary(2, {0, 0, 10, 0, 5, 8, 0, 0}) + EndStructure();
    const std::string top = BeginStructure("TOP") + placements + text + node + EndStructure();
    const std::string later = BeginStructure("LATER") + Boundary(9, {0, 0, 4, 0, 4, 4, 0, 4, 0, 0}) + EndStructure();
    // An element whose XY comes in the next structure, after its ENDSTR.
    const std::string carried = BeginStructure("OPEN") + Record(grBOUNDARY, gdNone)
        + Record(grLAYER, gdInt2, Int2({5})) + EndStructure() + BeginStructure("NEXT")
        + XY({0, 0, 9, 0, 9, 9, 0, 9, 0, 0}) + Record(grENDEL, gdNone) + EndStructure();
    const std::string self = BeginStructure("SELF") + Record(grSREF, gdNone) + Text(grSNAME, "SELF") + XY({1, 1})
        + Record(grENDEL, gdNone) + EndStructure();
    // Many small structures, more than a worker takes at a time, each on
    // its own layer mix, some placing others before and after them.
    std::string small = Head();
    // The placed name is 250 further on, modulo 500: S1 places the later S251, S250 the earlier
    // S0. Placing structures have c % 3 == 1 and their targets never do, so no chain of placements
    // closes on itself.
    for (int c = 0; c < 500; ++c) {
        small += BeginStructure("S" + std::to_string(c)) + Boundary(1 + c % 4, {0, 0, 1.0 + c, 0, 1.0 + c, 2, 0, 0});
        if (c % 3 == 1)
            small += Record(grSREF, gdNone) + Text(grSNAME, "S" + std::to_string((c + 250) % 500)) + XY({static_cast<double>(c), 1.0})
                + Record(grENDEL, gdNone);
        if (c % 7 == 0)
            small += Record(grPATH, gdNone) + Record(grLAYER, gdInt2, Int2({20 + c % 5}))
                + Record(grWIDTH, gdInt4, Int4({2})) + XY({0, 0, 3.0 + c, 0, 3.0 + c, 3}) + Record(grENDEL, gdNone);
        small += EndStructure();
    }
    small += EndLib();
    // Small bodies are parsed by the thread that merges, big ones by the
    // workers: mixed, placing each other both ways, and a big or a small
    // one after the others that refuses the threaded read as a whole.
    auto big = [](const std::string& name) {
        std::string b = BeginStructure(name);
        for (int i = 0; i < 16; ++i)
            b += Boundary(6 + i % 3, {0, 0, 5.0 + i, 0, 5.0 + i, 5, 0, 5, 0, 0});
        return b;
    };
    std::string mixed = Head();
    for (int c = 0; c < 60; ++c) {
        const std::string name = "M" + std::to_string(c);
        mixed += c % 4 == 0 ? big(name) : BeginStructure(name) + Boundary(c % 3, {0, 0, 1.0 + c, 0, 1.0 + c, 2, 0, 0});
        // Every fourth structure is big and places the small one after it; two further on, a small
        // one places that big one. With c = 4 and 6: M4 places M5 and M6 places M4. Odd ones reach
        // 7 ahead and wrap at 60.
        const int placed = c % 4 == 0 ? c + 1 : c % 4 == 2 ? c - 2 : (c + 7) % 60;
        mixed += Record(grSREF, gdNone) + Text(grSNAME, "M" + std::to_string(placed)) + XY({1.0 * c, 2})
            + Record(grENDEL, gdNone) + EndStructure();
    }
    const std::string bigSelf = big("BIGSELF") + Record(grSREF, gdNone) + Text(grSNAME, "BIGSELF") + XY({1, 1})
        + Record(grENDEL, gdNone) + EndStructure();
    const std::string bigCarried = big("BIGOPEN") + Record(grBOUNDARY, gdNone) + Record(grLAYER, gdInt2, Int2({5}))
        + EndStructure() + BeginStructure("SMALL") + XY({0, 0, 9, 0, 9, 9, 0, 9, 0, 0}) + Record(grENDEL, gdNone)
        + EndStructure();
    // A body placing more names than are compared in turn, some of them
    // twice, defined before and after it.
    std::string many = Head();
    auto leafNamed = [](int c) {
        return BeginStructure("P" + std::to_string(c)) + Boundary(1, {0, 0, 1.0 + c, 0, 1.0 + c, 1, 0, 0})
            + EndStructure();
    };
    for (int c = 0; c < 25; ++c)
        many += leafNamed(c);
    many += BeginStructure("MANY");
    // Names run up from P0 to P49 and then back down from P49 to P20, so 80 placements name 50
    // structures and 30 of those twice. P0 to P24 are defined before MANY, the others after it.
    for (int i = 0; i < 80; ++i)
        many += Record(grSREF, gdNone) + Text(grSNAME, "P" + std::to_string(i < 50 ? i : 99 - i))
            + XY({1.0 * i, 0}) + Record(grENDEL, gdNone);
    many += EndStructure();
    for (int c = 25; c < 50; ++c)
        many += leafNamed(c);
    struct TCase {
        const char* name;
        std::string bytes;
        // Whether the read on three threads is expected to stay parallel. Where it is false the
        // reader falls back to one thread, and the texts must be equal just the same.
        bool parallel;
    } cases[] = {
        {"more names placed than are compared in turn", many + EndLib(), true},
        {"many small structures", small, true},
        {"small and big structures", mixed + EndLib(), true},
        {"a big structure placing itself after small ones", mixed + bigSelf + EndLib(), false},
        {"a small one placing itself after big ones", mixed + self + EndLib(), false},
        {"state carried from a big structure into a small one", mixed + bigCarried + EndLib(), false},
        {"children before and after", Head() + leaf + top + later + EndLib(), true},
        {"a name given twice", Head() + leaf + top + leaf + EndLib(), true},
        {"state carried over", Head() + leaf + carried + EndLib(), false},
        {"a structure placing itself", Head() + leaf + self + EndLib(), false},
        {"no ENDLIB", Head() + leaf + top, false},
        {"cut in a record", (Head() + leaf + top + later + EndLib()).substr(0, 300), false},
        {"a bad record in a body", Head() + leaf + BeginStructure("BAD") + Record(grXY, gdInt4) + EndStructure()
                                       + EndLib(),
         false},
    };
    vortest::TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "t.gds";
        vortest::WriteFile(path, c.bytes);
        const TReadTrace one = TraceRead(path.string(), 1);
        const TReadTrace many = TraceRead(path.string(), 3);
        EXPECT_EQ(many.parallel, c.parallel);
        EXPECT_EQ(one.text, many.text);
        EXPECT_TRUE(one.countedRight);
        EXPECT_TRUE(many.countedRight);
    }

    // Cancelled once half of the file is read: both reads say so and mark
    // the layout incomplete; the threaded read keeps the first structures of
    // the file, each whole, as the uncancelled read has it.
    class TCancelHalfway : public TFormatHost {
    public:
        // Asks for the stop from inside the progress call, so the point of cancelling follows the
        // share of the file read and not the clock.
        void Progress(int percent, const std::string&) override
        {
            if (percent >= 50)
                RequestCancel();
        }
    };
    constexpr int kCells = 40;
    std::string bytes = Head();
    for (int c = 0; c < kCells; ++c) {
        bytes += BeginStructure("C" + std::to_string(c));
        for (int i = 0; i < 150; ++i)
            bytes += Boundary(1 + i % 3, {0, 0, 10.0 + i, 0, 10.0 + i, 5.0 + c, 0, 5.0 + c, 0, 0});
        bytes += EndStructure();
    }
    bytes += EndLib();
    const auto path = dir / "cells.gds";
    vortest::WriteFile(path, bytes);
    TQ5Layout whole;
    // The uncancelled read to compare with. The reader is a temporary; the layout keeps what it
    // read.
    TOpenGDS(&whole, path.string()).Read();
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        TQ5Layout layout;
        TCancelHalfway host;
        TOpenGDS reader(&layout, path.string(), &host);
        reader.Threads = threads;
        EXPECT_TRUE(reader.Read());
        EXPECT_TRUE(layout.Incomplete);
        const auto messages = host.Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Reading was cancelled.");
        // The kept structures are compared for the threaded read only; a read on one thread may
        // stop in the middle of a structure.
        if (threads == 1)
            continue;
        int kept = 0;
        // Starts at the second symbol, as the head of the list is not one of the file's cells. The
        // names must run C0, C1, C2 without a gap, which shows that the beginning of the file was
        // kept and not whichever cells were finished first.
        for (const TQ5Symbol* s = layout.Symbols->Next; s; s = s->Next) {
            EXPECT_EQ(s->Name, "C" + std::to_string(kept));
            const TQ5Symbol* w = whole.FindSymbol(s->Name);
            ASSERT_TRUE(w);
            ASSERT_EQ(s->Records().Used(), w->Records().Used());
            // Whole cells are compared byte for byte, 8 bytes to a word. The lengths were asserted
            // equal just before, so memcmp stays within both buffers.
            EXPECT_EQ(0, std::memcmp(s->Records().Data(), w->Records().Data(), s->Records().Used() * 8));
            ++kept;
        }
        // The cells are nearly equal in size, so half of the file is about 20 of the 40. One less
        // is accepted for a cell that the stop cut through.
        EXPECT_GE(kept, kCells / 2 - 1);
    }
}

// Where no thread can be started, a read asked to parse on three reads on
// the caller and leaves what one thread leaves.
TEST(OpenGDSDeathTest, WithoutThreadsTheReadMatchesOneThread)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    // In this style the child process runs the test again from its beginning instead of continuing
    // from a fork, so it works out the texts in "one" for itself, before threads are blocked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::pair<std::string, std::string>> one;
    for (const auto& entry : std::filesystem::directory_iterator(vortest::TestDataDir() / "gds"))
        one.emplace_back(entry.path().string(), TraceRead(entry.path().string(), 1).text);
    // The block runs in a child process, so the ban on threads ends with it. Exit code 2 means
    // that the ban could not be set up, 1 that a file read differently, 0 that all agree. Commas
    // in this block must stay inside parentheses, or the macro takes them for argument separators.
    EXPECT_EXIT(
        {
            if (!vortest::NoThreadStarts())
                std::exit(2);
            int differ = 0;
            for (const auto& [path, text] : one)
                if (TraceRead(path, 3).text != text) {
                    std::fprintf(stderr, "%s differs\n", path.c_str());
                    ++differ;
                }
            std::exit(differ == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The index cuts a file of several megabytes into stretches, one per thread,
// and follows each from the first place that looks like a record. Here the
// coordinates read as ENDSTR, ENDEL and BGNSTR records (0x00040700,
// 0x00041100, 0x001C0502), so that a stretch may begin on records that are
// not the file's: the read must still be the one thread's, threaded where
// the file allows it and on one thread where it does not. The workers take
// a boundary of the usual five records at once: the result is the same.
TEST(OpenGDS, ThreadedIndexFollowsTheFileAcrossStretches)
{
    // The three record heads as decimal numbers: 263936 is 0x00040700, 266496 is 0x00041100 and
    // 1836290 is 0x001C0502. Stored as 4-byte integers they have exactly the bytes of a head.
    const double decoys[] = {263936, 266496, 1836290};
    std::string body;
    std::vector<double> xy;
    // 1000 points: i / 2 is the point and i % 2 picks x or y, so point p takes decoys p % 3 and (p
    // + 1) % 3. Neighbouring points differ, and the last one, p = 999, equals the first and closes
    // the outline.
    for (int i = 0; i < 2000; ++i)
        xy.push_back(decoys[(i / 2 + i % 2) % 3]);
    std::vector<std::string> cells;
    for (int c = 0; c < 30; ++c) {
        std::string cell = BeginStructure("D" + std::to_string(c));
        for (int i = 0; i < 20; ++i) {
            cell += Boundary(1 + i % 4, xy) + Boundary(5, {0, 0, 10.0 + i, 0, 10.0 + i, 5.0 + c, 0, 5.0 + c, 0, 0});
            // With DATATYPE, as most writers put it, a layer above 255 and
            // one with an XY too short for a polygon.
            cell += Record(grBOUNDARY, gdNone) + Record(grLAYER, gdInt2, Int2({i == 3 ? 300 : 7}))
                + Record(grDATATYPE, gdInt2, Int2({i % 3})) + XY({0, 0, 3.0 + i, 0, 3.0 + i, 2, 0, 0})
                + Record(grENDEL, gdNone) + Record(grBOUNDARY, gdNone) + Record(grLAYER, gdInt2, Int2({7}))
                + Record(grDATATYPE, gdInt2, Int2({1})) + XY({1, 1}) + Record(grENDEL, gdNone);
            if (i % 7 == 0)
                cell += Record(grTEXT, gdNone) + Record(grLAYER, gdInt2, Int2({6})) + XY({1.0 + i, 2})
                    + Text(grSTRING, "t" + std::to_string(i)) + Record(grENDEL, gdNone);
        }
        // Each cell places the one before it; D0 has none to place.
        if (c > 0)
            cell += Record(grSREF, gdNone) + Text(grSNAME, "D" + std::to_string(c - 1)) + XY({100, 100})
                + Record(grENDEL, gdNone);
        cells.push_back(cell + EndStructure());
    }
    // Joins the cells into a file and puts the given bytes into the cell numbered damaged; -1
    // matches no cell and leaves the file whole.
    auto file = [&](int damaged, const std::string& inside) {
        std::string bytes = Head();
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            if (c != damaged) {
                bytes += cells[static_cast<size_t>(c)];
                continue;
            }
            const std::string& cell = cells[static_cast<size_t>(c)];
            // Looks for the head of a boundary from the middle of the cell on, so the inserted
            // bytes fall between two elements and not into a list of coordinates. None of the
            // decoys has the bytes of that head.
            const size_t half = cell.find(Record(grBOUNDARY, gdNone), cell.size() / 2);
            bytes += cell.substr(0, half) + inside + cell.substr(half);
        }
        return bytes + EndLib();
    };
    const std::string whole = file(-1, "");
    // The size is what makes the reader cut the file into stretches, so a smaller file would pass
    // without testing them. 600 lists of 8000 bytes give about 4.8 million bytes, above the
    // 4194304 asked for.
    ASSERT_GT(whole.size(), 4u << 20);
    struct TCase {
        const char* name;
        std::string bytes;
        bool parallel;
    } cases[] = {
        {"whole", whole, true},
        {"a record shorter than its head", file(17, std::string("\0\2", 2)), false},
        {"a frame record in a body", file(12, Record(grUNITS, gdReal8, Real8(0.001) + Real8(1e-9))), false},
        {"cut short", whole.substr(0, whole.size() * 3 / 4), false},
    };
    vortest::TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "stretches.gds";
        vortest::WriteFile(path, c.bytes);
        const TReadTrace one = TraceRead(path.string(), 1);
        // Another number of threads moves the cuts, so stretches begin at other places among the
        // decoys.
        for (const int threads : {2, 3, 5}) {
            SCOPED_TRACE(threads);
            const TReadTrace many = TraceRead(path.string(), threads);
            EXPECT_EQ(many.parallel, c.parallel);
            // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts on failure,
            // megabytes of raw record bytes.
            EXPECT_TRUE(one.text == many.text);
            EXPECT_TRUE(many.countedRight);
        }
    }
}
