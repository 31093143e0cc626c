// The view flags of the settings file as a user meets them: a new layout
// window draws with them and the View menu shows them, a flag changed in
// one window is the flag of the next window opened, each window keeps its
// own flags when the user switches between windows, and Exit writes the
// flags the user last had.
#include "AppTestSupport.h"

#include "app/UnitLayoutWindow.h"
#include "app/VorAutomation.h"
#include "core/document/Q5Engine.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtIniFile.h"

#include <QActionGroup>
#include <QDBusConnection>
#include <QMdiArea>
#include <QMenu>

#include <deque>
#include <map>
#include <string>

namespace {

using apptest::WaitFor;

// Answers inputs from a list (Cancel when it runs out) and remembers the
// text each input box opened with.
class InputSink : public TKtBoxSink {
public:
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        if (request.kind == TKtBoxRequest::Message)
            return a;
        shown.push_back(QString::fromStdU16String(current.text).toStdString());
        if (inputs.empty()) {
            a.modalResult = mrCancel;
            return a;
        }
        a.text = QString::fromStdString(inputs.front()).toStdU16String();
        inputs.pop_front();
        return a;
    }
    std::deque<std::string> inputs;
    std::vector<std::string> shown;
};

// A CIF layout nested two levels deep: the main symbol holds a square on
// layer 1 and places "Outer", which places "Inner", which holds two squares
// on layer 7 (so that an edge of the first lies inside the outline of the
// placement, not on it).
void WriteNestedLayout(const std::filesystem::path& path)
{
    TQ5Layout layout;
    layout.AddFirstLayer();
    TQ5Layer* seven = layout.AddLayer(7, 0, u"Seven");
    TQ5Symbol* outer = layout.AddSymbol(1, "Outer");
    TQ5Symbol* inner = layout.AddSymbol(2, "Inner");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    alignas(8) uint64_t words[16] = {};
    auto* r = new (words) TDpRect();
    r->Assign(0, 0, 20000, 20000, layout.Layers->Id);
    ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    r->Assign(0, 0, 20000, 20000, seven->Id);
    ASSERT_NE(inner->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    r->Assign(40000, 0, 60000, 20000, seven->Id);
    ASSERT_NE(inner->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
    const TVorMatrix here(1, 0, 0, 1, 0, 0);
    ASSERT_NE(outer->AddSymbolRef(2, &here).Record(), nullptr);
    const TVorMatrix right(1, 0, 0, 1, 30000, 0);
    ASSERT_NE(layout.Symbols->AddSymbolRef(1, &right).Record(), nullptr);
    layout.UpdateBounds();
    apptest::SaveCif(layout, path);
}

// The twenty view flags: the key of the settings file, the view's flag and
// the View menu item that shows it.
struct Flag {
    const char* key;
    bool TQ6PaintBox::*view;
    const char* action;
};
const Flag kFlags[] = {
    {"Fill", &TQ6PaintBox::Fill, "ViewFill"},
    {"ShowMeasurements", &TQ6PaintBox::ShowMeasurements, "ViewShowMeasurements"},
    {"BackgroundBlack", &TQ6PaintBox::Black, "ViewBkBlack"},
    {"ShowInteriors", &TQ6PaintBox::ShowInteriors, "ViewShowInteriors"},
    {"ShowBorders", &TQ6PaintBox::ShowBorders, "ViewShowBorders"},
    {"ShowNestedBorders", &TQ6PaintBox::ShowNestedBorders, "ViewShowNestedBorders"},
    {"ShowGroups", &TQ6PaintBox::ShowGroups, "ViewShowGroups"},
    {"ShowScripts", &TQ6PaintBox::ShowScripts, "ViewShowScripts"},
    {"ShowBitmaps", &TQ6PaintBox::ShowBitmaps, "ViewShowBitmaps"},
    {"BitmapsCurrentSymbolOnly", &TQ6PaintBox::BitmapsCurrentSymbolOnly, "ViewBitmapsActiveSymbolOnly"},
    {"InvertBitmaps", &TQ6PaintBox::InvertBitmaps, "ViewBitmapsInvert"},
    {"InterpolateBitmaps", &TQ6PaintBox::InterpolateBitmaps, "ViewBitmapsInterpolate"},
    {"ShowSnapNodes", &TQ6PaintBox::ShowSnapNodes, "ViewShowSnapNodes"},
    {"BlackSnapNodes", &TQ6PaintBox::BlackSnapNodes, "ViewBlackSnapNodes"},
    {"LockAspect", &TQ6PaintBox::LockAspect, "ViewLockAspect"},
    {"ShowRulers", &TQ6PaintBox::ShowRulers, "ViewShowRulers"},
    {"ShowCoordinates", &TQ6PaintBox::ShowCoordinates, "ViewShowCoordinates"},
};

class ViewFlags : public apptest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        SetBoxSink(&boxes);
    }
    std::filesystem::path IniPath() const { return dir / "Tarnex" / "Vorant6" / "vorant.ini"; }
    // The settings file as the user left it before the editor starts.
    void WriteSettings(const std::map<std::string, std::string>& values)
    {
        std::filesystem::create_directories(IniPath().parent_path());
        std::string text = "[Settings]\n";
        for (const auto& [key, value] : values)
            text += key + "=" + value + "\n";
        vortest::WriteFile(IniPath(), text);
    }
    std::string Setting(const std::string& key) const
    {
        TKtIniFile ini;
        EXPECT_TRUE(ini.Load(IniPath().string()));
        return ini.Get("Settings", key).value_or("(missing)");
    }
    // File > Exit, and the editor gone.
    void Exit()
    {
        bool closed = false;
        QObject::connect(form.get(), &TVorantForm::FormClosed, [&closed] { closed = true; });
        form->FindAction("FileExit")->trigger();
        ASSERT_TRUE(WaitFor([&] { return closed; }, vortest::kEventWaitMs));
        form.reset();
    }
    TLayoutWindow* Open(const std::string& name)
    {
        const auto path = dir / name;
        WriteNestedLayout(path);
        form->OpenFile(path.string(), 0);
        return form->ActiveLayoutWindow();
    }
    void Activate(TLayoutWindow* w)
    {
        form->MdiArea()->setActiveSubWindow(w);
        ASSERT_EQ(form->VorantEngine()->GetActiveView(), w->View());
    }
    // The check marks as the user sees them when the menu opens.
    bool Checked(const char* name)
    {
        form->UpdateActions();
        return form->FindAction(name)->isChecked();
    }
    // The checked item of the Bitmaps submenu "Contrast" or "Fading".
    std::string LevelItem(const char* first)
    {
        auto* item = form->findChild<QAction*>(first);
        EXPECT_NE(item, nullptr) << first;
        auto* menu = item ? qobject_cast<QMenu*>(item->parent()) : nullptr;
        EXPECT_NE(menu, nullptr) << first;
        if (!menu)
            return {};
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->isChecked())
                return a->objectName().toStdString();
        return "(none)";
    }
    // The text the "Number of levels..." box opens with.
    std::string LevelsAsked()
    {
        boxes.shown.clear();
        form->UpdateActions();
        form->FindAction("ViewLevels")->trigger();
        return boxes.shown.empty() ? "(no box)" : boxes.shown.back();
    }
    void SetLevels(const std::string& levels)
    {
        boxes.inputs.push_back(levels);
        form->UpdateActions();
        form->FindAction("ViewLevels")->trigger();
    }
    void Toggle(const char* name)
    {
        form->UpdateActions();
        form->FindAction(name)->trigger();
    }

    InputSink boxes;
};

