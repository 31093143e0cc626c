// Script runs against a fake interpreter: what the editor sends, how the
// messages become placed objects, and how it copes with misbehaving peers.

#include "ScriptRunSupport.h"

#include "common_script/FakeInterpreter.h"
#include "components/DlgCancel.h"
#include "components/DlgScriptEditor.h"
#include "components/KtCodeEdit.h"
#include "components/KtDialogEntries.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoredScripts.h"
#include "core/objects/StoredScript.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpWire.h"
#include "core/scripting/ReceiveThread.h"
#include "core/scripting/ScriptRun.h"
#include "common/TestView.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest-spi.h>

#include <chrono>
#include <cmath>

using namespace ScriptPipeProtocol;
using vortest::Payload;
using vortest::TFakeInterpreter;

namespace {

// Drives whole script runs against a fake interpreter inside the test process. A test queues
// messages on a TFakeInterpreter, starts it, lets the editor run a script, joins the fake, and
// then compares the requests it got, the objects placed, the lines in the pane and the boxes
// shown. Run does this for a plain script; tests that go through the editor dialog or a rerun
// start and join the fake themselves. The fake must be started before the editor connects and
// joined before its Requests or Replies are read.
class ScriptRunFake : public runtest::ScriptRunFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it makes the engine used below and points the XDG folders at
        // private ones.
        ScriptRunFixture::SetUp();
        // An empty file of this name is enough for the probe to report C as available; the runs
        // talk to the fake instead.
        vortest::WriteFile(programs_.Path() / "VorVuR", "");
        engine->ProbeInterpreters(programs_.Path().string());
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without the
        // C interpreter found.
        ASSERT_TRUE(engine->CAvailable);
    }

    // Runs a fixed C program in the given symbol, or in the active one when none is given, and
    // returns the script object. The two closing zeros are the member and generated counts; with
    // both zero the script is executed, while ALoadedScriptOnlyAppendsItsRecord passes counts and
    // gets no run. The call returns once the run is over, so Join only has to collect the fake's
    // end.
    TDpScript* Run(TFakeInterpreter& fake, const TVorMatrix* placement = nullptr, TQ5Symbol* in = nullptr)
    {
        fake.Start();
        TDpScript* r = (in ? in : symbol)->AddCScript("int main() {}", placement, 0, 1000, nullptr, 0, 0);
        fake.Join();
        return r;
    }

    // Holds the file the probe looks for; the library test also saves its layout here.
    vortest::TempDir programs_;
};

// Returns the points as x, y pairs in one flat vector, hence two doubles for each point. The cast
// is unchecked, so callers assert that Kind() is okPoly first.
std::vector<double> PolyPoints(const TVorObject* r)
{
    const auto* p = static_cast<const TDpPoly*>(r);
    std::vector<double> xy(2 * p->GetNumPoints());
    p->GetData(xy.data(), p->GetNumPoints());
    return xy;
}

// Two corners in script units. With the scale these runs use, 1 in a message becomes 1000 in the
// layout.
Payload Rect(double x1, double y1, double x2, double y2)
{
    return Payload().D(x1).D(y1).D(x2).D(y2);
}

} // namespace

// An editor that never connects: the wait for the conversation ends at its
// bound and fails the test instead of hanging it.
TEST_F(ScriptRunFake, AFakeNobodyTalksToFailsTheTestAtItsBound)
{
    static TFakeInterpreter* fake;
    TFakeInterpreter idle;
    fake = &idle;
    idle.Start();
    // The macro takes in the failure that Join reports: the test passes only if there is exactly
    // one non-fatal failure and it contains this text.
    EXPECT_NONFATAL_FAILURE(fake->Join(std::chrono::milliseconds(100)), "did not end within 100 ms");
}

// The array size in the prefix is the name's length plus the closing zero: MainSymbol has 10
// characters, which gives 11. The folder is the layout's path up to and including the last slash.
// A run that makes nothing still leaves a script object, with no members and a line in the pane.
TEST_F(ScriptRunFake, TheEditorSendsThePrefixedScriptTheFolderAndTheTimeOut)
{
    engine->ScriptTimeOut = 2500;
    layout->FileName = "/some/where/chip.cif";
    TFakeInterpreter fake;
    TDpScript* r = Run(fake);
    ASSERT_TRUE(fake.GotRequests);
    EXPECT_EQ(fake.Requests.script, "const char VorSymbolName[11]=\"MainSymbol\";\nint main() {}");
    EXPECT_EQ(fake.Requests.folder, "/some/where/");
    EXPECT_EQ(fake.Requests.timeoutMs, 2500);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 0);
    EXPECT_EQ(pane, std::vector<std::string>{"No objects generated"});
}

// Sends the same kinds of small offsets to different shapes to show which are rounded to the grid
// of 1.0. The script's own transform applies to points before the placement, which then shifts all
// of them by 10000 in x.
TEST_F(ScriptRunFake, PolygonsAndWiresSnapToTheGridWhileShapesAreOnlyPlaced)
{
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    TFakeInterpreter fake;
    // The polygon's 0.0004 becomes 0.4 and snaps to 0, its 0.0005 becomes 0.5 and snaps to 1. The
    // clear before the rotation matters: with the scale of 2 still in force, the last rectangle
    // would come out as 4000 by 2000 instead of 2000 by 1000.
    fake.Send(smPoly, Payload().D(0.0004).D(0).D(1).D(0.0005).D(1).D(1))
        .Send(smRect, Rect(0.0004, 0, 1, 1))
        .Send(smApplyTransform, Payload().Matrix(2, 0, 0, 2, 0, 0))
        .Send(smWire, Payload().I(1).D(0.0016).D(0).D(0).D(1).D(0))
        .Send(smClearTransform)
        .Send(smApplyTransform, Payload().Matrix(c, s, -s, c, 0, 0))
        .Send(smRect, Rect(0, 0, 2, 1));
    const TVorMatrix placement(1, 0, 0, 1, 10000, 0);
    TDpScript* r = Run(fake, &placement);
    ASSERT_NE(r, nullptr);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(r->NumGenerated(), 4);
    for (TVorObject* o : m)
        EXPECT_TRUE(o->HasFlag(ofMember));

    ASSERT_EQ(m[0]->Kind(), okPoly);
    // x is 0.4 snapped to 0 plus 10000 for the first point, and 1000 plus 10000 for the others;
    // the 1 in y is the snapped 0.5.
    EXPECT_EQ(PolyPoints(m[0]), (std::vector<double>{10000, 0, 11000, 1, 11000, 1000}));

    double box[4];
    ASSERT_EQ(m[1]->Kind(), okRect);
    m[1]->GetMinMax(box);
    EXPECT_DOUBLE_EQ(box[0], 10000.4);   // not snapped

    ASSERT_EQ(m[2]->Kind(), okWire);
    const auto* wire = static_cast<const TDpWire*>(m[2]);
    EXPECT_EQ(wire->GetWidth(), 2.0);   // 1.6 nm snapped, not scaled by 2
    double xy[4];
    ASSERT_EQ(wire->GetData(xy, 2), 2u);
    // Unlike the width, the wire's end point takes the transform: 1 doubled is 2, which is 2000 in
    // the layout plus the 10000 of the placement.
    EXPECT_EQ(xy[2], 12000.0);

    ASSERT_EQ(m[3]->Kind(), okBox);   // a rectangle turned by 30 degrees
    double v[5];
    static_cast<const TDpBox*>(m[3])->GetData(v);
    // v holds the centre, the width, the height and the angle in degrees. The centre (1, 0.5)
    // turned by 30 degrees is (c - 0.5 s, s + 0.5 c), so about 616 and 933 in layout units before
    // the shift of 10000.
    EXPECT_NEAR(v[0], 10000 + 1000 * c - 500 * s, 1e-3);
    EXPECT_NEAR(v[1], 1000 * s + 500 * c, 1e-3);
    EXPECT_NEAR(v[2], 2000, 1e-6);
    EXPECT_NEAR(v[3], 1000, 1e-6);
    EXPECT_NEAR(v[4], 30, 1e-9);
    EXPECT_EQ(r->GetMatrix().dx, 10000.0);
}

