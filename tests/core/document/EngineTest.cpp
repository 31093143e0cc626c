/*
 * Exercises TQ5Engine through its settings file, its edit mode and active view, its dialogs and
 * its interpreter processes. An engine writes its settings when it is destroyed, so a test that
 * looks at the saved file first closes a scope around the engine and then reads the text or loads
 * it into a second engine. Dialogs are replaced by a hook that edits the settings record in place
 * and returns whether it was confirmed. Box sink, dialog hook and environment variables belong to
 * the whole process, so a change to one reaches later tests unless it is undone.
 */
#include "core/document/Q5Engine.h"

#include "common/TestEngine.h"
#include "common/TestSupport.h"
#include "components/DlgPreferences.h"
#include "components/DlgScriptEditor.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"

#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vortest::ReadFile;
using vortest::TempDir;
using vortest::WriteFile;

namespace {

// Records every box instead of showing it.
class RecordingSink : public TKtBoxSink {
public:
    // Kept in the order shown; the tests use the size to prove that a box appeared exactly once or
    // not at all.
    std::vector<std::u16string> texts;
    // Starts from the current answer so that fields other than modalResult keep what they held,
    // and answers OK at once so that nothing waits for a user.
    TKtBoxAnswer Show(const TKtBoxRequest& request, const TKtBoxAnswer& current) override
    {
        texts.push_back(request.text);
        TKtBoxAnswer a = current;
        a.modalResult = mrOk;
        return a;
    }
};

// Every test runs with its own empty configuration folder and a box sink.
class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // SetBoxSink hands back the sink it replaces. TearDown must reinstall it, because sink_
        // dies with the fixture.
        oldSink_ = SetBoxSink(&sink_);
    }
    void TearDown() override
    {
        SetBoxSink(oldSink_);
        // Also covers a test that leaves its hook set, as the preferences test below does, or that
        // returns early from a failed ASSERT.
        SetDialogHook({});
    }
    fs::path IniPath() const { return config_ / "Tarnex/Vorant6/vorant.ini"; }
    // The lines become keys of [Settings] until they open another section themselves. Call it
    // before LoadDefaults, which is what reads the file.
    void WriteSettings(const std::string& lines)
    {
        fs::create_directories(IniPath().parent_path());
        WriteFile(IniPath(), "[Settings]\n" + lines);
    }

    // A member rather than a local, so the private folder is in place before the test body creates
    // an engine and is still there when that engine saves on its way out.
    vortest::PrivateSettings config_;
    RecordingSink sink_;

private:
    TKtBoxSink* oldSink_ = nullptr;
};

// LoadDefaults has to create a missing file without a box and assign the fields even where the
// object already held something else. That is why some are first moved away from the values
// expected below.
TEST_F(EngineTest, FirstStartCreatesTheFileAndReadsEveryDefault)
{
    TQ5Engine e;
    // Values the file's defaults differ from.
    e.ShowGroups = e.ShowScripts = e.ShowLayerIndices = true;
    e.NumLevels = 5;
    e.WireThickness = 1;
    e.LockAspect = false;
    e.LoadDefaults();

    ASSERT_TRUE(fs::exists(IniPath()));
    EXPECT_TRUE(sink_.texts.empty());
    ASSERT_NE(e.IniFileName(), nullptr);
    EXPECT_EQ(QString::fromStdU16String(e.IniFileName()).toStdString(), IniPath().string());
    EXPECT_EQ(QString::fromStdU16String(e.LayerMapFileName()).toStdString(),
              (config_ / "Tarnex/Vorant6/layers.map").string());

    EXPECT_FALSE(e.ShowLayerIndices);
    // One chain for the flags that start on and one for those that start off. A failure says only
    // that some flag in the chain is wrong, not which.
    EXPECT_TRUE(e.Fill && e.ShowMeasurements && e.ShowRulers && e.ShowCoordinates && e.ShowInteriors &&
                e.ShowBorders && e.ShowNestedBorders && e.ShowBitmaps && e.BitmapsCurrentSymbolOnly &&
                e.ShowSnapNodes && e.AllNodes && e.AllNodesAuto && e.SplitLargePolygons && e.AbsWireSpacing);
    EXPECT_FALSE(e.ShowGroups || e.ShowScripts || e.InvertBitmaps || e.InterpolateBitmaps || e.BlackSnapNodes ||
                 e.Black || e.AutoCheckForUpdates || e.SnapGuideLines || e.SnapObjects || e.SnapOrtho ||
                 e.SingleLayer || e.Chamfer || e.LockSymbols);
    EXPECT_TRUE(e.LockAspect);
    EXPECT_EQ(e.BitmapsContrast, 0);
    EXPECT_EQ(e.BitmapsFading, 1);
    EXPECT_EQ(e.NumLevels, 30);
    EXPECT_EQ(e.RingNumSegments, 72);
    EXPECT_EQ(e.CircleNumSegments, 72);
    EXPECT_EQ(e.ArcNumSegments, 72);
    EXPECT_EQ(e.WireEndNumSegments, 12);
    EXPECT_DOUBLE_EQ(e.RoundingRadius, 500000);
    EXPECT_EQ(e.SelectMode, 1);
    EXPECT_EQ(e.MaxPolyNodes, 200);
    EXPECT_DOUBLE_EQ(e.PolygonGrid, 1);
    EXPECT_EQ(e.ConnectWiresTol, 50);
    EXPECT_EQ(e.AutoSaveInterval, 10);
    // Lengths are nanometres in memory and micrometres in the file, so this 100000 stands for 100
    // there.
    EXPECT_DOUBLE_EQ(e.WireThickness, 100000);
    EXPECT_DOUBLE_EQ(e.WireSpacing, 100000);
    EXPECT_DOUBLE_EQ(e.WireSpacingPercentage, 100);
    EXPECT_DOUBLE_EQ(e.TextHeight, 2000000);
    EXPECT_DOUBLE_EQ(e.TextAngle, 0);
    EXPECT_EQ(e.WireStyle, 0);
    EXPECT_DOUBLE_EQ(e.WireInsideRadius, 50);
    EXPECT_EQ(e.WireCorners, 1);
    EXPECT_EQ(e.BooleanLib, 0);
    EXPECT_FALSE(std::u16string(e.GetAutoSavePath()).empty());
    EXPECT_TRUE(e.RecentFiles.empty());
    EXPECT_EQ(std::u16string(e.TextFont.lfFaceName), u"Arial");
    EXPECT_EQ(e.TextFont.lfHeight, -2048);
}

