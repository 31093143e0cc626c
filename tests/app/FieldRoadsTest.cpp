// Every road that writes a record's coordinates or fields, given as a user
// gives it: a value past what its record can hold, or past the coordinate
// range, is refused with words naming which, and nothing changes. A few
// fields are narrower than the range: an arc's start x and a regular
// polygon's vertex offset keep 48 bits of thousandths (about 1.4e11 nm), a
// wire's width 60 unsigned bits (about 1.15e15 nm), a text's height 31 bits
// of nanometres.
#include "AppTestSupport.h"
#include "common/StorageAccess.h"

#include "app/UnitLayoutWindow.h"
#include "components/KtDialogEntries.h"
#include "core/document/DlgSymbolInstance.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SymbolTestSupport.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/Q6D2DCanvas.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace apptest;
using symtest::AddStored;

namespace {

using Words = std::vector<uint64_t>;

// Coordinates and sizes here are in nanometres, so one micrometre is 1000. A product such as 5e12
// * um is therefore 5e15 nm.
constexpr double um = 1000.0;
// The largest start x an arc keeps, in nanometres: 2^47 - 1 thousandths.
constexpr double kStartXField = 140737488355.327;

// A record built by `assign` on a large zeroed buffer, cut to its length
// plus the end word.
template <class T, class F>
Words Make(F assign)
{
    // The buffer starts as zeros so that each word assign leaves alone, up to the end word, has a
    // known value. The record is built in place by placement new and owns no memory of its own.
    // Its length has to be read through r before the vector is cut, and the record with its end
    // word must fit in 512 words.
    Words w(512, 0);
    auto* r = new (w.data()) T(1);
    assign(r);
    w.resize(r->Length() + 1);
    return w;
}

Words Rect(double x1, double y1, double x2, double y2)
{
    return Make<TDpRect>([&](TDpRect* r) { r->Assign(x1, y1, x2, y2, 1); });
}

// A quarter arc of radius r about (cx, cy), starting on its right.
Words Arc(double cx, double cy, double r)
{
    // The start point is (cx + r, cy), so the start x that the 48-bit field has to hold is cx + r,
    // not cx.
    return Make<TDpArc>([&](TDpArc* a) { a->Assign(cx, cy, cx + r, cy, cx, cy + r, 36, false, true, 1); });
}

Words Wire(double width)
{
    // Two points make one straight piece 4000 nm long, so the width is the only value that can
    // come near a limit.
    const double xy[] = {0, 0, 4000, 0};
    return Make<TDpWire>([&](TDpWire* r) { r->Assign(xy, 2, width, 0, 1); });
}

Words ArcWire(double width)
{
    // An arc-shaped wire is a TDpRing, not a TDpWire, so its width is written by other code and
    // has its own apply flag in the settings.
    return Make<TDpRing>([&](TDpRing* r) {
        r->Assign(0, 0, 10 * um, 0, 0, 10 * um, width, 0, 0, 36, 1);
    });
}

Words RPoly()
{
    // The vertex offset starts at 10 um, far inside its field, and only the dialog's answer takes
    // it out.
    return Make<TDpRPoly>([](TDpRPoly* r) { r->Assign(0, 0, 10 * um, 0, 6, 1); });
}

class FieldRoads : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        // Hooks capture locals of the test body by reference, and those are gone by now, so none
        // may stay installed while the base class tears down.
        SetDialogHook({});
        MainWindowTest::TearDown();
    }
    // Gives a case an empty layout and points layout and s at it, so pointers from the previous
    // case must not be used afterwards. The edit mode belongs to the form's engine and not to the
    // layout, so it is set back here after a case that worked in emNodes.
    void NewLayout()
    {
        form->FileNewExecute();
        layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        layout->AddLayer(1, 0, u"");
        s = layout->GetActiveSymbol();
        form->VorantEngine()->SetEditMode(emArrow);
    }
    void Trigger(const char* name)
    {
        // Fill changes the selection without going through a command, so the actions are brought
        // up to date first. A Qt action that is disabled ignores trigger().
        form->UpdateActions();
        TVorAction* a = form->FindAction(name);
        ASSERT_NE(a, nullptr) << name;
        a->trigger();
    }
    void Key(Qt::Key key)
    {
        form->UpdateActions();
        QTest::keyClick(form->ActiveLayoutWindow()->View(), key, Qt::NoModifier);
    }
    // The arrow key cases put an arc of radius 10 um at centre x = kStartXField - step / 2 - 10
    // um. Its start x is then half a step below the limit, and one step to the right takes it half
    // a step past, whatever the grid size is.
    double GridStep() const { return form->ActiveLayoutWindow()->View()->Grid->GridSizeX; }
    // Stores the records, those flagged selected, the last of those the
    // single selected record (the one the others line up with).
    std::vector<TVorObject*> Fill(const std::vector<std::pair<Words, bool>>& records)
    {
        // Storing goes in two passes: offsets first, pointers only when the last record is in. A
        // pointer taken earlier could be left behind if a later record made the storage move.
        std::vector<uint64_t> offsets;
        for (const auto& [w, selected] : records)
            offsets.push_back(s->Records().Offset(AddStored(s, w, selected)));
        std::vector<TVorObject*> stored;
        for (uint64_t off : offsets)
            stored.push_back(vortest::TStorageAccess::At(s, off));
        // Counts down with an unsigned index, testing before the decrement, so index 0 is still
        // visited and the loop ends cleanly on an empty list. For an arc and a box both selected,
        // the box at index 1 becomes the single selected record. With none selected, the field is
        // left as it was.
        for (size_t i = records.size(); i-- > 0;)
            if (records[i].second) {
                s->Extra().SingleSelected = stored[i];
                break;
            }
        // The flags and the single selected record were written directly, so the selection is
        // evaluated from them afterwards. Clearing the undo list last means that an undo step
        // found later can only come from the command.
        s->EvaluateSelection();
        s->UndoList->Clear();
        return stored;
    }

    // The one selected record an instance (or an array of one element) of
    // a symbol whose box reaches 1e14 nm: 100 times that is past the range.
    void FillPlacement(bool array)
    {
        TQ5Symbol* far = layout->AddSymbol(layout->GetFreeSymbolIndex(), "Far");
        ASSERT_NE(far->AddRectangle(1e14, 0, 1e14 + um, um, 1).Record(), nullptr);
        const TVorMatrix at;
        // Both forms place the far symbol at the origin unscaled, the array with one column and
        // one row. The box thus starts at 1e14 nm, and 100 times that is 1e16 nm.
        TVorObject* r = array ? s->AddArray(far->Index, 0, 0, um, 0, 0, um, 1, 1, 1, 0).Record() : s->AddSymbolRef(far->Index, &at).Record();
        ASSERT_NE(r, nullptr);
        // Everything is deselected before r is selected, so the properties command finds exactly
        // one record whatever the adding calls left selected.
        s->DeSelectAll();
        r->Select();
        s->Extra().SingleSelected = r;
        s->EvaluateSelection();
        s->UndoList->Clear();
    }

    TQ5Layout* layout = nullptr;
    TQ5Symbol* s = nullptr;
};