// The function returns true when the text names no usable layer. A missing or empty datatype
// counts as 0, and both numbers may go up to 65535. One bad part spoils the whole text: "#1/65536"
// gives -1 for the layer number too, although 1 alone would do.
TEST(ScriptLayerText, WholeDigitRunsWithinRange)
{
    struct Case {
        const char* text;
        bool none;
        int32_t number, datatype;
    };
    for (const Case& c : {Case{"#300", false, 300, 0}, Case{"#7/3", false, 7, 3}, Case{"#5/", false, 5, 0},
                          Case{"#1234", false, 1234, 0}, Case{"#", true, -1, -1}, Case{"#70000", true, -1, -1},
                          Case{"#1/65536", true, -1, -1}, Case{"#65535/65535", false, 65535, 65535}}) {
        // Both start at -1, the value that the refused texts must end with.
        int32_t n = -1, d = -1;
        EXPECT_EQ(LayerIndexAndDatatypeFromString(c.text, n, d), c.none) << c.text;
        EXPECT_EQ(n, c.number) << c.text;
        EXPECT_EQ(d, c.datatype) << c.text;
    }
}

TEST_F(ScriptRunFake, MissingLayersAreAskedForAndInvalidOnesNamed)
{
    // A text without "#" is looked up by name, so "Poly" finds this layer and no question is asked
    // for it. Answering Yes lets the run create each of the other missing layers before the next
    // rectangle is placed.
    layout->AddLayer(9, 0, u"Poly");
    boxes.answer = mrYes;
    TFakeInterpreter fake;
    fake.Send(smLayer, Payload().S("#7/3")).Send(smRect, Rect(0, 0, 1, 1))
        .Send(smLayer, Payload().S("#")).Send(smRect, Rect(0, 0, 1, 1))
        .Send(smLayer, Payload().S("#300")).Send(smRect, Rect(0, 0, 1, 1))
        .Send(smLayer, Payload().S("Poly")).Send(smRect, Rect(0, 0, 1, 1))
        .Send(smLayer, Payload().S("Metal")).Send(smRect, Rect(0, 0, 1, 1));
    TDpScript* r = Run(fake);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{
                           "A layer with index 7 and datatype 3 does not exist.\nDo you want to create it?",
                           "A layer with index 300 does not exist.\nDo you want to create it?",
                           "A layer with name \"Metal\" does not exist.\nDo you want to create it?"}));
    EXPECT_EQ(pane, std::vector<std::string>{"Script error: invalid layer \"#\""});
    const TQ5Layer* l73 = layout->LayerExists(7, 3);
    const TQ5Layer* l300 = layout->LayerExists(300, 0);
    const TQ5Layer* metal = layout->GetLayer(u"Metal");
    ASSERT_TRUE(l73 && l300 && metal);
    // A new layer asked for by number gets a name built from it, with the datatype added only when
    // it is not 0.
    EXPECT_EQ(l73->LongName, "Layer7Datatype3");
    EXPECT_EQ(l300->LongName, "Layer300");
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0]->GetLayer(), l73->Id);
    EXPECT_EQ(m[1]->GetLayer(), l73->Id);   // "#" leaves the layer as it was
    EXPECT_EQ(m[2]->GetLayer(), l300->Id);
    EXPECT_EQ(m[3]->GetLayer(), layout->GetLayer(u"Poly")->Id);
    EXPECT_EQ(m[4]->GetLayer(), metal->Id);
    // Asked layers are sorted in afterwards.
    int32_t last = -1;
    // Walks the layer list and checks that the numbers never fall; -1 lies below the first layer,
    // whatever its number is.
    for (const TQ5Layer* l = layout->Layers; l; l = l->Next) {
        EXPECT_LE(last, l->LayerNumber);
        last = l->LayerNumber;
    }
}

// A declined layer does not drop the shapes that follow: the rectangle is still placed, on the
// layer in force before the request, and layer 4 is not made.
TEST_F(ScriptRunFake, AnsweringNoKeepsThePreviousLayer)
{
    boxes.answer = mrNo;
    TFakeInterpreter fake;
    fake.Send(smLayer, Payload().S("#4")).Send(smRect, Rect(0, 0, 1, 1));
    TDpScript* r = Run(fake);
    ASSERT_EQ(Members(r).size(), 1u);
    EXPECT_EQ(Members(r)[0]->GetLayer(), 0);
    EXPECT_EQ(layout->LayerExists(4, 0), nullptr);
}