// The picture of a view once it is drawn at its final size.
QImage Drawn(TQ6PaintBox* view)
{
    EXPECT_TRUE(WaitFor(
        [&] {
            return view->isVisible() && !view->Renderer->Frame().isNull() && view->PixelWidth == view->width() &&
                   view->PixelHeight == view->height() && !view->FullRepaintRunning;
        },
        vortest::kEventWaitMs));
    QTest::qWait(30);
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of a world box (nm) whose colour is not the background's, the box
// shrunk by `inset` pixels on each side.
int Marked(const QImage& picture, const TQ6PaintBox* view, QRgb background, double x1, double y1, double x2,
           double y2, int inset)
{
    const int left = view->XtoDP(x1) + inset, right = view->XtoDP(x2) - inset;
    const int top = view->YtoDP(y2) + inset, bottom = view->YtoDP(y1) - inset;
    int marked = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, picture.height() - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, picture.width() - 1); ++x)
            marked += (picture.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return marked;
}

// A new user's settings: no fill, black background, one level. The window
// started on a layout two levels deep draws with them, the View menu shows
// them, and Exit writes them back.
TEST_F(ViewFlags, SettingsReachTheFirstWindowAndExitWritesThemBack)
{
    WriteSettings({{"Fill", "0"}, {"BackgroundBlack", "1"}, {"Levels", "1"}, {"ShowGrid", "0"}});
    const auto path = dir / "nested.cif";
    WriteNestedLayout(path);
    Start({QString::fromStdString(path.string())});
    ASSERT_TRUE(WaitFor([&] { return form->ActiveLayoutWindow() != nullptr; }, vortest::kEventWaitMs));
    TQ6PaintBox* view = form->ActiveLayoutWindow()->View();
    const QImage picture = Drawn(view);

    // Black where nothing is drawn: above and between the squares.
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(picture.pixel(view->XtoDP(25000), view->YtoDP(30000)) & 0xFFFFFF, black & 0xFFFFFF);
    // The square of the main symbol shows its outline only.
    EXPECT_GT(Marked(picture, view, black, 0, 0, 20000, 20000, -1), 0);
    EXPECT_EQ(Marked(picture, view, black, 0, 0, 20000, 20000, 4), 0);
    // The squares two placements down are not drawn: nothing on the edge of
    // the first that lies inside the placement's outline.
    EXPECT_EQ(Marked(picture, view, black, 50000 - 300, 5000, 50000 + 300, 15000, 0), 0);

    EXPECT_FALSE(view->Fill);
    EXPECT_TRUE(view->Black);
    EXPECT_EQ(view->NumLevels, 1);
    EXPECT_FALSE(Checked("ViewFill"));
    EXPECT_TRUE(Checked("ViewBkBlack"));
    EXPECT_FALSE(Checked("ViewBkWhite"));
    EXPECT_EQ(LevelsAsked(), "1");

    Exit();
    EXPECT_EQ(Setting("Fill"), "0");
    EXPECT_EQ(Setting("BackgroundBlack"), "1");
    EXPECT_EQ(Setting("Levels"), "1");
}