// Answers a dialog's first showing with `set` and OK; each later showing,
// the one after a refusal, goes to `shown` through `seen` and is cancelled.
template <class Settings>
void AnswerOnce(std::vector<std::string>& shown, std::function<void(Settings&)> set,
                std::function<std::string(const Settings&)> seen)
{
    // The flag is shared because std::function copies its callable, and every copy has to know
    // that the first showing is over. The hook also keeps a reference to shown, which must outlive
    // it.
    auto first = std::make_shared<bool>(true);
    SetDialogHook([&shown, set, seen, first](const char*, void* p) {
        auto& settings = *static_cast<Settings*>(p);
        if (!*first) {
            // Returning false cancels the dialog, which ends the round of refusal and new showing.
            // If the first answer is accepted, shown stays empty.
            shown.push_back(seen(settings));
            return false;
        }
        *first = false;
        set(settings);
        return true;
    });
}

// The words of a refusal.
std::string Refusal(const std::string& subject, bool field)
{
    // Refusal("The value lies", true) gives "The value lies beyond what the record can hold!
    // Nothing was changed." The flag picks between a record's own field and the coordinate range.
    return subject + (field ? " beyond what the record can hold!" : " beyond the coordinate range of a layout!") +
           " Nothing was changed.";
}

} // namespace