TEST_F(ScriptRunFake, DefinitionsDoNotCountTextsCountTheirGlyphsAndTheLimitEndsTheRun)
{
    // Three objects count towards this limit: the text, the reference to Cell and the first of the
    // two closing rectangles. The rectangles inside Cell and Other do not, nor does the reference
    // to a missing symbol, so the last rectangle is the one that is not placed.
    engine->MaxScriptObjects = 3;
    TFakeInterpreter fake;
    fake.Send(smDefStart, Payload().S("MainSymbol"))   // the running symbol: refused
        .Send(smDefStart, Payload().S("Cell"))
        .Send(smRect, Rect(0, 0, 1, 1))
        .Send(smDefStart, Payload().S("Other"))   // nested: closes Cell first
        .Send(smRect, Rect(0, 0, 2, 2))
        .Send(smDefFinish)
        .Send(smText, Payload().Matrix(1, 0, 0, 1, 0, 0).S("Ab"))
        .Send(smSymbol, Payload().Matrix(1, 0, 0, 1, 5, 5).S("Cell"))
        .Send(smSymbol, Payload().Matrix(1, 0, 0, 1, 5, 5).S("Nowhere"))
        .Send(smRect, Rect(0, 0, 1, 1))
        .Send(smRect, Rect(0, 0, 1, 1));
    TDpScript* r = Run(fake);
    ASSERT_NE(r, nullptr);
    // The refused definition of MainSymbol is not left open, so starting Cell right after it is no
    // nesting; only the start of Other is reported.
    EXPECT_EQ(pane, (std::vector<std::string>{"Script error: symbol MainSymbol cannot be redefined by its own script",
                                              "Script error: Nested symbol definition in symbol Cell",
                                              "Script error: symbol \"Nowhere\" does not exist"}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Script was aborted because the maximum number of 3 objects \nwas reached."});
    EXPECT_EQ(engine->ScriptErrorLine, -1);   // 0 less the C prefix line
    EXPECT_EQ(r->NumGenerated(), 3);
    const std::vector<TVorObject*> m = Members(r);
    ASSERT_GE(m.size(), 1u);
    // A text arrives as a script object of its own, with its glyphs as members.
    ASSERT_EQ(m[0]->Kind(), okScript);
    const int glyphs = static_cast<TDpScript*>(m[0])->NumMembers();
    EXPECT_GT(glyphs, 0);
    // The member count takes in the text, its glyphs, the reference and one rectangle, while
    // NumGenerated above counts the text as a single object.
    EXPECT_EQ(r->NumMembers(), 1 + glyphs + 1 + 1);
    // Starting Other closed Cell with its rectangle in it, and the rectangle after that went into
    // Other, so each definition holds one record.
    EXPECT_EQ(layout->FindSymbol(std::string("Cell"))->Records().Count(), 1u);
    EXPECT_EQ(layout->FindSymbol(std::string("Other"))->Records().Count(), 1u);
}

// The query's box is in script units relative to the placement: 0 to 10 around (5000, 5000) covers
// 5000 to 15000 in the layout. The count line must show even with messages off.
TEST_F(ScriptRunFake, QueriesAnswerOutlinesInTheScriptFrameAndAlwaysShowTheirCount)
{
    TQ5Symbol* cell = layout->AddSymbol(5, "Cell");
    vortest::Stored(cell->AddRectangle(0, 0, 1000, 1000, 0).Record());
    const TVorMatrix at(1, 0, 0, 1, 6000, 6000);
    // The reference lies within the queried box. It is counted as an obstruction but sends no
    // outline, so the first reply is empty though the pane reports 1.
    ASSERT_NE(symbol->AddSymbolRef(cell->Index, &at).Record(), nullptr);
    layout->MessagesOn = false;
    TFakeInterpreter fake;
    fake.Send(smQuery, Rect(0, 0, 10, 10)).ReadReply();
    const TVorMatrix placement(1, 0, 0, 1, 5000, 5000);
    Run(fake, &placement);
    ASSERT_EQ(fake.Replies.size(), 1u);
    EXPECT_TRUE(fake.Replies[0].empty());   // only the closing count 0
    EXPECT_EQ(pane, std::vector<std::string>{"1 obstructions sent to script interpreter"});

    layout->MessagesOn = true;
    pane.clear();
    // A wire along the lower edge of the first query's box, 2000 wide; seen from the placement it
    // runs from (0, 0) to (10, 0) with a half width of 1.
    vortest::Stored(symbol->AddWire(std::vector<double>{5000, 5000, 15000, 5000}.data(), 2, 2000, 0, 0).Record());
    TFakeInterpreter wire;
    wire.Send(smQuery, Rect(0, -1, 10, 1)).ReadReply();
    Run(wire, &placement);
    ASSERT_EQ(wire.Replies.size(), 1u);
    ASSERT_EQ(wire.Replies[0].size(), 1u);
    const ScriptPolygon& q = wire.Replies[0][0];
    ASSERT_EQ(q.size(), 4u);
    // The outline runs counter-clockwise from the upper left. It reaches from -1 to 11 in x
    // because the wire's ends extend by half its width beyond the points 0 and 10.
    const ScriptPoint expected[4] = {{-1, 1}, {-1, -1}, {11, -1}, {11, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(q[k].x, expected[k].x, 1e-9);
        EXPECT_NEAR(q[k].y, expected[k].y, 1e-9);
    }
    // Only the first line is compared: with messages on again, other lines of the run may follow
    // it.
    EXPECT_EQ(pane.front(), "2 obstructions sent to script interpreter");
}

// A text message with line -1 is printed output: it is split at line breaks, the empty line in the
// middle is kept, and the closing break adds no further line. A message with a real line number is
// an error and ends the run, so the rectangle after it is not placed. The number is lowered by the
// one prefix line both in ScriptErrorLine and inside the text, where the capitals stay as sent.
TEST_F(ScriptRunFake, ErrorLinesLoseThePrefixAndOutputIsShownLineByLine)
{
    TFakeInterpreter fake;
    fake.TextLine(-1, "a\n\nb\n").TextLine(12, "Error NEAR LINE 12: no way").Send(smRect, Rect(0, 0, 1, 1));
    TDpScript* r = Run(fake);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Members(r).size(), 0u);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error NEAR LINE 11: no way"});
    EXPECT_EQ(engine->ScriptErrorLine, 11);
    EXPECT_EQ(engine->ScriptErrorMessage, "Error NEAR LINE 11: no way");
    EXPECT_EQ(pane, (std::vector<std::string>{"a", "", "b", "No objects generated"}));
}

TEST_F(ScriptRunFake, MisbehavingPeersLoseOnlyTheirBadMessages)
{
    // A bare header that announces a payload of 300 MiB, with none of it behind. It is sent raw
    // because Send would write a length that fits.
    std::vector<uint8_t> huge(8);
    PutInt32(huge.data(), 300 * 1024 * 1024);
    PutInt32(huge.data() + 4, smPoly);
    TFakeInterpreter fake;
    fake.Send(smRect, Payload().D(1).D(2))                        // too short
        .Send(19, Payload().D(1).D(2).D(3))                       // no meaning
        .Send(smPoly, Payload().D(0).D(0).D(1).D(1))              // two points
        .Send(smWire, Payload().I(0).D(1).D(0).D(0))              // one point
        .Send(smRouteMulti, Payload().I(1000000).D(0))            // counts beyond the payload
        .Send(smRouteLayers, Payload().I(1))                      // no end marker
        .Send(smRect, Rect(0, 0, 1, 1))
        .SendRaw(huge)
        .Send(smRect, Rect(0, 0, 1, 1));
    TDpScript* r = Run(fake);
    ASSERT_NE(r, nullptr);
    // Only the rectangle before the oversized header arrives. The malformed messages ahead of it
    // are dropped one by one without ending the run, whereas after that header nothing more is
    // placed.
    EXPECT_EQ(Members(r).size(), 1u);
    // Polygons and wires with too few points are gathered into one closing line; the other dropped
    // messages leave no line in the pane.
    EXPECT_EQ(pane, std::vector<std::string>{"Script error: 1 polygons with fewer than 3 points and 1 wires with fewer "
                                             "than 2 points were skipped"});
}

TEST_F(ScriptRunFake, ALoadedScriptOnlyAppendsItsRecord)
{
    const TVorMatrix at(1, 0, 0, 1, 300, 400);
    // The closing 7 and 3 are the counts of members and generated objects, as known for a script
    // that ran before. They are stored as given, although no member follows the record here.
    TDpScript* r = symbol->AddCScript("x", &at, 0, 1000, nullptr, 7, 3);
    // Nothing was run: no interpreter started, none waited for.
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipC], 0);
    EXPECT_EQ(engine->ScriptErrorMessage, "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->NumMembers(), 7);
    EXPECT_EQ(r->NumGenerated(), 3);
    EXPECT_EQ(r->GetMatrix().dx, 300.0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ScriptRunFake, AnInterpreterThatCannotBeReachedIsReportedAsAFailedRun)
{
    // The wait for the interpreter is a wait of the run: its dialog shows
    // and counts, and the view stays held, from the start.
    TQ6PaintBox view;
    layout->View = &view;
    bool shownWhileWaiting = false;
    QTimer look;
    // The timer fires inside the wait, which therefore has to keep handling events. The result is
    // gathered over the ticks because the dialog and the hold on the view are gone once AddCScript
    // returns.
    QObject::connect(&look, &QTimer::timeout, [&] {
        shownWhileWaiting = shownWhileWaiting ||
                            (CancelDialog && CancelDialog->isVisible() && view.PaintSuspended &&
                             ScriptRun::Fills(layout.get()));
    });
    look.start(5);
    // No listener, and the program beside the editor cannot be started.
    TDpScript* r = symbol->AddCScript("x", nullptr, 0, 1000, nullptr, 0, 0);
    look.stop();
    // The view is local and is destroyed before the layout, so the layout must not keep a pointer
    // to it.
    layout->View = nullptr;
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(shownWhileWaiting);
    EXPECT_EQ(CancelDialog, nullptr);
    EXPECT_FALSE(view.PaintSuspended);
    EXPECT_FALSE(ScriptRun::Fills(layout.get()));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unable to connect to the C script engine."});
    EXPECT_EQ(engine->ScriptErrorLine, 0);
    EXPECT_EQ(engine->InterpreterProcess[TQ5Engine::ipC], 0);
}

// The array size counts the name's real characters, not the escaped ones: P, the quote and q plus
// the closing zero make 4. Values are written so that they read back as the same double, hence
// 1234567 in full and 0.1 with 17 digits.
TEST_F(ScriptRunFake, ParametersArePrefixedWithRoundTripValuesAndCheckedNames)
{
    TQ5Symbol* p = layout->AddSymbol(2, "P\"q");
    vortest::Stored(p->AddParameter(u"w", 1234567, 0, 0).Record());
    vortest::Stored(p->AddParameter(u"h", 0.1, 0, 0).Record());
    TFakeInterpreter fake;
    Run(fake, nullptr, p);
    EXPECT_EQ(fake.Requests.script,
              "const char VorSymbolName[4]=\"P\\\"q\";\ndouble w = 1234567;\ndouble h = 0.10000000000000001;\n"
              "int main() {}");

    TQ5Symbol* bad = layout->AddSymbol(3, "Bad");
    // A space cannot be part of a variable name in the prefix, so the script is turned down with a
    // message that names the parameter. The script object is returned all the same.
    vortest::Stored(bad->AddParameter(u"a b", 1, 0, 0).Record());
    TDpScript* r = bad->AddCScript("x", nullptr, 0, 1000, nullptr, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Boxes().back(), "Script cannot be executed: invalid parameter name \"a b\"");
}

// The name is a, a quote and a backspace, which shows each language's escape for the code 8:
// decimal in Lua, hexadecimal in Python, octal in C. The fixed number of digits keeps a digit that
// follows in the name from being read as part of the escape. The line count must match the text,
// since error lines are lowered by it.
TEST(ScriptPrefix, EachLanguageGetsItsOwnLinesAndEscapes)
{
    using ScriptRun::BuildPrefix;
    const std::vector<std::string> names{"w"};
    const std::vector<double> values{2.5};
    struct Case {
        int kind;
        bool params;
        const char* text;
        int lines;
    };
    for (const Case& c : {Case{skLua, false, "", 0}, Case{skLua, true, "VorSymbolName = \"a\\\"\\008\"\nw = 2.5\n", 2},
                          Case{skPython, false, "import vorant\n", 1},
                          Case{skPython, true, "import vorant\nVorSymbolName = \"a\\\"\\x08\"\nw = 2.5\n", 3},
                          Case{skLithoscript, false, "", 0}, Case{skLithoscript, true, "double w = 2.5;\n", 1},
                          Case{skC, false, "const char VorSymbolName[4]=\"a\\\"\\010\";\n", 1}}) {
        const auto p = BuildPrefix(c.kind, "a\"\b", c.params ? names : std::vector<std::string>{},
                                   c.params ? values : std::vector<double>{});
        EXPECT_EQ(p.text, c.text) << c.kind;
        EXPECT_EQ(p.lines, c.lines) << c.kind;
    }
    // A leading underscore is allowed and a leading digit is not; badName gives the name that
    // failed, not its position.
    EXPECT_EQ(BuildPrefix(skLua, "a", {"x", "_1", "1x"}, {0, 0, 0}).badName, "1x");
}

// The peer sends one rectangle and then stays connected for two minutes, so the run can only end
// in time through the cancel. The helper that presses the button and the timer below are set up
// before Run because they work from the event loop that runs inside it.
TEST_F(ScriptRunFake, CancelStopsAPeerThatSendsNothing)
{
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 1, 1)).HoldOpen(120000);
    const runtest::CancelOnceUnderWay cancel;
    // The text the time label shows when the dialog closes.
    std::string label;
    QTimer watch;
    // Waits for the run to create its dialog, then hooks its finished signal once and stops. The
    // label has to be read in that signal, as CancelDialog is null again when Run returns.
    QObject::connect(&watch, &QTimer::timeout, [&label, &watch] {
        if (!CancelDialog)
            return;
        TDlgCancel* dialog = CancelDialog;
        QObject::connect(dialog, &QDialog::finished, [dialog, &label] { label = dialog->Time->text().toStdString(); });
        watch.stop();
    });
    watch.start(5);
    const auto start = std::chrono::steady_clock::now();
    TDpScript* r = Run(fake);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(label, "process cancelled.");
    // A second of grace, then the end: ten times a quiet run, far below the
    // peer's own end.
    EXPECT_LT(seconds, 30.0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Members(r).size(), 1u);   // what came before the cancel stays
    EXPECT_EQ(CancelDialog, nullptr);
}