// Every flag of the settings file, all off and all on, reaches a new
// window and its menu item and is written back unchanged (the aspect ratio
// is always locked at the start).
TEST_F(ViewFlags, EveryFlagOfTheSettingsReachesANewWindowAndItsMenu)
{
    struct Case {
        bool on;
        int contrast, fading, levels;
        const char* contrastItem;
        const char* fadingItem;
    } cases[] = {
        {false, 2, 0, 4, "Low1", "High2"},
        {true, 1, 2, 29, "Medium1", "Low2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on ? "all on" : "all off");
        std::map<std::string, std::string> values;
        for (const Flag& f : kFlags)
            values[f.key] = c.on ? "1" : "0";
        values["BitmapsContrast"] = std::to_string(c.contrast);
        values["BitmapsFading"] = std::to_string(c.fading);
        values["Levels"] = std::to_string(c.levels);
        WriteSettings(values);
        Start();
        form->FileNewExecute();
        TLayoutWindow* w = form->ActiveLayoutWindow();
        ASSERT_NE(w, nullptr);
        TQ6PaintBox* view = w->View();
        for (const Flag& f : kFlags) {
            const bool expected = c.on || std::string(f.key) == "LockAspect";
            EXPECT_EQ(view->*f.view, expected) << f.key;
            const bool shown = std::string(f.key) == "ShowNestedBorders" ? c.on : expected;
            EXPECT_EQ(Checked(f.action), shown) << f.action;
        }
        EXPECT_EQ(Checked("ViewBkWhite"), !c.on);
        EXPECT_EQ(view->BitmapsContrast, c.contrast);
        EXPECT_EQ(view->BitmapsFading, c.fading);
        EXPECT_EQ(view->NumLevels, c.levels);
        EXPECT_EQ(LevelItem("High1"), c.contrastItem);
        EXPECT_EQ(LevelItem("High2"), c.fadingItem);
        EXPECT_EQ(LevelsAsked(), std::to_string(c.levels));

        Exit();
        for (const Flag& f : kFlags)
            EXPECT_EQ(Setting(f.key), c.on || std::string(f.key) == "LockAspect" ? "1" : "0") << f.key;
        EXPECT_EQ(Setting("BitmapsContrast"), std::to_string(c.contrast));
        EXPECT_EQ(Setting("BitmapsFading"), std::to_string(c.fading));
        EXPECT_EQ(Setting("Levels"), std::to_string(c.levels));
    }
}

// Fill off, black background, three levels and low contrast chosen in one
// window are the flags of the next window opened; switching between two
// windows with different flags keeps each window's own, the menus follow
// the active one, and Exit writes those of the window the user left last.
TEST_F(ViewFlags, FlagsChangedInOneWindowAreTheNextWindowsAndStayWithEachWindow)
{
    WriteSettings({{"ShowGrid", "0"}});
    Start();
    TLayoutWindow* first = Open("first.cif");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->View()->Fill);
    Toggle("ViewFill");
    Toggle("ViewBkBlack");
    SetLevels("3");
    form->findChild<QAction*>("Low1")->trigger();

    TLayoutWindow* second = Open("second.cif");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    TQ6PaintBox* view = second->View();
    EXPECT_FALSE(view->Fill);
    EXPECT_TRUE(view->Black);
    EXPECT_EQ(view->NumLevels, 3);
    EXPECT_EQ(view->BitmapsContrast, 2);
    EXPECT_FALSE(Checked("ViewFill"));
    EXPECT_TRUE(Checked("ViewBkBlack"));
    EXPECT_EQ(LevelItem("High1"), "Low1");
    EXPECT_EQ(LevelsAsked(), "3");
    const QImage picture = Drawn(view);
    EXPECT_EQ(picture.pixel(view->XtoDP(25000), view->YtoDP(30000)) & 0xFFFFFF, 0u);

    // The second window goes its own way.
    Toggle("ViewFill");
    Toggle("ViewBkWhite");
    SetLevels("30");
    form->findChild<QAction*>("High1")->trigger();

    Activate(first);
    EXPECT_FALSE(first->View()->Fill);
    EXPECT_TRUE(first->View()->Black);
    EXPECT_EQ(first->View()->NumLevels, 3);
    EXPECT_TRUE(second->View()->Fill);
    EXPECT_FALSE(second->View()->Black);
    EXPECT_FALSE(Checked("ViewFill"));
    EXPECT_TRUE(Checked("ViewBkBlack"));
    EXPECT_EQ(LevelItem("High1"), "Low1");
    EXPECT_EQ(LevelsAsked(), "3");

    Activate(second);
    EXPECT_TRUE(Checked("ViewFill"));
    EXPECT_TRUE(Checked("ViewBkWhite"));
    EXPECT_EQ(LevelItem("High1"), "High1");
    EXPECT_EQ(LevelsAsked(), "30");
    EXPECT_FALSE(first->View()->Fill);

    // Exit closes the windows one after the other; the file keeps what the
    // user had in the window left active.
    Exit();
    EXPECT_EQ(Setting("Fill"), "1");
    EXPECT_EQ(Setting("BackgroundBlack"), "0");
    EXPECT_EQ(Setting("Levels"), "30");
    EXPECT_EQ(Setting("BitmapsContrast"), "0");
}