// Runs a table of commands, each on a fresh layout. A refused command has to give exactly the
// expected message and leave the records, the undo state and the default wire width as they were.
TEST_F(FieldRoads, AFieldPastWhatItsRecordHoldsIsRefusedWhereverItIsWritten)
{
    const std::string selection = "The transformed selection would lie", value = "The value lies";
    // A 10 um arc beside a box 300 m to its right: moved to the box, the
    // arc's start x leaves its field.
    const std::vector<std::pair<Words, bool>> arcAndFarBox = {{Arc(0, 0, 10 * um), true},
                                                              {Rect(3e11, 0, 3e11 + um, um), true}};
    // The functions run in the order fill, command, check. They capture the test's locals by
    // reference, so they see the layout and symbol of the case being run, not those from when the
    // table was built.
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::function<void()> command;
        std::string refusal;   // empty: done without a word
        std::function<void()> check = [] {};
    };
    // What a dialog shows after its refusal, to be cancelled.
    std::vector<std::string> shownAgain;
    // In the first cases the box lies at 3e11 nm without trouble, while an arc moved beside it
    // would need a start x of about 3e11 against a limit of about 1.407e11. Those refusals
    // therefore name the record and not the coordinate range.
    const Case cases[] = {
        {"mirror horizontally", [&] { Fill(arcAndFarBox); }, [&] { Trigger("EditMirrorH"); },
         Refusal(selection, true)},
        {"align left", [&] { Fill(arcAndFarBox); }, [&] { Trigger("AlignLeft"); }, Refusal(selection, true)},
        {"align center", [&] { Fill(arcAndFarBox); }, [&] { Trigger("AlignCenter"); }, Refusal(selection, true)},
        {"align right", [&] { Fill(arcAndFarBox); }, [&] { Trigger("AlignRight"); }, Refusal(selection, true)},
        {"center at (0,0)",
         [&] { Fill({{Arc(0, 0, 10 * um), false}, {Rect(3e11, 0, 3e11 + um, um), true}}); },
         [&] { Trigger("LayoutCenter"); }, Refusal("The moved objects would lie", true)},
        {"align with a spacing of 5e12 um",
         [&] { Fill({{Rect(0, 0, um, um), true}, {Rect(2 * um, 0, 3 * um, um), true}, {Rect(4 * um, 0, 5 * um, um), true}}); },
         [&] {
             SetDialogHook([&](const char* entry, void* p) {
                 EXPECT_STREQ(entry, "DoAlignDlg");
                 auto& a = *static_cast<AlignSettings*>(p);
                 // A showing that already holds the spacing is the one after the refusal. It is
                 // noted and cancelled, and the check then expects exactly one such showing, with
                 // the user's value still in it.
                 if (!shownAgain.empty() || a.HorizontalSpacing == 5e12 * um) {
                     shownAgain.push_back(std::to_string(a.HorizontalSpacing));
                     return false;
                 }
                 a.Horizontal = true;
                 a.Vertical = false;
                 a.HorizontalMode = 0;
                 a.HorizontalReference = 0;
                 a.HorizontalSpacing = 5e12 * um;
                 return true;
             });
             Trigger("AlignSpecial");
         },
         Refusal(selection, false),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(5e12 * um)}); }},
        {"arrow key",
         [&] { Fill({{Arc(kStartXField - GridStep() / 2 - 10 * um, 0, 10 * um), true}}); },
         [&] { Key(Qt::Key_Right); }, Refusal(selection, true)},
        {"arrow key on a node",
         [&] {
             form->VorantEngine()->SetEditMode(emNodes);
             // The mouse over the shown view and a click of the nodes mode
             // first, as a user's selection starts.
             form->show();
             TQ6PaintBox* view = form->ActiveLayoutWindow()->View();
             // The mouse events wait until the view has a device context and a scale other than
             // zero.
             ASSERT_TRUE(WaitFor([&] { return view->Renderer->HasDeviceContext() && view->ScaleFactor != 0; }));
             form->activateWindow();
             view->setFocus();
             const QPoint middle(view->width() / 2, view->height() / 2);
             QTest::mouseMove(view, middle);
             QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, middle);
             // The arc is stored only after the click, so the click meets an empty layout and
             // cannot change the selection set up here.
             Fill({{Arc(kStartXField - GridStep() / 2 - 10 * um, 0, 10 * um), true}});
             // The start node.
             s->CExtra().SelectedNodes[0] = 1;
             // The count is set by hand to agree with the one node flag just written.
             s->Extra().NumSelectedNodes = 1;
         },
         [&] { Key(Qt::Key_Right); }, Refusal("The edited object would lie", true)},
        {"wire settings applied, 2e12 um wide",
         [&] { Fill({{Wire(um), true}}); },
         [&] {
             AnswerOnce<WireAndRingSettings>(
                 shownAgain,
                 [](WireAndRingSettings& w) {
                     // This is 2e15 nm, or 2e18 thousandths, against the 2^60 (about 1.15e18) that
                     // the width field can hold.
                     w.WireWidth = 2e12 * um;
                     w.ApplyWireWidth = true;
                     w.SelectionOnly = true;
                 },
                 [](const WireAndRingSettings& w) { return std::to_string(w.WireWidth); });
             Trigger("LayoutWireThickness");
         },
         Refusal(value, true),
         [&] {
             EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(2e12 * um)});
             // The refused width must not have become the default for new wires either.
             EXPECT_NE(form->VorantEngine()->WireThickness, 2e12 * um);
         }},
        {"wire settings, a default 2e12 um wide applied to nothing",
         [&] { Fill({{Wire(um), false}}); },
         [&] {
             // The wire is not selected and the answer sets no apply flag, so it is the default
             // width itself that gets refused.
             AnswerOnce<WireAndRingSettings>(
                 shownAgain, [](WireAndRingSettings& w) { w.WireWidth = 2e12 * um; },
                 [](const WireAndRingSettings& w) { return std::to_string(w.WireWidth); });
             Trigger("LayoutWireThickness");
         },
         Refusal(value, true),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(2e12 * um)}); }},
        {"instance scaled by 100 to a box past the range",
         [&] { FillPlacement(false); },
         [&] {
             // The scale is multiplied, and reported as ScaleX over ScaleY, so the check sees 100
             // whatever units the dialog uses, as long as both scales start out equal.
             AnswerOnce<TDlgSymbolInstance>(
                 shownAgain, [](TDlgSymbolInstance& d) { d.Settings()->ScaleX *= 100; },
                 [](const TDlgSymbolInstance& d) { return std::to_string(d.Settings()->ScaleX / d.Settings()->ScaleY); });
             Trigger("EditProperties");
         },
         Refusal(value, false),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(100.0)}); }},
        {"array magnified 100 times to a box past the range",
         [&] { FillPlacement(true); },
         [&] {
             AnswerOnce<ArraySettings>(
                 shownAgain, [](ArraySettings& a) { a.Magnification = 100; },
                 [](const ArraySettings& a) { return std::to_string(a.Magnification); });
             Trigger("EditProperties");
         },
         Refusal(value, false),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(100.0)}); }},
        {"wire settings applied to an arc-shaped wire, 2e12 um wide",
         [&] { Fill({{ArcWire(um), true}}); },
         [&] {
             SetDialogHook([&](const char*, void* p) {
                 auto& w = *static_cast<WireAndRingSettings*>(p);
                 // The width put in by the first answer marks the second showing, which is
                 // cancelled. Without this the hook would accept the same refused value again.
                 if (w.WireWidth == 2e12 * um)
                     return false;
                 w.WireWidth = 2e12 * um;
                 w.ApplyArcWireWidth = true;
                 w.SelectionOnly = true;
                 return true;
             });
             Trigger("LayoutWireThickness");
         },
         Refusal(value, true)},
        {"wire settings applied, 3,000,000 um wide",
         [&] { Fill({{Wire(um), true}}); },
         [&] {
             SetDialogHook([&](const char*, void* p) {
                 auto& w = *static_cast<WireAndRingSettings*>(p);
                 // This is 3e9 nm: more than the 31 bits that limit a text's height, but far below
                 // a wire's 60 bits, so it is stored without a message.
                 w.WireWidth = 3e6 * um;
                 w.ApplyWireWidth = true;
                 w.SelectionOnly = true;
                 return true;
             });
             Trigger("LayoutWireThickness");
         },
         "",
         [&] {
             const TVorObject* r = s->GetObjectList();
             // The kind is asserted before the cast, because the assertion leaves the function
             // when it fails.
             ASSERT_EQ(r->Kind(), okWire);
             EXPECT_EQ(static_cast<const TDpWire*>(r)->GetWidth(), 3e6 * um);
         }},
        {"insert text 5 um below nothing",
         [&] { Fill({{Rect(0, 0, um, um), false}}); },
         [&] {
             AnswerOnce<TextobjSettings>(
                 shownAgain,
                 [](TextobjSettings& t) {
                     t.Text = "Ab";
                     // A negative height has no place in the record's field, so the refusal names
                     // the record. The dialog must come back with both the text and the height as
                     // typed, "Ab -5000.000000".
                     t.Height = -5 * um;
                 },
                 [](const TextobjSettings& t) { return t.Text + " " + std::to_string(t.Height); });
             Trigger("LayoutInsertText");
         },
         Refusal(value, true),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{"Ab " + std::to_string(-5 * um)}); }},
        {"regular polygon's x2 of 150,000,000 um",
         [&] { Fill({{RPoly(), true}}); },
         [&] {
             // The polygon's centre is at 0, so this x2 is also its vertex offset: 1.5e11 nm, just
             // past the 1.407e11 that the field holds.
             AnswerOnce<RPolySettings>(
                 shownAgain, [](RPolySettings& r) { r.VertexX = 150000000 * um; },
                 [](const RPolySettings& r) { return std::to_string(r.VertexX); });
             Trigger("EditProperties");
         },
         Refusal(value, true),
         [&] { EXPECT_EQ(shownAgain, std::vector<std::string>{std::to_string(150000000 * um)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewLayout();
        shownAgain.clear();
        c.fill();
        // A copy of all used words, taken after fill, so the later comparison catches a change in
        // any record, its flags included.
        const Words before(s->Records().Data(), s->Records().Data() + s->Records().Used());
        // The default width lives in the form's engine and outlasts a layout, so it is compared
        // with its value just before the command, not with a fixed number.
        const double wireWidth = form->VorantEngine()->WireThickness;
        sink.texts.clear();
        c.command();
        // The hook goes before the check and the next case, so a dialog shown later cannot get
        // this case's answer.
        SetDialogHook({});
        c.check();
        // An accepted command is meant to change the records, so only its silence is tested here
        // and the comparisons below are skipped.
        if (c.refusal.empty()) {
            EXPECT_TRUE(sink.texts.empty());
            continue;
        }
        EXPECT_EQ(sink.texts, std::vector<std::string>{c.refusal});
        EXPECT_EQ(Words(s->Records().Data(), s->Records().Data() + s->Records().Used()), before);
        // The undo list was emptied by fill, so a possible undo here would mean that the refused
        // command had recorded a step.
        EXPECT_FALSE(layout->GetCanUndo());
        EXPECT_EQ(form->VorantEngine()->WireThickness, wireWidth);
    }
}