// ---------------------------------------------------------------- script objects

namespace {

class ScriptObjects : public ScriptRunFake {
protected:
    // A script object made by a run, with one rectangle, selected alone.
    TDpScript* MakeObject()
    {
        TFakeInterpreter fake;
        fake.Send(smRect, Rect(0, 0, 1, 1));
        TDpScript* r = Run(fake);
        // Properties and RerunScript work on the single selected object, and EvaluateSelection is
        // what brings that state up to date after Select. The undo list is emptied so that a later
        // GetCanUndo speaks only of the step under test.
        symbol->DeSelectAll();
        r->Select();
        symbol->EvaluateSelection();
        symbol->UndoList->Clear();
        return r;
    }
    // Writes the object list as text, each record as its kind number, the source for a script, and
    // a semicolon. The object from MakeObject reads "27int main() {};17;", where 27 is the script
    // and 17 its rectangle. Coordinates are not part of it.
    std::string Snapshot() const
    {
        std::string s;
        for (const TVorObject* r = symbol->GetObjectList(); r && r->Length(); r = r->NextObject())
            s += std::to_string(r->Kind()) + (r->Kind() == okScript ? static_cast<const TDpScript*>(r)->Script() : "") +
                 ";";
        return s;
    }
};

} // namespace

TEST_F(ScriptObjects, AFailingEditReopensTheEditorOnItsLineAndCancelRestoresTheObject)
{
    MakeObject();
    const std::string before = Snapshot();
    TFakeInterpreter failing;
    failing.TextLine(3, "error in line 3");
    int opened = 0;
    std::string selected, shownCode;
    // The hook stands in for showing the dialog: it fills the fields and clicks OK on the first
    // opening, and returns false on the second to cancel. The fake starts just before the click,
    // so it is listening when the run connects.
    const TKtDialogHook old = SetDialogHook([&](const char* entry, void* p) {
        EXPECT_STREQ(entry, "ShowScriptEditor");
        auto* dialog = static_cast<TDlgScriptEditor*>(p);
        if (++opened == 1) {
            EXPECT_EQ(dialog->LanguageTab->count(), 1);
            dialog->EditTime->setText("2.5");
            dialog->ScriptMemo->setPlainText("l1\nl2\nl3");
            failing.Start();
            dialog->OkButtonClick();
            return true;
        }
        selected = dialog->ScriptMemo->textCursor().selectedText().toStdString();
        shownCode = dialog->ScriptMemo->toPlainText().toStdString();
        return false;
    });
    layout->Properties();
    // The hook refers to local variables, so the old one goes back before the test leaves this
    // scope.
    SetDialogHook(old);
    failing.Join();
    EXPECT_EQ(opened, 2);
    // The editor's time-out is in seconds: the typed 2.5 goes out as 2500 ms.
    EXPECT_EQ(failing.Requests.timeoutMs, 2500);
    EXPECT_EQ(selected, "l2");   // line 3 less the C prefix line
    EXPECT_EQ(shownCode, "l1\nl2\nl3");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ScriptObjects, ACancelledEditAfterAFailedRunKeepsWhatTheRunLeft)
{
    // A new script whose run fails opens the editor on it: Cancel keeps the
    // object the run made, with the typed program, and one undo takes the
    // insert back.
    TFakeInterpreter failing;
    failing.TextLine(2, "bad");
    int opened = 0;
    const TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
        auto* dialog = static_cast<TDlgScriptEditor*>(p);
        // The first opening runs the script, and each later one is cancelled.
        if (++opened > 1)
            return false;
        dialog->ScriptMemo->setPlainText("main");
        failing.Start();
        dialog->OkButtonClick();
        return true;
    });
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 0, 0);
    failing.Join();
    EXPECT_EQ(opened, 2);
    // The script record stands alone: the fake sent an error and no shapes, so no member follows
    // it.
    EXPECT_EQ(Snapshot(), "27main;");
    ASSERT_NE(symbol->CExtra().SingleSelected, nullptr);
    EXPECT_EQ(symbol->CExtra().SingleSelected->Kind(), okScript);
    EXPECT_TRUE(symbol->UndoList->GetCanUndo());
    // Nothing the cancelled editor did is left to redo.
    EXPECT_FALSE(symbol->RedoList().GetCanUndo());
    layout->Undo();
    EXPECT_EQ(Snapshot(), "");

    // A rerun that fails, then Cancel: the rerun's result stays, and undo
    // brings back the object as it was before the rerun.
    MakeObject();
    const std::string before = Snapshot();
    TFakeInterpreter again;
    again.TextLine(1, "bad");
    again.Start();
    // A rerun runs at once, without the editor opening first. Starting the count at 1 makes the
    // opening after the failure the second one, which the hook cancels.
    opened = 1;
    layout->RerunScript();
    again.Join();
    SetDialogHook(old);
    EXPECT_EQ(opened, 2);
    // The member is gone because the failed rerun produced none, which tells this state from the
    // one that undo restores.
    EXPECT_EQ(Snapshot(), "27int main() {};");
    EXPECT_TRUE(symbol->UndoList->GetCanUndo());
    EXPECT_FALSE(symbol->RedoList().GetCanUndo());
    layout->Undo();
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ScriptObjects, ANewScriptWhoseRunFailedIsEditedAsAnyScriptObjectIs)
{
    // Two languages to choose from, and the aspect ratio left unlocked at
    // equal scales. The editor that the failed run opens is the script
    // object's own: only the tab of its language, the aspect ratio locked
    // as its scales are equal. What is set there belongs to the object,
    // not to the next new script.
    engine->LuaAvailable = true;
    TFakeInterpreter failing, passing;
    failing.TextLine(2, "bad");
    passing.Send(smRect, Rect(0, 0, 1, 1));
    int opened = 0;
    std::vector<std::string> offered, tabs, offeredNext;
    // Both flags start opposite to what is expected, so an editor that never opened would fail the
    // checks.
    bool locked = false, lockedNext = true;
    std::string scaleNext;
    // Lists the language tabs and marks the current one with a star, so one comparison covers both
    // the choice and the selection.
    const auto tabsOf = [](const TDlgScriptEditor* dialog) {
        std::vector<std::string> out;
        for (int i = 0; i < dialog->LanguageTab->count(); ++i)
            out.push_back(dialog->LanguageTab->tabText(i).toStdString() +
                          (i == dialog->LanguageTab->currentIndex() ? "*" : ""));
        return out;
    };
    const TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
        auto* dialog = static_cast<TDlgScriptEditor*>(p);
        switch (++opened) {
        case 1:
            offered = tabsOf(dialog);
            dialog->EditXscale->setText("100");
            dialog->EditYscale->setText("100");
            dialog->CheckLockAspect->setChecked(false);
            // Setting a check box from code does not send its clicked signal, so the dialog's
            // handler is called by hand.
            dialog->CheckLockAspectClick();
            dialog->ScriptMemo->setPlainText("main");
            failing.Start();
            dialog->OkButtonClick();
            return true;
        case 2:
            tabs = tabsOf(dialog);
            locked = dialog->CheckLockAspect->isChecked();
            dialog->EditXscale->setText("200");
            dialog->EditYscale->setText("200");
            passing.Start();
            dialog->OkButtonClick();
            return true;
        default:
            // Reads what the next new script is offered, then cancels so that nothing is run for
            // it.
            offeredNext = tabsOf(dialog);
            lockedNext = dialog->CheckLockAspect->isChecked();
            scaleNext = dialog->EditXscale->text().toStdString();
            return false;
        }
    });
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 0, 0);
    failing.Join();
    passing.Join();
    EXPECT_EQ(opened, 2);
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered.front(), "C*");
    EXPECT_EQ(tabs, std::vector<std::string>{"C*"});
    EXPECT_TRUE(locked);
    EXPECT_EQ(Snapshot(), "27main;17;");
    ASSERT_NE(symbol->CExtra().SingleSelected, nullptr);
    // The scales are percentages: the 200 typed in the second editor gives a matrix factor of 2.
    EXPECT_EQ(static_cast<const TDpScript*>(symbol->CExtra().SingleSelected)->GetMatrix().m11, 2);

    // The next new script starts as the insert dialog was left.
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 0, 0);
    SetDialogHook(old);
    engine->LuaAvailable = false;
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(offeredNext, offered);
    EXPECT_FALSE(lockedNext);
    // The 200 belonged to the object's own editor; the insert dialog keeps the 100 it was left
    // with, as well as the unlocked aspect ratio.
    EXPECT_EQ(scaleNext, "100");
}