// Covers the two ways a bad entry is handled: a number out of range is moved to the nearest limit,
// while an empty or unreadable one gives the default.
TEST_F(EngineTest, StoredValuesAreClampedOrFallBackToTheirDefaults)
{
    struct Case {
        const char* lines;
        // A plain function pointer is enough, since the lambdas below capture nothing and get the
        // loaded engine as their argument.
        void (*check)(const TQ5Engine&);
    };
    const Case cases[] = {
        {"Levels=0\nMaxPolyNodes=5\nConnectWiresTol=100000\nWireThickness=0.05\nPolygonGrid=20\n"
         "TextHeight=\nBitmapsContrast=\nSelectMode=7\nAutoSaveInterval=60\nTextAngle=-400000\n",
         [](const TQ5Engine& e) {
             // Raised to the lower limit 1, not replaced by the default 30.
             EXPECT_EQ(e.NumLevels, 1);
             EXPECT_EQ(e.MaxPolyNodes, 16);
             EXPECT_EQ(e.ConnectWiresTol, 100000);
             // 0.05 in the file is 50 nm, below the lower limit of 100 nm.
             EXPECT_DOUBLE_EQ(e.WireThickness, 100);
             // 20 in the file is 20000 nm and is cut to the upper limit of 10000.
             EXPECT_DOUBLE_EQ(e.PolygonGrid, 10000);
             // A key with nothing after the equals sign counts as absent; reading it as 0 would
             // give text without height.
             EXPECT_DOUBLE_EQ(e.TextHeight, 2000000);
             EXPECT_EQ(e.BitmapsContrast, 0);
             EXPECT_EQ(e.SelectMode, 2);
             EXPECT_EQ(e.AutoSaveInterval, 60);
             // The angle stops at the limit; it is not reduced by whole turns.
             EXPECT_DOUBLE_EQ(e.TextAngle, -360000);
         }},
        {"Levels=99\nPolygonGrid=abc\nWireSpacing=2,5\nWireInsideRadius=x\nCircleNumSegments=1000\n"
         "ShowGroups=1\nBackgroundBlack=7\nLockAspect=0\n",
         [](const TQ5Engine& e) {
             EXPECT_EQ(e.NumLevels, 30);
             EXPECT_DOUBLE_EQ(e.PolygonGrid, 1);
             // A decimal comma is accepted on reading: 2,5 is 2.5 micrometres, or 2500 nm. Writing
             // uses the point, as the round trip test checks.
             EXPECT_DOUBLE_EQ(e.WireSpacing, 2500);
             EXPECT_DOUBLE_EQ(e.WireInsideRadius, 50);
             EXPECT_EQ(e.CircleNumSegments, 512);
             EXPECT_TRUE(e.ShowGroups);
             // A flag need not be exactly 1 to count as set.
             EXPECT_TRUE(e.Black);
             // The file says 0, yet the aspect lock is on after loading. The value is still
             // written, as the round trip test shows, but it does not carry over to the next
             // start.
             EXPECT_TRUE(e.LockAspect);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The engine of the previous pass is already destroyed here, so its closing save cannot
        // land on top of this case's lines.
        WriteSettings(c.lines);
        TQ5Engine e;
        e.LoadDefaults();
        c.check(e);
    }
}

// One engine saves on leaving its scope, the text is checked, and a second engine reads it back.
// The values have fractions that fail if units or decimal signs are mishandled.
TEST_F(EngineTest, SettingsRoundTripWithPointDecimals)
{
    {
        TQ5Engine e;
        e.LoadDefaults();
        // Divided by 1000 for the file this gives 150.0005, so the writer must keep at least four
        // decimals.
        e.WireThickness = 150000.5;
        e.WireSpacingPercentage = 12.5;
        e.TextAngle = -22.25;
        // Zero is a legal grid that means no snapping, so it must come back as 0 and not as the
        // default 1.
        e.PolygonGrid = 0;
        e.NumLevels = 7;
        e.ShowGroups = true;
        e.LockAspect = false;
        e.SetAutoSavePath(u"/tmp/backups");
        // The blank and the umlaut check that paths pass through the file as UTF-8 unchanged.
        e.RecentFiles = {"/a/one.cif", "/b/zwei ä.gds", "/c", "/d", "/e"};
        e.TextFont.lfWeight = 700;
        e.TextFont.lfItalic = 1;
    }
    const std::string text = ReadFile(IniPath());
    EXPECT_NE(text.find("WireThickness=150.0005\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WireSpacingPercentage=12.5\n"), std::string::npos);
    EXPECT_NE(text.find("TextAngle=-22.25\n"), std::string::npos);
    EXPECT_NE(text.find("LockAspect=0\n"), std::string::npos);
    EXPECT_NE(text.find("MRU4=/e\n"), std::string::npos);
    // The slots behind the last entry are written empty up to MRU19, so a shorter list leaves no
    // old paths behind.
    EXPECT_NE(text.find("MRU5=\n"), std::string::npos);
    EXPECT_NE(text.find("MRU19=\n"), std::string::npos);
    // The font is stored as 32-bit words of the LOGFONT record: five long fields in words 0 to 4,
    // eight single bytes in words 5 and 6, and the face name from word 7 on, two UTF-16 units to a
    // word. The word for "Ar" is therefore 65 + 114 * 65536 = 7471169.
    EXPECT_NE(text.find("Font0=-2048\n"), std::string::npos);
    EXPECT_NE(text.find("Font4=700\n"), std::string::npos);
    // Word 7 holds "Ar": 'A' low, 'r' high.
    EXPECT_NE(text.find("Font7=" + std::to_string('A' | 'r' << 16) + "\n"), std::string::npos);
    // No value set above contains a comma, so one in the file would be a decimal comma taken from
    // the locale.
    EXPECT_EQ(text.find(','), std::string::npos);

    TQ5Engine e;
    e.LoadDefaults();
    EXPECT_DOUBLE_EQ(e.WireThickness, 150000.5);
    EXPECT_DOUBLE_EQ(e.WireSpacingPercentage, 12.5);
    EXPECT_DOUBLE_EQ(e.TextAngle, -22.25);
    EXPECT_DOUBLE_EQ(e.PolygonGrid, 0);
    EXPECT_EQ(e.NumLevels, 7);
    EXPECT_TRUE(e.ShowGroups);
    EXPECT_TRUE(e.LockAspect);
    EXPECT_EQ(std::u16string(e.GetAutoSavePath()), u"/tmp/backups");
    EXPECT_EQ(e.RecentFiles, (std::vector<std::string>{"/a/one.cif", "/b/zwei ä.gds", "/c", "/d", "/e"}));
    EXPECT_EQ(e.TextFont.lfWeight, 700);
    EXPECT_EQ(e.TextFont.lfItalic, 1);
    EXPECT_EQ(std::u16string(e.TextFont.lfFaceName), u"Arial");
}

// Reading closes the gaps in the list, and saving writes the closed list back while foreign
// content stays in place.
TEST_F(EngineTest, RecentFilesSkipGapsAndOtherSectionsSurvive)
{
    fs::create_directories(IniPath().parent_path());
    // MRU1 is empty and MRU2 is missing; neither may end the list before MRU3 is reached.
    WriteFile(IniPath(), "; mine\n[Grid]\nSizeX=5\n[MRUList]\nMRU0=/x\nMRU1=\nMRU3=/y\n");
    {
        TQ5Engine e;
        e.LoadDefaults();
        EXPECT_EQ(e.RecentFiles, (std::vector<std::string>{"/x", "/y"}));
    }
    const std::string text = ReadFile(IniPath());
    // rfind with position 0 matches only at the start of the text, so this is a prefix test: the
    // comment line, the foreign section and their order must survive, and new keys may only
    // follow. /y has moved from slot 3 to slot 1.
    EXPECT_EQ(text.rfind("; mine\n[Grid]\nSizeX=5\n[MRUList]\nMRU0=/x\nMRU1=/y\n", 0), 0u) << text;
}

// A stored height other than -2048 resets height, width, character set and face, while escapement,
// weight and italic keep their stored values.
TEST_F(EngineTest, FontOtherThanTheStandardHeightIsResetKeepingTheOtherWords)
{
    // Height -2000, weight 700, italic, face "Ab".
    WriteSettings("Font0=-2000\nFont1=5\nFont2=900\nFont4=700\nFont5=1\nFont7=" + std::to_string('A' | 'b' << 16) +
                  "\n");
    TQ5Engine e;
    e.LoadDefaults();
    EXPECT_EQ(e.TextFont.lfHeight, -2048);
    EXPECT_EQ(e.TextFont.lfWidth, 0);
    EXPECT_EQ(e.TextFont.lfEscapement, 900);
    EXPECT_EQ(e.TextFont.lfWeight, 700);
    EXPECT_EQ(e.TextFont.lfItalic, 1);
    // Word 5 packs four bytes with italic lowest and the character set highest, so Font5=1 stores
    // a character set of 0. The 1 expected here comes from the reset.
    EXPECT_EQ(e.TextFont.lfCharSet, 1);
    EXPECT_EQ(std::u16string(e.TextFont.lfFaceName), u"Arial");

    // With the standard height the stored face is kept. Font8=0 ends the name after "b", because
    // word 8 holds the third and fourth characters.
    WriteSettings("Font0=-2048\nFont7=" + std::to_string('A' | 'b' << 16) + "\nFont8=0\n");
    TQ5Engine kept;
    kept.LoadDefaults();
    EXPECT_EQ(std::u16string(kept.TextFont.lfFaceName), u"Ab");
}

// Without a usable file the engine must still work: one box, untouched fields, and file calls that
// do nothing or return the caller's default.
TEST_F(EngineTest, UnusableSettingsFolderIsReportedOnceAndNothingIsWritten)
{
    // The configuration "folder" is a file: nothing can be created below it.
    const fs::path blocker = config_ / "blocker";
    WriteFile(blocker, "x");
    // A path below a regular file cannot be created even by root, so this fails for every account,
    // unlike a folder with its permissions removed.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(blocker.string()));
    {
        TQ5Engine e;
        // Differs from the default 100000, so the check below shows that LoadDefaults leaves the
        // fields alone when it has no file.
        e.WireThickness = 123;
        e.LoadDefaults();
        ASSERT_EQ(sink_.texts.size(), 1u);
        EXPECT_EQ(sink_.texts[0], u"Unable to open or create configuration file.");
        EXPECT_EQ(e.IniFileName(), nullptr);
        EXPECT_NE(e.LayerMapFileName(), nullptr);
        EXPECT_DOUBLE_EQ(e.WireThickness, 123);
        // The getter falls back to the default it is given, here 42.
        EXPECT_EQ(e.GetIniFileInteger(u"Grid", u"Color", 42, 0, 100), 42);
        e.WriteIniFileInteger(u"Grid", u"Color", 1);
    }
    // Checked after the engine has ended, so the save in its destructor is covered too: it neither
    // writes nor shows a second box.
    EXPECT_EQ(ReadFile(blocker), "x");
    EXPECT_EQ(sink_.texts.size(), 1u);
}

// An empty or relative XDG_CONFIG_HOME counts as unset, and the engine then uses .config below
// HOME.
TEST_F(EngineTest, WithoutAnAbsoluteXdgFolderTheFileLivesUnderHomeConfig)
{
    const QByteArray oldHome = qgetenv("HOME");
    for (const char* xdg : {"", "relative/config"}) {
        SCOPED_TRACE(xdg);
        // Declared before the engine, so it is destroyed after it and the folder still exists when
        // the engine saves.
        TempDir home;
        qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
        qputenv("XDG_CONFIG_HOME", xdg);
        TQ5Engine e;
        e.LoadDefaults();
        EXPECT_TRUE(fs::exists(home / ".config/Tarnex/Vorant6/vorant.ini"));
        EXPECT_NE(e.IniFileName(), nullptr);
    }
    qputenv("HOME", oldHome);
    EXPECT_TRUE(sink_.texts.empty());
}

// Other parts of the editor keep their own sections through these calls. They take section, key
// and, for reading, a default and often a lower and upper limit.
TEST_F(EngineTest, TypedAccessForOtherSections)
{
    TQ5Engine e;
    e.LoadDefaults();
    e.WriteIniFileMicrons(u"Grid", u"SizeX", 2500);
    e.WriteIniFileInteger(u"Grid", u"Color", 77);
    e.WriteIniFileBool(u"Grid", u"Snap", false);
    e.WriteIniFileDouble(u"Duplicate", u"Angle", 1.25);
    e.WriteIniFileString(u"Duplicate", u"X", u"t*2");
    EXPECT_DOUBLE_EQ(e.GetIniFileMicrons(u"Grid", u"SizeX", 1, 1, 1e9), 2500);
    // The stored 77 is cut to the upper limit 50 passed by the reader.
    EXPECT_EQ(e.GetIniFileInteger(u"Grid", u"Color", 0, 0, 50), 50);
    EXPECT_FALSE(e.GetIniFileBool(u"Grid", u"Snap", true));
    // Equal limits, here 0 and 0, mean no limits at all; otherwise 1.25 would come back as 0.
    EXPECT_DOUBLE_EQ(e.GetIniFileDouble(u"Duplicate", u"Angle", 0, 0, 0), 1.25);
    std::string x;
    e.GetIniFileString(u"Duplicate", u"X", nullptr, &x);
    EXPECT_EQ(x, "t*2");
    // The engine is still alive, so this also shows that a single write reaches the disk at once
    // and does not wait for the save at the end.
    EXPECT_NE(ReadFile(IniPath()).find("SizeX=2.5\n"), std::string::npos);
}

// Ties go towards plus infinity, not away from zero: 1500 is 1.5 grid steps and becomes 2000,
// while -1500 becomes -1000. Only beyond the tie, at -1500.1, does the result drop to -2000.
TEST(Engine, SnapToPolygongridRoundsHalfUp)
{
    TQ5Engine e;
    e.PolygonGrid = 1000;
    double xy[] = {1499.9, 1500, -1500, -1500.1};
    // The count is in points, so 2 covers four coordinates.
    e.SnapToPolygongrid(xy, 2);
    EXPECT_EQ(xy[0], 1000);
    EXPECT_EQ(xy[1], 2000);
    EXPECT_EQ(xy[2], -1000);
    EXPECT_EQ(xy[3], -2000);

    // A grid of 0 switches snapping off and leaves the coordinates as they are.
    e.PolygonGrid = 0;
    double kept[] = {1.5, 2.5};
    e.SnapToPolygongrid(kept, 1);
    EXPECT_EQ(kept[0], 1.5);
}

// The thickness moves along 1, 2, 5, 10 and so on, whatever value it starts from.
TEST(Engine, WireThicknessStepsAlongOneTwoFive)
{
    TQ5Engine e;
    e.WireThickness = 100000;
    for (double expected : {200000.0, 500000.0, 1000000.0}) {
        e.DoWireIncreaseThickness();
        EXPECT_DOUBLE_EQ(e.WireThickness, expected);
    }
    const struct {
        double from, down;
    } downs[] = {{100000, 50000}, {200000, 100000}, {150000, 100000}, {0.001, 0.001}};
    for (const auto& c : downs) {
        e.WireThickness = c.from;
        e.DoWireDecreaseThickness();
        EXPECT_DOUBLE_EQ(e.WireThickness, c.down) << c.from;
    }
    // From 1e8 up an increase does nothing. 3e8 in particular must not be pulled back down to the
    // last step.
    for (double top : {1e8, 3e8}) {
        e.WireThickness = top;
        e.DoWireIncreaseThickness();
        EXPECT_EQ(e.WireThickness, top);
    }
}

// ---------------------------------------------------------------- mode and view

class EngineViewTest : public testing::Test {
protected:
    // Links engine, view and mouse handler so that a mode change can travel from the engine
    // through the active view to the handler.
    void SetUp() override
    {
        // Called when a posted message is delivered, not when it is posted.
        engine_.OnPostMessage = [this](unsigned m) { posted_.push_back(m); };
        view_.MouseHandler = &handler_;
        handler_.View = &view_;
    }
    // Delivers what is queued in the Qt event queue, then returns the list and empties it, so each
    // call sees only the messages since the one before.
    std::vector<unsigned> Posted()
    {
        QCoreApplication::sendPostedEvents();
        return std::exchange(posted_, {});
    }

    TQ5Engine engine_;
    TQ6PaintBox view_;
    TQ5MouseHandler handler_;
    std::vector<unsigned> posted_;
};

// Follows one engine through a series of mode changes; every step builds on the mode, the flag and
// the view left by the one before.
TEST_F(EngineViewTest, EditModeChangesEscapeTheViewAndAreAnnouncedLater)
{
    // Without a view only the mode is stored.
    engine_.SetEditMode(emRect);
    EXPECT_EQ(engine_.GetEditMode(), emRect);
    EXPECT_EQ(engine_.GetPreviousEditMode(), emArrow);
    // Reads the list without running the queue: the notice must not arrive inside SetEditMode,
    // where a receiver would see a half finished change.
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(Posted(), std::vector<unsigned>{WM_EDITMODECHANGED});

    engine_.SetActiveView(&view_);
    // Puts the handler in the middle of a drag, so that the escape has something to end.
    handler_.LeftDown = handler_.TempActive = true;
    engine_.SetSingleZoomIn(true);
    engine_.SetEditMode(emWire);
    EXPECT_EQ(engine_.GetEditMode(), emWire);
    EXPECT_EQ(engine_.GetPreviousEditMode(), emRect);
    EXPECT_FALSE(handler_.LeftDown || handler_.TempActive);
    // Escaped while the zoom-in was still set: the zoom tool resumes.
    EXPECT_EQ(handler_.ResumeMode, emZoom);
    EXPECT_FALSE(engine_.GetSingleZoomIn());
    EXPECT_EQ(Posted(), std::vector<unsigned>{WM_EDITMODECHANGED});

    // The same mode again: no escape, but the flag is cleared and the notice posted.
    handler_.LeftDown = true;
    // The drag started above must survive this call, which tells a repeated mode from a real
    // change.
    engine_.SetSingleZoomIn(true);
    engine_.SetEditMode(emWire);
    EXPECT_TRUE(handler_.LeftDown);
    EXPECT_FALSE(engine_.GetSingleZoomIn());
    EXPECT_EQ(Posted(), std::vector<unsigned>{WM_EDITMODECHANGED});

    // Leaving Arrow keeps the previous mode.
    engine_.SetEditMode(emArrow);
    engine_.SetEditMode(emText);
    EXPECT_EQ(engine_.GetPreviousEditMode(), emWire);

    // The script mode is chosen like any other.
    engine_.SetEditMode(emScript);
    EXPECT_EQ(engine_.GetEditMode(), emScript);
    EXPECT_EQ(engine_.GetPreviousEditMode(), emText);

    engine_.UpdateLayerPanel();
    // Messages are not merged: three mode changes since the last call give three notices, followed
    // by the layer refresh in the order posted.
    EXPECT_EQ(Posted(), (std::vector<unsigned>{WM_EDITMODECHANGED, WM_EDITMODECHANGED, WM_EDITMODECHANGED,
                                               WM_LAYERSREFRESH}));
}

// On activation the values flow from the view to the engine, the opposite direction to the setters
// in the next test.
TEST_F(EngineViewTest, ActiveViewHandsOverItsGridBackgroundAndFlags)
{
    TQ5Grid engineGrid, viewGrid;
    TQ5Background engineBackground, viewBackground;
    engine_.SetGrid(&engineGrid);
    engine_.Background = &engineBackground;
    viewGrid.GridSizeX = 5000;
    viewGrid.PresetShape[9] = 0;
    viewBackground.Size = 6;
    view_.Grid = &viewGrid;
    view_.Background = &viewBackground;
    view_.Layout = reinterpret_cast<TQ5Layout*>(&viewGrid);   // identity only
    view_.Fill = false;
    view_.Black = true;
    view_.NumLevels = 4;
    view_.BitmapsFading = 2;
    view_.ShowCoordinates = false;

    engine_.SetActiveView(&view_);
    EXPECT_EQ(engine_.GetActiveView(), &view_);
    // Only the pointer is compared. A grid lies behind it, so nothing here may look inside the
    // layout.
    EXPECT_EQ(engine_.GetActiveLayout(), view_.Layout);
    EXPECT_EQ(engineGrid.GridSizeX, 5000);
    EXPECT_EQ(engineGrid.PresetShape[9], 0);
    EXPECT_EQ(engineBackground.Size, 6);
    EXPECT_FALSE(engine_.Fill);
    EXPECT_TRUE(engine_.Black);
    EXPECT_EQ(engine_.NumLevels, 4);
    EXPECT_EQ(engine_.BitmapsFading, 2);
    EXPECT_FALSE(engine_.ShowCoordinates);

    // The active view again: nothing is taken over.
    view_.Fill = true;
    engine_.SetActiveView(&view_);
    EXPECT_FALSE(engine_.Fill);

    engine_.SetActiveView(nullptr);
    EXPECT_EQ(engine_.GetActiveView(), nullptr);
    EXPECT_EQ(engine_.GetActiveLayout(), nullptr);
}

// Each setter stores the value in the engine and hands it to the active view.
TEST_F(EngineViewTest, ViewFlagSettersForwardChangesToTheActiveView)
{
    engine_.SetActiveView(&view_);
    engine_.SetBlack(true);
    engine_.SetNumLevels(12);
    engine_.SetBitmapsContrast(2);
    engine_.SetShowNestedBorders(true);
    EXPECT_TRUE(view_.Black);
    EXPECT_EQ(view_.NumLevels, 12);
    EXPECT_EQ(view_.BitmapsContrast, 2);
    EXPECT_TRUE(view_.ShowNestedBorders);

    // An unchanged value is not passed on; coordinates and rulers always are.
    view_.Black = false;
    engine_.SetBlack(true);
    EXPECT_FALSE(view_.Black);
    // Changing the view behind the engine's back makes the forwarding visible, since the engine
    // already holds true and would otherwise have nothing to pass on.
    view_.ShowCoordinates = false;
    engine_.SetCoordinates(true);
    EXPECT_TRUE(view_.ShowCoordinates);
    view_.ShowRulers = false;
    engine_.SetShowRulers(true);
    EXPECT_TRUE(view_.ShowRulers);

    engine_.SetActiveView(nullptr);
    // With no active view only the engine changes; the view that was active before keeps its own
    // setting.
    engine_.SetFill(false);
    EXPECT_FALSE(engine_.Fill);
    EXPECT_TRUE(view_.Fill);
}

// ---------------------------------------------------------------- dialogs

TEST(EngineDialogs, WireAndTextSettingsChangeOnlyOnOk)
{
    TQ5Engine e;
    bool ok = false;
    std::string entry;
    // The name tells which record type lies behind the void pointer, and the cast must match it.
    // The hook captures locals by reference, so it has to be removed before the test returns.
    SetDialogHook([&](const char* name, void* record) {
        entry = name;
        if (entry == "DoWireSettingsDlg") {
            auto* s = static_cast<WireAndRingSettings*>(record);
            EXPECT_DOUBLE_EQ(s->WireWidth, 100000);
            EXPECT_EQ(s->NumSegments, 72);
            s->WireWidth = 3000;
            s->WireSpacing = 4000;
            s->WireSpacingPercentage = 50;
            s->AbsWireSpacing = false;
            s->EndStyle = 2;
            s->NumSegments = 24;
        } else {
            auto* s = static_cast<TextSettings*>(record);
            EXPECT_EQ(std::u16string(s->FaceName), u"Arial");
            EXPECT_FALSE(s->Bold);
            // Fills all 32 units and leaves no terminator, the worst a dialog can hand back.
            std::fill(s->FaceName, s->FaceName + 32, u'W');
            s->Height = 5000;
            s->Angle = 90;
            s->Bold = true;
            s->Italic = true;
        }
        // Read anew at each call, so the same hook cancels first and confirms once ok is set.
        return ok;
    });

    EXPECT_FALSE(e.DoWireSettings());
    EXPECT_EQ(entry, "DoWireSettingsDlg");
    EXPECT_DOUBLE_EQ(e.WireThickness, 100000);
    EXPECT_FALSE(e.DoTextSettings());
    EXPECT_EQ(e.TextFont.lfWeight, 0);

    ok = true;
    EXPECT_TRUE(e.DoWireSettings());
    EXPECT_DOUBLE_EQ(e.WireThickness, 3000);
    EXPECT_DOUBLE_EQ(e.WireSpacing, 4000);
    EXPECT_DOUBLE_EQ(e.WireSpacingPercentage, 50);
    EXPECT_FALSE(e.AbsWireSpacing);
    EXPECT_EQ(e.WireStyle, 2);
    EXPECT_EQ(e.RingNumSegments, 24);

    EXPECT_TRUE(e.DoTextSettings());
    EXPECT_EQ(entry, "DoTextSettingsDlg");
    EXPECT_DOUBLE_EQ(e.TextHeight, 5000);
    EXPECT_DOUBLE_EQ(e.TextAngle, 90);
    // The record has only a bold flag; the engine turns it into the LOGFONT weight 700.
    EXPECT_EQ(e.TextFont.lfWeight, 700);
    EXPECT_EQ(e.TextFont.lfItalic, 1);
    // A face name filling the whole record stays terminated.
    EXPECT_EQ(std::u16string(e.TextFont.lfFaceName), std::u16string(31, u'W'));
    SetDialogHook({});
}

// Checks how confirmed values are converted on their way into the grid and the engine.
TEST(EngineDialogs, GridAndPreferences)
{
    TQ5Engine e;
    TQ5Grid grid;
    e.SetGrid(&grid);
    SetDialogHook([](const char* name, void* record) {
        if (std::string(name) == "DoGridSetupDlg") {
            auto* s = static_cast<GridSettings*>(record);
            EXPECT_DOUBLE_EQ(s->PresetHorizontal[0], 5000000);
            s->HorizontalSpacing = 250;
            s->Snap = false;
            s->Shape = 0;
            s->PresetColor[3] = 0x123456;
            return true;
        }
        auto* s = static_cast<PreferencesSettings*>(record);
        EXPECT_EQ(s->MaxNodes, 200);
        s->MaxNodes = 1000;
        // The engine keeps a whole number here, and 12.5 becomes 13.
        s->WireTolerance = 12.5;
        s->BooleanLibrary = 1;
        s->PolygonGrid = 5;
        // 261 units without a terminator; the engine must keep 260 and end the string itself.
        std::fill(s->BackupFolder, s->BackupFolder + 261, u'b');
        return true;
    });
    e.DoGridSettings();
    EXPECT_DOUBLE_EQ(grid.GridSizeX, 250);
    // The snap step follows the spacing, although the hook changed only the latter.
    EXPECT_DOUBLE_EQ(grid.SnapStepX, 250);
    EXPECT_FALSE(grid.SnapToGrid);
    EXPECT_EQ(grid.Shape, 0);
    EXPECT_EQ(grid.PresetColor[3], 0x123456);

    e.DoPreferences();
    EXPECT_EQ(e.MaxPolyNodes, 1000);
    EXPECT_EQ(e.ConnectWiresTol, 13);
    EXPECT_EQ(e.BooleanLib, 1);
    EXPECT_DOUBLE_EQ(e.PolygonGrid, 5);
    EXPECT_EQ(std::u16string(e.GetAutoSavePath()), std::u16string(260, u'b'));
    SetDialogHook({});
}

// The script editor's remembered values are global, yet they are loaded and saved with the engine,
// in a section of their own.
TEST_F(EngineTest, PreferencesCancelAndTheScriptEditorsSection)
{
    // The leading line break leaves [Settings] without keys before [Scripts] begins.
    WriteSettings("\n[Scripts]\nDlgWidth=100\nTimeout=12.5\n");
    // Values left by another test would otherwise pass for values read from the file.
    ScriptEditorRemembered() = ScriptEditorMemory();
    {
        TQ5Engine e;
        // A fresh setup backs up into the private folder.
        EXPECT_EQ(std::u16string(e.GetAutoSavePath()), KtUserTempFolder());
        e.LoadDefaults();
        // The stored width of 100 is not taken over, while the timeout next to it is.
        EXPECT_EQ(ScriptEditorRemembered().DlgWidth, 550);
        EXPECT_EQ(ScriptEditorRemembered().Timeout, 12.5);
        EXPECT_EQ(std::u16string(e.GetAutoSavePath()), KtUserTempFolder());

        SetDialogHook([](const char*, void* record) {
            static_cast<PreferencesSettings*>(record)->MaxNodes = 7;
            return false;
        });
        e.DoPreferences();
        EXPECT_EQ(e.MaxPolyNodes, 200);
        // Set only after loading, so it can reach the file only through the save when the engine
        // ends.
        ScriptEditorRemembered().MaxObjects = 4321;
    }
    EXPECT_NE(ReadFile(IniPath()).find("[Scripts]"), std::string::npos);
    // Wipes the memory so that 4321 can come only from the file.
    ScriptEditorRemembered() = ScriptEditorMemory();
    TQ5Engine again;
    again.LoadDefaults();
    EXPECT_EQ(ScriptEditorRemembered().MaxObjects, 4321);
    ScriptEditorRemembered() = ScriptEditorMemory();
}

// ---------------------------------------------------------------- interpreters

TEST(EngineInterpreters, ProgramsNextToTheEditorAndOctaveOnThePath)
{
    TempDir programs, tools;
    WriteFile(programs / "VorLua", "");
    WriteFile(programs / "real", "");
    fs::create_symlink(programs / "real", programs / "VorLS");
    fs::create_symlink(programs / "missing", programs / "VorPython");
    WriteFile(tools / "octave-cli", "#!/bin/sh\n");
    fs::permissions(tools / "octave-cli", fs::perms::owner_all);

    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds nothing but the test folder, so an Octave installed on the machine cannot affect
    // the result.
    qputenv("PATH", QByteArray::fromStdString(tools.Path().string()));
    TQ5Engine e;
    e.ProbeInterpreters(programs.Path().string());
    EXPECT_TRUE(e.LuaAvailable);
    EXPECT_TRUE(e.LithoscriptAvailable);
    EXPECT_FALSE(e.PythonAvailable);   // a dangling link
    EXPECT_FALSE(e.CAvailable);
    EXPECT_TRUE(e.MatlabAvailable);

    qputenv("PATH", QByteArray::fromStdString(programs.Path().string()));
    e.ProbeInterpreters(programs.Path().string());
    EXPECT_FALSE(e.MatlabAvailable);
    qputenv("PATH", oldPath);

    // The Python host counts only where its interpreter library loads.
    EXPECT_TRUE(TQ5Engine::CheckPython());
    // The dangling link has to go first, since writing through it would create its target instead
    // of a file of this name.
    fs::remove(programs / "VorPython");
    WriteFile(programs / "VorPython", "");
    e.ProbeInterpreters(programs.Path().string());
    EXPECT_TRUE(e.PythonAvailable);
}

// A child that tells when it is ready; with `ignoreTerm` it ignores SIGTERM.
pid_t StartChild(bool ignoreTerm)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // Set before the ready byte is sent; otherwise a SIGTERM could arrive first and end the
        // child that is meant to ignore it.
        if (ignoreTerm) {
            struct sigaction sa = {};
            sa.sa_handler = SIG_IGN;
            sigaction(SIGTERM, &sa, nullptr);
        }
        const char c = 'r';
        if (write(fds[1], &c, 1) != 1)
            _exit(1);
        // The child must not return, or a second copy of the test program would run on. The loop
        // is there because pause returns after a handled signal.
        for (;;)
            pause();
    }
    // Without this the parent would hold the write end open itself, and read would block forever
    // if the child died before writing.
    close(fds[1]);
    char c = 0;
    if (read(fds[0], &c, 1) != 1)
        ADD_FAILURE() << "child did not start";
    close(fds[0]);
    return pid;
}