// Exit from the menu and from an automation client: the settings keep the
// flags of the window the user left active, not those of the window that
// happened to close last.
TEST_F(ViewFlags, EveryExitKeepsTheFlagsOfTheActiveWindow)
{
    for (const bool automated : {false, true}) {
        SCOPED_TRACE(automated ? "automation FileExit" : "File > Exit");
        WriteSettings({{"ShowGrid", "0"}});
        Start();
        TLayoutWindow* first = Open("first.cif");
        ASSERT_NE(first, nullptr);
        Toggle("ViewFill");
        SetLevels("3");
        TLayoutWindow* second = Open("second.cif");
        ASSERT_NE(second, nullptr);
        Toggle("ViewFill");
        SetLevels("30");
        Activate(first);

        bool closed = false;
        QObject::connect(form.get(), &TVorantForm::FormClosed, [&closed] { closed = true; });
        if (automated) {
            TVorAutomation automation(form.get(), QDBusConnection(QStringLiteral("none")));
            EXPECT_EQ(automation.Call(QStringLiteral("FileExit"), {}).toStdString(), "");
            ASSERT_TRUE(WaitFor([&] { return closed; }, vortest::kEventWaitMs));
        } else {
            form->FindAction("FileExit")->trigger();
            ASSERT_TRUE(WaitFor([&] { return closed; }, vortest::kEventWaitMs));
        }
        form.reset();
        EXPECT_EQ(Setting("Fill"), "0");
        EXPECT_EQ(Setting("Levels"), "3");
    }
}

// The grid shown or not is a setting of the same section, shared by every
// window: View > Show grid is kept across runs too.
TEST_F(ViewFlags, ShowGridOfTheSettingsIsKeptAcrossRuns)
{
    WriteSettings({{"ShowGrid", "0"}});
    Start();
    EXPECT_FALSE(Checked("ViewShowgrid"));
    Toggle("ViewShowgrid");
    EXPECT_TRUE(Checked("ViewShowgrid"));
    Exit();
    EXPECT_EQ(Setting("ShowGrid"), "1");
    Start();
    EXPECT_TRUE(Checked("ViewShowgrid"));
}

} // namespace