TEST_F(ScriptObjects, ASymbolDroppedFromALibraryFirstRunsItsScriptsThatNeverRan)
{
    // A library whose cell holds a script that was never run.
    const auto file = programs_.Path() / "lib.cif";
    {
        TQ5Layout library;
        library.AddLayer(1, 0, u"");
        TQ5Symbol* cell = library.AddSymbol(1, "Cell");
        ASSERT_NE(cell, nullptr);
        const char* source = "int main() {}";
        // The record is put together in zeroed 64-bit words, sized from the script's text, which
        // also gives it the alignment it needs.
        std::vector<uint64_t> w(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(source)) + 1, 0);
        reinterpret_cast<TDpScript*>(w.data())->AssignScript(skC, nullptr, nullptr, 1000, source, 0, 0, 0, 0);
        // The finished record is added as it is. AddCScript with zero counts would run the script
        // here, and the cell must hold one that never ran.
        ASSERT_NE(cell->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record(), nullptr);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = file.string();
        dialog.FilterIndex = 1;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(library.SaveFile(&dialog));
    }
    QTabBar tabs;
    QTreeWidget tree;
    TQ5LibraryManager manager;
    manager.SetFileTab(&tabs);
    manager.SetTreeView(&tree);
    engine->LibraryManager = &manager;
    ASSERT_TRUE(manager.OpenLibrary(file.string()));
    TQ5Symbol* cell = manager.GetLibrary(0)->FindSymbol(std::string("Cell"));
    ASSERT_NE(cell, nullptr);

    TQ5Grid grid;
    engine->SetGrid(&grid);
    TQ6PaintBox view(nullptr);
    // The view only has to turn the drop position into layout coordinates, so painting is held and
    // the scale and window are set by hand.
    view.PaintSuspended = true;
    view.ScaleFactor = 1.0;
    view.ShowRulers = false;
    view.PixelWidth = view.PixelHeight = 1000;
    view.ApplyWindow(0, 0, 100000, 100000);
    view.Grid = &grid;
    view.SetLayout(layout.get());
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 1, 1));
    fake.Start();
    // The library's scripts come from its file: they run once the user says so.
    boxes.answer = mrYes;
    // The drop copies the cell into the layout and runs the script of the copy, so the fake has to
    // be listening already.
    EXPECT_NE(view.DropSymbol(cell, QPoint(100, 100)), nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"This layout contains 1 script. Run it?"});
    fake.Join();
    // The library must not be left with a message handler from the run.
    EXPECT_FALSE(manager.GetLibrary(0)->OnMessage);
    TQ5Symbol* copy = layout->FindSymbol(std::string("Cell"));
    ASSERT_NE(copy, nullptr);
    const TVorObject* script = copy->GetObjectList();
    ASSERT_TRUE(script && script->Kind() == okScript);
    EXPECT_EQ(script->NumObjects(), 1u);
    // The view and the manager are local, while the layout and the engine live until TearDown, so
    // the ties between them are cut here.
    view.SetLayout(nullptr);
    engine->LibraryManager = nullptr;
}