TEST(EngineInterpreters, ClosingKillsAnInterpreterThatIgnoresTheRequestAfterThreeSeconds)
{
    TQ5Engine e;
    const pid_t stubborn = StartChild(true);
    ASSERT_GT(stubborn, 0);
    // The engine takes a non-zero pid in this slot as a running interpreter it has to close.
    e.InterpreterProcess[TQ5Engine::ipLua] = stubborn;
    const auto start = std::chrono::steady_clock::now();
    e.CloseInterpreters();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Slightly under three seconds to allow for timer tolerance; the upper bound leaves room for a
    // loaded machine.
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 10.0);
    // Signal 0 only asks whether the process exists. A killed child nobody has waited for still
    // exists as a zombie, so -1 proves the wait as well.
    EXPECT_EQ(kill(stubborn, 0), -1);   // killed and reaped
    EXPECT_EQ(e.InterpreterProcess[TQ5Engine::ipLua], 0);
}

// The destructor has to close the interpreters too, and must return as soon as a cooperative one
// has gone instead of sitting out the full wait.
TEST(EngineInterpreters, TheEngineClosesItsInterpretersWhenItEnds)
{
    const pid_t polite = StartChild(false);
    ASSERT_GT(polite, 0);
    const auto start = std::chrono::steady_clock::now();
    {
        TQ5Engine e;
        e.InterpreterProcess[TQ5Engine::ipPython] = polite;
        // The global pointer follows the engine's life: set while it exists, null after its end.
        EXPECT_EQ(Engine, &e);
    }
    EXPECT_EQ(Engine, nullptr);
    // Before the three seconds after which a stubborn one is killed.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.9);
    EXPECT_EQ(kill(polite, 0), -1);
}

} // namespace