TEST_F(ScriptObjects, RerunHasNoLimitsAndReplacesTheObject)
{
    MakeObject();
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 1, 1)).Send(smRect, Rect(0, 0, 2, 2));
    fake.Start();
    layout->RerunScript();
    fake.Join();
    // A time-out of 0 stands for none, and the object cap below is the largest 32-bit int.
    EXPECT_EQ(fake.Requests.timeoutMs, 0);
    EXPECT_EQ(engine->MaxScriptObjects, 2147483647);
    ASSERT_EQ(symbol->NumSelected, 1u);
    auto* r = static_cast<TDpScript*>(symbol->CExtra().SingleSelected);
    ASSERT_EQ(r->Kind(), okScript);
    EXPECT_EQ(r->NumMembers(), 2);
    // The script and its two new rectangles; the old object with its one rectangle is gone rather
    // than kept beside them.
    EXPECT_EQ(symbol->Records().Count(), 3u);
}

TEST_F(ScriptObjects, AFailingSilentRerunBringsBackTheOldObjectQuietly)
{
    MakeObject();
    const std::string before = Snapshot();
    TFakeInterpreter fake;
    // Sends output, a shape and then an error, so the rerun has to hold back the printed line,
    // drop the new rectangle and still report the failure.
    fake.TextLine(-1, "printed").Send(smRect, Rect(0, 0, 2, 2)).TextLine(2, "bad value");
    fake.Start();
    pane.clear();
    layout->RerunAllScripts();
    fake.Join();
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"bad value",
                                                 "Error in script! Probably due to an invalid parameter value."}));
    EXPECT_TRUE(pane.empty());
    EXPECT_EQ(Snapshot(), before);
    // The silent rerun has to leave the message switch as it found it, also when a script fails.
    EXPECT_TRUE(layout->MessagesOn);
}

// An interpreter that ran short of memory ends the run short: the rerun and
// the silent rerun bring the old object back and say memory's words alone;
// the rerun leaves the redo list as it was.
TEST_F(ScriptObjects, AnInterpreterShortOfMemoryEndsARerunThatChangesNothing)
{
    // Both ways to rerun go through the same steps by member pointer; the name shows up in a
    // failure's trace.
    const std::pair<const char*, void (TQ5Layout::*)()> reruns[] = {{"rerun", &TQ5Layout::RerunScript},
                                                                    {"silent rerun", &TQ5Layout::RerunAllScripts}};
    for (const auto& [name, rerun] : reruns) {
        SCOPED_TRACE(name);
        // The second round must not find the object of the first, which would change the snapshot
        // and the selection.
        symbol->Clear();
        MakeObject();
        const std::string before = Snapshot();
        TFakeInterpreter fake;
        fake.Send(smRect, Rect(0, 0, 2, 2)).Send(smRect, Rect(0, 0, 3, 3)).TextLine(0, kHostShortOfMemory);
        fake.Start();
        boxes.texts.clear();
        pane.clear();
        (layout.get()->*rerun)();
        fake.Join();
        EXPECT_EQ(Boxes(), std::vector<std::string>{kScriptShortOfMemory});
        EXPECT_EQ(Snapshot(), before);
        // MakeObject emptied the undo list, so an entry here could only come from the rerun that
        // was taken back.
        EXPECT_FALSE(symbol->UndoList->GetCanUndo());
    }
}

namespace {

constexpr const char* kStoredQuestion = "This layout contains 1 script. Run it?";

// Puts the box texts into one string, so that a failed check can print what was shown.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& t : texts)
        all += t + "\n";
    return all;
}

// The script editor's remembered limits for one test.
struct EditorLimits {
    // The old values are saved before the body overwrites them, and the destructor puts them back,
    // also when a failed ASSERT leaves the test early. They are shared by all editors, so they
    // would otherwise reach later tests.
    EditorLimits(double seconds, int objects) : saved(ScriptEditorRemembered())
    {
        ScriptEditorRemembered().Timeout = seconds;
        ScriptEditorRemembered().MaxObjects = objects;
    }
    ~EditorLimits() { ScriptEditorRemembered() = saved; }
    ScriptEditorMemory saved;
};

} // namespace

TEST_F(ScriptObjects, AScriptReadFromAFileWaitsForTheUsersYes)
{
    // Saved and read back, the script is one of the file's.
    MakeObject();
    vortest::TempDir dir;
    TKtFileDialog dialog(nullptr);
    dialog.FileName = (dir / "stored.cif").string();
    dialog.FilterIndex = 1;
    ASSERT_TRUE(layout->SaveFile(&dialog)) << Joined(Boxes());
    // The new layout replaces the one the fixture made, so symbol has to be fetched again; the old
    // pointer went with the old layout.
    layout = std::make_unique<TQ5Layout>();
    ASSERT_TRUE(layout->LoadFile(dialog.FileName, 0));
    symbol = layout->GetActiveSymbol();
    EXPECT_EQ(StoredScriptCount(layout.get()), 1);
    const std::string before = Snapshot();

    // No: nothing runs (no interpreter is there to connect to), and "rerun
    // all" does not ask about the file again.
    boxes.answer = mrNo;
    // This No is remembered for the file: the second call below shows no box.
    layout->RerunAllScripts();
    EXPECT_EQ(Boxes(), std::vector<std::string>{kStoredQuestion});
    EXPECT_EQ(Snapshot(), before);
    boxes.texts.clear();
    layout->RerunAllScripts();
    EXPECT_TRUE(Boxes().empty()) << Joined(Boxes());
    // The rerun of the selected script is the user's own request: it asks
    // again, a second No still runs nothing, and a Yes runs it.
    auto* stored = static_cast<TDpScript*>(symbol->GetObjectList());
    ASSERT_EQ(stored->Kind(), okScript);
    stored->Select();
    symbol->EvaluateSelection();
    layout->RerunScript();
    EXPECT_EQ(Boxes(), std::vector<std::string>{kStoredQuestion});
    EXPECT_EQ(Snapshot(), before);
    boxes.texts.clear();
    boxes.answer = mrYes;
    {
        // Only the run after the Yes has a fake to talk to; the declined reruns above would have
        // nothing to connect to.
        TFakeInterpreter fake;
        fake.Send(smRect, Rect(0, 0, 1, 1));
        fake.Start();
        layout->RerunScript();
        fake.Join();
        EXPECT_TRUE(fake.GotRequests);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{kStoredQuestion});
    // After the Yes the script no longer counts as one from the file, which is why later reruns do
    // not ask.
    EXPECT_EQ(StoredScriptCount(layout.get()), 0);
    ASSERT_EQ(symbol->NumSelected, 1u);
    EXPECT_EQ(static_cast<TDpScript*>(symbol->CExtra().SingleSelected)->NumMembers(), 1);
    boxes.texts.clear();

    // The same file opened again asks again; Yes runs it, silently within
    // the script editor's time-out and object cap, and the scripts are the
    // user's from then on.
    layout = std::make_unique<TQ5Layout>();
    ASSERT_TRUE(layout->LoadFile(dialog.FileName, 0));
    symbol = layout->GetActiveSymbol();
    boxes.answer = mrYes;
    // The remembered time-out is in seconds, so 12.5 must reach the interpreter as 12500 ms, and
    // 77 must become the engine's object cap.
    const EditorLimits limits(12.5, 77);
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 1, 1)).Send(smRect, Rect(0, 0, 2, 2));
    fake.Start();
    layout->RerunAllScripts();
    fake.Join();
    EXPECT_EQ(Boxes(), std::vector<std::string>{kStoredQuestion});
    EXPECT_EQ(fake.Requests.timeoutMs, 12500);
    EXPECT_EQ(engine->MaxScriptObjects, 77);
    EXPECT_EQ(Members(static_cast<TDpScript*>(symbol->GetObjectList())).size(), 2u);
    EXPECT_EQ(StoredScriptCount(layout.get()), 0);
    boxes.texts.clear();
    TFakeInterpreter again;
    again.Send(smRect, Rect(0, 0, 3, 3));
    again.Start();
    layout->RerunAllScripts();
    again.Join();
    EXPECT_TRUE(Boxes().empty()) << Joined(Boxes());
}

TEST_F(ScriptObjects, WithNobodyToAskTheFilesScriptsRunOnlyWithTheQuestionOff)
{
    TDpScript* r = MakeObject();
    // As the reader leaves a script of a file.
    r->SetFlag(ofStoredScript, true);
    const std::string before = Snapshot();
    // No sink and no window shown: a box would answer Yes by itself.
    TKtBoxSink* sink = SetBoxSink(nullptr);
    layout->RerunAllScripts();
    SetBoxSink(sink);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(StoredScriptCount(layout.get()), 1);

    const ScriptEditorMemory saved = ScriptEditorRemembered();
    // With the question turned off, the same call runs the script although there is still nobody
    // to ask, and the script stops counting as the file's.
    ScriptEditorRemembered().AskBeforeStoredScripts = false;
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 2, 2)).Send(smRect, Rect(0, 0, 3, 3));
    fake.Start();
    SetBoxSink(nullptr);
    layout->RerunAllScripts();
    SetBoxSink(sink);
    fake.Join();
    ScriptEditorRemembered() = saved;
    EXPECT_TRUE(fake.GotRequests);
    EXPECT_EQ(StoredScriptCount(layout.get()), 0);
    EXPECT_TRUE(Boxes().empty()) << Joined(Boxes());
}

// The point given to InsertScriptObject becomes the placement, so the rectangle at the script's
// origin starts at (5000, 7000). The insert leaves the new object selected and can be undone.
TEST_F(ScriptObjects, TheScriptModePlacesTheRunAtTheReleasedPoint)
{
    TFakeInterpreter fake;
    fake.Send(smRect, Rect(0, 0, 1, 1));
    const TKtDialogHook old = SetDialogHook([&](const char*, void* p) {
        auto* dialog = static_cast<TDlgScriptEditor*>(p);
        dialog->ScriptMemo->setPlainText("main");
        fake.Start();
        dialog->OkButtonClick();
        return true;
    });
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 5000, 7000);
    SetDialogHook(old);
    fake.Join();
    EXPECT_EQ(fake.Requests.script, "const char VorSymbolName[11]=\"MainSymbol\";\nmain");
    ASSERT_EQ(symbol->NumSelected, 1u);
    auto* r = static_cast<TDpScript*>(symbol->CExtra().SingleSelected);
    ASSERT_EQ(r->Kind(), okScript);
    EXPECT_EQ(r->GetMatrix().dx, 5000.0);
    double box[4];
    r->NextObject()->GetMinMax(box);
    EXPECT_EQ(box[1], 7000.0);
    EXPECT_TRUE(symbol->UndoList->GetCanUndo());

    // With all engines off there is no language to offer: a box says so.
    engine->CAvailable = engine->LuaAvailable = engine->PythonAvailable = engine->LithoscriptAvailable = false;
    engine->MatlabAvailable = false;
    boxes.texts.clear();
    ScriptRun::InsertScriptObject(symbol, nullptr, 0, 0, 0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No script engines found!"});
}

// A finished run is drawn whatever its view was doing when the run ended:
// painted or not painted yet, free or held (its window not activated yet),
// the view's next paint shows the run's objects. While the run adds them,
// it holds the layout's view against activations.
TEST_F(ScriptRunFake, AFinishedRunIsDrawnWhateverItsViewWasDoing)
{
    // Renders the view to trigger a paint, waits for the paint thread up to a bound, handles the
    // events it left, and counts the pixels that are not white in the symbol's picture. Without a
    // picture the count is 0. The mask leaves out the alpha byte, so only colour is compared.
    const auto drawn = [](TQ6PaintBox* view) {
        QImage shown(view->width(), view->height(), QImage::Format_RGB32);
        view->render(&shown);
        QElapsedTimer timer;
        timer.start();
        while (view->Painting->Running() && timer.elapsed() < vortest::kEventWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        const QImage* picture = view->Renderer->GetSymbolDC();
        int n = 0;
        for (int y = 0; picture && y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x)
                n += (picture->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        return n;
    };
    for (const bool paintedBefore : {false, true})
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(paintedBefore ? "painted" : "not painted") + (held ? ", held" : ""));
            symbol->Clear();
            auto view = vortest::MakeTestView(layout.get(), 100, 100);
            view->resize(100, 100);
            layout->View = view.get();
            view->SetActiveSymbol(symbol);
            view->SetMinMax(0, 0, 50000, 50000);
            // An empty symbol must give a blank picture, so that the later count can only come
            // from the run.
            if (paintedBefore)
                ASSERT_EQ(drawn(view.get()), 0);
            view->PaintSuspended = held;

            bool heldMeanwhile = false;
            QTimer look;
            // Looks every millisecond whether the run holds the layout. The fake's pause of 50 ms
            // after its rectangle keeps the run open long enough for a tick to see it.
            QObject::connect(&look, &QTimer::timeout, [&] { heldMeanwhile = heldMeanwhile || ScriptRun::Fills(layout.get()); });
            look.start(1);
            TFakeInterpreter fake;
            fake.Send(smRect, Rect(10, 10, 40, 40)).Pause(50);
            TDpScript* r = Run(fake);
            look.stop();
            ASSERT_NE(r, nullptr);
            EXPECT_TRUE(heldMeanwhile);
            EXPECT_FALSE(ScriptRun::Fills(layout.get()));
            // The run puts the view's paint state back as it found it, so a view that was held
            // before stays held.
            EXPECT_EQ(view->PaintSuspended, held);
            symbol->SelectAndDrawNewObject(r, view.get());
            // The window's activation lets the view paint.
            view->PaintSuspended = false;
            // The window of 50000 over 100 pixels makes a pixel about 500 units, so the rectangle
            // of 30000 covers roughly 60 by 60 pixels, well above the limit.
            EXPECT_GT(drawn(view.get()), 500);
            // Each round destroys its view at the end, so the layout lets go of it first.
            layout->View = nullptr;
        }
}
