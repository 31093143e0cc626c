// The automation service: the members run in the editor as a client's calls
// do, and over a private session bus with `gdbus` and QtDBus as clients.
#include "app/VorAutomation.h"
#include "AppTestSupport.h"
#include "BusTestSupport.h"
#include "app/UnitLayoutWindow.h"

#include "common/TestSupport.h"
#include "components/DlgCancel.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5SymbolBoolean.h"
#include "core/document/Q5UndoList.h"
#include "core/document/StoredScripts.h"
#include "core/document/SymbolTestSupport.h"
#include "core/formats/stream/GDSTestSupport.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace apptest;

QVariant V(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

// A GDS-II file whose tops are EMPTY (first, holding nothing), TOP and B.
std::string ThreeTops()
{
    using namespace gdstest;
    return Head() + BeginStructure("EMPTY") + EndStructure() + BeginStructure("TOP") +
           Boundary(1, {0, 0, 10, 0, 10, 10}) + EndStructure() + BeginStructure("B") +
           Boundary(1, {0, 0, 20, 0, 20, 20}) + EndStructure() + EndLib();
}

// The title and first line of every wait box that shows while it lives;
// with `cancel`, a person presses its Cancel as it shows.
class WaitBoxWatch : public QObject {
public:
    explicit WaitBoxWatch(bool cancel = false) : cancel_(cancel) { qApp->installEventFilter(this); }
    ~WaitBoxWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = dynamic_cast<TDlgCancel*>(watched)) {
                shown << box->windowTitle() + QLatin1Char('|') + box->Label1->text();
                if (cancel_)
                    box->CancelButton->click();
            }
        return false;
    }
    QStringList shown;

private:
    bool cancel_;
};

class AutomationTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Start();
        automation = std::make_unique<TVorAutomation>(form.get(), QDBusConnection(QStringLiteral("none")));
    }
    void TearDown() override
    {
        automation.reset();
        MainWindowTest::TearDown();
    }
    // Opens a layout whose layers 1, 2, 3 and 5 (datatype 0) have ids that
    // differ from their numbers; layer 4 exists only with datatype 1.
    TQ5Layout* OpenLayers()
    {
        form->OpenFile(File("layers.cif"), 0);
        TQ5Layout* layout = form->ActiveLayout();
        EXPECT_NE(layout, nullptr);
        if (!layout)
            return nullptr;
        for (int n : {3, 2, 5})
            layout->AddLayer(n, 0, u"");
        layout->AddLayer(4, 1, u"");
        return layout;
    }
    QString Call(const char* member, const QVariantList& args = {})
    {
        return automation->Call(QString::fromLatin1(member), args);
    }

    std::unique_ptr<TVorAutomation> automation;
};

TEST_F(AutomationTest, EveryCommandMemberRunsAnExistingAction)
{
    QStringList members = TVorAutomation::AppMembers();
    EXPECT_EQ(members.size(), 113);
    EXPECT_EQ(members.removeDuplicates(), 0);
    for (const QString& m : members) {
        const std::string action = TVorAutomation::ActionOf(m);
        if (!action.empty()) {
            const TVorAction* found = form->FindAction(action);
            EXPECT_TRUE(found && found->OnExecute) << m.toStdString() << " -> " << action;
        }
    }
}

TEST_F(AutomationTest, NumLevelsAreLimitedAndBadNumbersChangeNothing)
{
    const std::vector<std::tuple<QVariant, QString, int>> cases = {
        {V(0), "", 1},
        {V(99), "", 30},
        {V(QStringLiteral(" 7 ")), "", 7},
        {V(12.5), "", 13},
        {V(-1), "Overflow.", 13},
        {V(QStringLiteral("many")), "Type mismatch.", 13},
    };
    for (const auto& [value, error, levels] : cases) {
        EXPECT_EQ(Call("ViewNumLevels", {value}), error);
        EXPECT_EQ(form->VorantEngine()->NumLevels, levels);
    }
}

TEST_F(AutomationTest, LayerNumbersMeanDatatypeZeroAndOutOfRangeShowsTheBox)
{
    TQ5Layout* layout = OpenLayers();
    ASSERT_NE(layout, nullptr);
    const TQ5Layer* five = layout->LayerExists(5, 0);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(five->Id, 5);

    EXPECT_EQ(Call("ShowLayer", {V(5), false}), "");
    EXPECT_FALSE(five->Visible);
    EXPECT_EQ(Call("ShowLayer", {V(QString::fromStdString(five->ShortName)), true}), "");
    EXPECT_TRUE(five->Visible);

    sink.texts.clear();
    EXPECT_EQ(Call("ShowLayer", {V(300), false}), "Invalid layer index!");
    EXPECT_EQ(sink.texts, std::vector<std::string>{"Invalid layer index!"});
    // Layer 4 exists only with datatype 1; names must exist too.
    EXPECT_EQ(Call("ShowLayer", {V(4), false}), "Invalid layer index!");
    EXPECT_TRUE(layout->LayerExists(4, 1)->Visible);
    EXPECT_EQ(Call("ShowLayer", {V(QStringLiteral("nowhere")), false}), "Layer \"nowhere\" does not exist.");
}

TEST_F(AutomationTest, LayerRangeExportsEveryLayerInOrderWithItsName)
{
    TQ5Layout* layout = OpenLayers();
    ASSERT_NE(layout, nullptr);
    std::vector<std::tuple<int, std::string, double, double, bool>> calls;
    automation->ExportBitmap = [&](const std::string& name, int id, const std::string& file, double xmin, double,
                                   double, double ymax, double pixel, bool invert) {
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(xmin, 1500);
        EXPECT_EQ(ymax, 4000);
        calls.emplace_back(id, file, pixel, ymax, invert);
    };
    const auto range = [&](QVariant first, QVariant last, const QString& format, QVariant invert = V(QStringLiteral("0"))) {
        return Call("ExportLayerRangeAsBitmaps",
                    {first, last, V(format), V(1.5), V(0), V(10), V(4), V(0.25), invert});
    };
    EXPECT_EQ(range(V(5), V(2), QStringLiteral("/out/m%%_%-+4d.bmp"), V(true)), "");
    ASSERT_EQ(calls.size(), 4u);
    const int ids[] = {layout->LayerExists(2, 0)->Id, layout->LayerExists(3, 0)->Id, -1,
                       layout->LayerExists(5, 0)->Id};
    const char* names[] = {"/out/m%_+2  .bmp", "/out/m%_+3  .bmp", "/out/m%_+4  .bmp", "/out/m%_+5  .bmp"};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(std::get<0>(calls[i]), ids[i]);
        EXPECT_EQ(std::get<1>(calls[i]), names[i]);
        EXPECT_EQ(std::get<2>(calls[i]), 250);
        EXPECT_TRUE(std::get<4>(calls[i]));
    }
    calls.clear();
    EXPECT_EQ(range(V(7), V(7), QStringLiteral("L%03i")), "");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<1>(calls[0]), "L007");
    EXPECT_FALSE(std::get<4>(calls[0]));

    calls.clear();
    sink.texts.clear();
    for (const char* format : {"%s", "%d_%d", "plain", "%5.2d", "%ld", "%n", "100%"})
        EXPECT_EQ(range(V(1), V(2), QString::fromLatin1(format)), "Invalid file name format") << format;
    EXPECT_EQ(range(V(QStringLiteral("L1")), V(2), QStringLiteral("%d")), "First layer: Invalid layer index!");
    EXPECT_EQ(range(V(1), V(QStringLiteral("L2")), QStringLiteral("%d")), "Last layer: Invalid layer index!");
    EXPECT_EQ(range(V(1), V(256), QStringLiteral("%d")), "Invalid layer index! Index must be between 0 and 255.");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"First layer: Invalid layer index!",
                                                    "Last layer: Invalid layer index!",
                                                    "Invalid layer index! Index must be between 0 and 255."}));
}

TEST_F(AutomationTest, BitmapExportTakesTheLayerByNameOrNumberInNanometres)
{
    TQ5Layout* layout = OpenLayers();
    ASSERT_NE(layout, nullptr);
    std::vector<std::tuple<std::string, int, double>> calls;
    automation->ExportBitmap = [&](const std::string& name, int id, const std::string&, double, double, double,
                                   double, double pixel, bool) { calls.emplace_back(name, id, pixel); };
    EXPECT_EQ(Call("ExportLayerAsBitmap", {V(QStringLiteral("L3")), V(QStringLiteral("a.bmp")), V(0), V(0), V(5), V(5),
                                           V(QStringLiteral("0.5"))}),
              "");
    EXPECT_EQ(Call("ExportLayerAsBitmap", {V(3), V(QStringLiteral("a.bmp")), V(0), V(0), V(5), V(5), V(0.5)}), "");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(std::string("L3"), -1, 500.0));
    EXPECT_EQ(calls[1], std::make_tuple(std::string(), layout->LayerExists(3, 0)->Id, 500.0));
}

TEST_F(AutomationTest, BitmapExportsWriteTheirFiles)
{
    TQ5Layout* layout = OpenLayers();
    ASSERT_NE(layout, nullptr);
    // The rectangle of the file: 10 x 5 um on the first layer.
    const int number = layout->Layers->LayerNumber;
    const std::string one = (dir / "one.bmp").string();
    EXPECT_EQ(Call("ExportLayerAsBitmap", {V(number), V(QString::fromStdString(one)), V(0), V(0), V(10), V(5),
                                           V(0.5)}),
              "");
    EXPECT_EQ(Call("ExportLayerRangeAsBitmaps", {V(2), V(3), V(QString::fromStdString((dir / "r%d.bmp").string())),
                                                 V(0), V(0), V(10), V(5), V(0.5), V(false)}),
              "");
    EXPECT_TRUE(sink.texts.empty());
    const auto all = [](const QImage& image, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != colour)
                    return false;
        return true;
    };
    const QImage filled(QString::fromStdString(one));
    ASSERT_EQ(filled.size(), QSize(10, 5) * 2);
    EXPECT_TRUE(all(filled, 0x000000));
    // Layers without shapes: blank.
    for (const char* name : {"r2.bmp", "r3.bmp"}) {
        const QImage empty(QString::fromStdString((dir / name).string()));
        ASSERT_EQ(empty.size(), QSize(20, 10)) << name;
        EXPECT_TRUE(all(empty, 0xFFFFFF)) << name;
    }
}

TEST_F(AutomationTest, WindowPosPlacesOrMaximises)
{
    EXPECT_EQ(Call("WindowPos", {V(10), V(20), V(640), V(480)}), "");
    EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->size(), QSize(640, 480));
    EXPECT_EQ(Call("WindowPos", {V(10), V(20), V(0), V(480)}), "");
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Call("WindowPos", {V(10), V(20), V(640), V(480)}), "");
    EXPECT_FALSE(form->windowState() & Qt::WindowMaximized);
}

TEST_F(AutomationTest, SaveAsFollowsTheExtensionAndNeedsALayoutWindow)
{
    const std::string target = (dir / "x.gds").string();
    EXPECT_EQ(Call("SaveAs", {V(QString::fromStdString(target))}), "No layout window is open.");
    EXPECT_EQ(Call("EditUndo"), "No layout window is open.");
    form->OpenFile(File("in.cif"), 0);
    ASSERT_NE(form->ActiveLayout(), nullptr);
    EXPECT_EQ(Call("SaveAs", {V(QString::fromStdString(target))}), "");
    std::ifstream in(target, std::ios::binary);
    char header[4] = {};
    in.read(header, 4);
    // A GDS-II stream begins with its HEADER record: length 6, type 0x0002.
    EXPECT_EQ(std::string(header, 4), std::string("\x00\x06\x00\x02", 4));
    EXPECT_EQ(form->ActiveLayout()->FileName, target);
}

// A save or export that wrote its file succeeds, with the notices of the
// format (shown in error boxes to a person) among its messages; one that
// wrote nothing fails.
TEST_F(AutomationTest, AWrittenFileIsASuccessWhateverItsNoticesSay)
{
    form->OpenFile(File("in.cif"), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    const int layer = layout->Layers->Id;
    // The records change here, not through a command: the drawing of the
    // load must not read them meanwhile.
    layout->StopThreads();
    // A text's lettering lies off the nanometre grid.
    ASSERT_NE(layout->GetActiveSymbol()->AddText(u"Chip 7", 10000, nullptr, nullptr, 0, layer).Record(), nullptr);
    const QString rounded = QStringLiteral("The layout contains object with sub-nanometer resolution");
    const auto noticed = [&rounded](const QStringList& messages) {
        return std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.startsWith(rounded); });
    };
    const auto path = [this](const char* name) { return V(QString::fromStdString((dir / name).string())); };

    QStringList messages;
    EXPECT_EQ(automation->Call(QStringLiteral("SaveAs"), {path("text.gds")}, &messages).toStdString(), "");
    EXPECT_TRUE(noticed(messages)) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(std::filesystem::exists(dir / "text.gds"));

    layout->StopThreads();
    vortest::Stored(layout->GetActiveSymbol()->AddRectangle(0, 0, 500, 500, layer).Record());
    layout->Changed = true;
    EXPECT_EQ(automation->Call(QStringLiteral("FileSave"), {}, &messages).toStdString(), "");
    EXPECT_TRUE(noticed(messages));
    EXPECT_FALSE(layout->GetHasChanged());

    EXPECT_EQ(automation
                  ->Call(QStringLiteral("ExportLayer"), {V(layout->Layers->LayerNumber), path("layer.gds")}, &messages)
                  .toStdString(),
              "");
    EXPECT_TRUE(noticed(messages));
    EXPECT_TRUE(std::filesystem::exists(dir / "layer.gds"));

    // Nothing written: errors, with the boxes' texts.
    const QString failed = automation->Call(QStringLiteral("SaveAs"), {path("no/such/folder/x.gds")});
    EXPECT_TRUE(failed.startsWith(QStringLiteral("The layout could not be saved."))) << failed.toStdString();
    const QString refused =
        automation->Call(QStringLiteral("ExportLayer"), {V(layout->Layers->LayerNumber), path("no/such/y.gds")});
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Unable to save file!"))) << refused.toStdString();
}

// A Save that wrote nothing fails and says why, as often as it is tried,
// and leaves the layout changed; once SaveAs gave it a file, Save works.
TEST_F(AutomationTest, ASaveThatWroteNothingFailsWithItsReason)
{
    const std::filesystem::path folder = dir / "gone";
    std::filesystem::create_directories(folder);
    const std::string inFolder = (folder / "a.cif").string();
    WriteLayout(inFolder);
    const std::string alone = File("b.cif");
    const struct {
        const char* what;
        std::string file;
        std::function<void()> lose;
        std::string reason;
    } cases[] = {
        {"its folder is gone", inFolder, [&] { std::filesystem::remove_all(folder); },
         "Its folder \"" + folder.string() + "\" no longer exists: SaveAs saves it elsewhere."},
        {"its file is gone", alone, [&] { std::filesystem::remove(alone); },
         "Its file \"" + alone + "\" no longer exists: SaveAs writes it again."},
        {"it has no file yet", "", [] {}, "The layout has no file yet: SaveAs gives it one."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file.empty())
            form->FileNewExecute();
        else
            form->OpenFile(c.file, 0);
        TQ5Layout* layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->FileName, c.file);
        const auto change = [layout] {
            // Not through a command: the drawing must not read the records
            // while they change.
            layout->StopThreads();
            vortest::Stored(layout->GetActiveSymbol()->AddRectangle(0, 0, 500, 500, layout->Layers->Id).Record());
            layout->Changed = true;
        };
        change();
        c.lose();
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(Call("FileSave").toStdString(), "The layout could not be saved.\n" + c.reason);
            EXPECT_TRUE(layout->GetHasChanged());
        }
        const std::string elsewhere = (dir / ("saved" + std::to_string(++n) + ".cif")).string();
        EXPECT_EQ(Call("SaveAs", {V(QString::fromStdString(elsewhere))}), "");
        EXPECT_FALSE(layout->GetHasChanged());
        change();
        EXPECT_EQ(Call("FileSave"), "");
        EXPECT_FALSE(layout->GetHasChanged());
    }
}

// A person who cancels the load of another program's Open in its box has
// the call fail: nothing was opened.
TEST_F(AutomationTest, AnOpenCancelledInItsWaitBoxFails)
{
    const std::string file = (dir / "tops.gds").string();
    vortest::WriteFile(file, ThreeTops());
    WaitBoxWatch watch(true);
    EXPECT_EQ(Call("Open", {V(QString::fromStdString(file))}).toStdString(),
              "The file:\n" + file + "\nwas not opened.");
    EXPECT_FALSE(watch.shown.isEmpty());
    EXPECT_TRUE(WaitFor([this] { return form->LayoutWindows().empty(); }));
}

// A script that saves twice sees two successes: a layout that has its file
// and no change is written again all the same.
TEST_F(AutomationTest, SavingTwiceSucceedsBothTimesAndLeavesTheFileCurrent)
{
    const std::string file = File("twice.cif");
    form->OpenFile(file, 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    layout->StopThreads();
    vortest::Stored(layout->GetActiveSymbol()->AddRectangle(0, 0, 700, 700, layout->Layers->Id).Record());
    layout->Changed = true;
    EXPECT_EQ(Call("FileSave").toStdString(), "");
    EXPECT_FALSE(layout->GetHasChanged());
    const std::string first = vortest::ReadFile(file);
    EXPECT_NE(first.find("B 14 14 7 7;"), std::string::npos) << first;
    // A new file takes the old one's name once complete: another inode.
    const auto inode = [&file] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t before = inode();
    EXPECT_EQ(Call("FileSave").toStdString(), "");
    EXPECT_FALSE(layout->GetHasChanged());
    EXPECT_NE(inode(), before);
    EXPECT_EQ(vortest::ReadFile(file), first);
}

// An Open whose file breaks off keeps what it read in a window of its
// own: the failure says so.
TEST_F(AutomationTest, ADamagedFileThatStaysOpenIsNamedInTheError)
{
    const std::string whole = ThreeTops();
    std::string flipped = whole;
    // The length of the last structure's ENDSTR record, 4, becomes 132.
    flipped[whole.size() - 7] = static_cast<char>(flipped[whole.size() - 7] ^ 0x80);
    const std::string oasis = (dir / "whole.oas").string();
    {
        TQ5Layout layout;
        layout.AddFirstLayer();
        ASSERT_NE(layout.Symbols->AddRectangle(0, 0, 5000, 3000, layout.Layers->Id).Record(), nullptr);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = oasis;
        dialog.FilterIndex = 2;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(layout.SaveFile(&dialog));
    }
    // The END record takes 256 bytes: the cut ends within the rectangle.
    const std::string oasisBytes = vortest::ReadFile(oasis);
    for (const auto& [name, bytes] : {std::pair{"cut.gds", whole.substr(0, whole.size() - 12)},
                                      std::pair{"flipped.gds", flipped},
                                      std::pair{"cut.oas", oasisBytes.substr(0, oasisBytes.size() - 259)}}) {
        SCOPED_TRACE(name);
        const std::string file = (dir / name).string();
        vortest::WriteFile(file, bytes);
        const QString answer = Call("Open", {V(QString::fromStdString(file))});
        TLayoutWindow* window = form->ActiveLayoutWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->TheLayout()->Incomplete);
        EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" (not loaded completely)")));
        EXPECT_FALSE(answer.startsWith(QStringLiteral("What was read"))) << answer.toStdString();
        EXPECT_TRUE(answer.endsWith(QStringLiteral("\nWhat was read is open in a window marked (not loaded "
                                                   "completely).")))
            << answer.toStdString();
        window->TheLayout()->Changed = false;
        window->close();
    }
}

// An Open whose file is damaged past reading keeps no window: the failure
// gives the reader's words and names no window, and none stays.
TEST_F(AutomationTest, ADamagedFileThatIsNotKeptNamesNoWindow)
{
    // A group code that is no number in the tables, before any entity.
    const std::string file = (dir / "damaged.dxf").string();
    vortest::WriteFile(file, "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\nabc\nLAYER\n0\nENDTAB\n0\nENDSEC\n"
                             "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n5\n21\n0\n0\nENDSEC\n0\nEOF\n");
    const QString answer = Call("Open", {V(QString::fromStdString(file))});
    EXPECT_TRUE(answer.contains(QStringLiteral("is no group code"))) << answer.toStdString();
    EXPECT_FALSE(answer.contains(QStringLiteral("window"))) << answer.toStdString();
    EXPECT_TRUE(WaitFor([this] { return form->LayoutWindows().empty(); }));
}

// Writes a GDS file whose TOP places the 400 x 400 box of C in an array of
// `columns` x `rows` at a pitch of 1000.
static void WriteBoxArray(const std::filesystem::path& path, int columns, int rows)
{
    using namespace gdstest;
    const std::string aref = Record(grAREF, gdNone) + Text(grSNAME, "C") +
                             Record(grCOLROW, gdInt2, Int2({columns, rows})) +
                             XY({0, 0, columns * 1000.0, 0, 0, rows * 1000.0}) + Record(grENDEL, gdNone);
    vortest::WriteFile(path, Head() + BeginStructure("C") + Boundary(1, {0, 0, 400, 0, 400, 400, 0, 400, 0, 0}) +
                                 EndStructure() + BeginStructure("TOP") + aref + EndStructure() + EndLib());
}

// Flatten through automation holds what the memory the flatten may fill
// holds: a 40 x 30 array of a box flattens where that memory holds its
// 1200 boxes, and is refused, unchanged, with the refusal in the reply,
// where it holds one box less.
TEST_F(AutomationTest, FlattenIsBoundByTheMemoryItMayFill)
{
    const auto path = dir / "array.gds";
    WriteBoxArray(path, 40, 30);
    form->OpenFile(path.string(), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    TQ5Symbol* top = layout->Symbols;
    const TFlattenNeed need = TFlattenCount(layout, TFlattenReach::Symbol).Need(top);
    ASSERT_EQ(need.records, 1200u);
    const uint64_t boxes = (need.bytes + kFlattenBoxBytes - 1) / kFlattenBoxBytes;
    FlattenRecordLimit = boxes - 1;
    const uint64_t held = (boxes - 1) * kFlattenBoxBytes * need.records / need.bytes;
    EXPECT_EQ(Call("LayoutFlatten").toStdString(),
              QStringLiteral("The layout expands to more than %1 records, more than flattening can hold in memory. "
                             "Nothing was changed.")
                  .arg(held)
                  .toStdString());
    EXPECT_EQ(top->Records().Count(), 1u);
    FlattenRecordLimit = boxes;
    EXPECT_EQ(Call("LayoutFlatten").toStdString(), "");
    FlattenRecordLimit = 0;
    EXPECT_EQ(top->Records().Count(), 1200u);
}

// The undo of a flatten of 2.25 million boxes, where the address space
// holds some 40 MB more than it takes: the redo list cannot take the boxes'
// copies, so the undo changes nothing and says memory's words; the step
// stays to be undone once there is room.
TEST_F(AutomationTest, AnUndoWhoseRedoFindsNoMemoryChangesNothing)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    const auto path = dir / "large.gds";
    WriteBoxArray(path, 1500, 1500);
    form->OpenFile(path.string(), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    TQ5Symbol* top = layout->Symbols;
    top->UndoList->SetRecording(true);
    top->RedoList()->SetRecording(true);
    ASSERT_EQ(Call("LayoutFlatten"), "");
    ASSERT_EQ(top->Records().Count(), 2250000u);
    ASSERT_TRUE(layout->GetCanUndo());
    // The flatten leaves its boxes selected; the step alone is to be undone.
    top->DeSelectAll();
    struct rlimit was {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &was), 0);
    struct rlimit tight = was;
    tight.rlim_cur = vortest::MappedBytes() + (40u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const QString answer = Call("EditUndo");
    setrlimit(RLIMIT_AS, &was);
    EXPECT_EQ(answer.toStdString(), "Not enough memory to undo the last step of symbol 'TOP'.\nNothing was changed.");
    EXPECT_EQ(top->Records().Count(), 2250000u);
    EXPECT_TRUE(layout->GetCanUndo());
    EXPECT_FALSE(layout->GetCanRedo());
    ASSERT_EQ(Call("EditUndo"), "");
    EXPECT_EQ(top->Records().Count(), 1u);
    layout->Changed = false;
}

// The repeat of a loop brought back by undo: A places B, ZA places A, TOP
// places A and ZA. ZA's contents are pasted into B once A no longer places
// B; A's undo then answers with the loop's words and changes nothing, and
// what is saved reads back without a loop.
TEST_F(AutomationTest, AnUndoThatWouldCloseALoopFailsAndChangesNothing)
{
    const auto file = dir / "loop.cif";
    {
        TQ5Layout layout;
        layout.AddFirstLayer();
        TQ5Symbol* b = layout.AddSymbol(1, "B");
        TQ5Symbol* a = layout.AddSymbol(2, "A");
        TQ5Symbol* za = layout.AddSymbol(3, "ZA");
        vortest::Stored(b->AddRectangle(0, 0, 1000, 1000, layout.Layers->Id).Record());
        ASSERT_NE(a->AddSymbolRef(1, nullptr).Record(), nullptr);
        ASSERT_NE(za->AddSymbolRef(2, nullptr).Record(), nullptr);
        ASSERT_NE(layout.Symbols->AddSymbolRef(2, nullptr).Record(), nullptr);
        ASSERT_NE(layout.Symbols->AddSymbolRef(3, nullptr).Record(), nullptr);
        layout.UpdateBounds();
        SaveCif(layout, file);
    }
    ASSERT_EQ(Call("Open", {V(QString::fromStdString(file.string()))}), "");
    const auto open = [this](const char* name) {
        ASSERT_EQ(Call("OpenSymbol", {V(QString::fromLatin1(name))}), "");
    };
    open("ZA");
    ASSERT_EQ(Call("SelectAllVisibleObjects", {true}), "");
    ASSERT_EQ(Call("EditCopy"), "");
    open("A");
    ASSERT_EQ(Call("SelectAllVisibleObjects", {true}), "");
    ASSERT_EQ(Call("EditDelete"), "");
    open("B");
    ASSERT_EQ(Call("EditPaste"), "");
    open("A");
    TQ5Layout* layout = form->ActiveLayout();
    TQ5Symbol* a = layout->FindSymbol("A");
    const std::vector<uint64_t> records(a->Records().Data(), a->Records().Data() + a->Records().Used());
    EXPECT_EQ(Call("EditUndo"), "Cannot insert parent symbol (B) into one of it's child symbols (A)!");
    EXPECT_EQ(std::vector<uint64_t>(a->Records().Data(), a->Records().Data() + a->Records().Used()), records);
    EXPECT_TRUE(layout->GetCanUndo());
    EXPECT_FALSE(layout->FindSymbol("B")->ContainsSubsymbol(layout->FindSymbol("B")->Index));
    const auto saved = dir / "saved.gds";
    ASSERT_EQ(Call("SaveAs", {V(QString::fromStdString(saved.string()))}), "");
    TQ5Layout reread;
    gdstest::TRecordingSink boxes;
    ASSERT_TRUE(reread.LoadFile(saved.string(), 0));
    EXPECT_FALSE(boxes.Has(u"The symbol hierarchy contained an infinite loop!\nOne or more symbol instances were "
                           u"changed and now point to a dummy symbol."));
    EXPECT_FALSE(reread.FindSymbol("B")->ContainsSubsymbol(reread.FindSymbol("B")->Index));
}

// A magnification undone in the main symbol, C's box then moved far out
// (where the placement at x1 holds it): the redo would put C down at
// 5e18 um. It answers with the range's words and changes nothing, the
// redo kept; so through a chain (TOP places M1 x2, M1 places A x3, the
// magnification redone in M1).
TEST_F(AutomationTest, AReplayThatWouldPutAChildPastTheRangeFailsAndChangesNothing)
{
    const QString words =
        QStringLiteral("The objects brought back would lie beyond the coordinate range of a layout! Nothing was changed.");
    for (const bool chain : {false, true}) {
        SCOPED_TRACE(chain ? "chain" : "one level");
        const auto file = dir / (chain ? "chain.cif" : "placed.cif");
        {
            TQ5Layout layout;
            layout.AddFirstLayer();
            TQ5Symbol* a = layout.AddSymbol(1, "A");
            vortest::Stored(a->AddRectangle(0, 0, 1000, 1000, layout.Layers->Id).Record());
            if (chain) {
                TQ5Symbol* m1 = layout.AddSymbol(2, "M1");
                const TVorMatrix x3(3, 0, 0, 3, 0, 0), x2(2, 0, 0, 2, 0, 0);
                ASSERT_NE(m1->AddSymbolRef(1, &x3).Record(), nullptr);
                ASSERT_NE(layout.Symbols->AddSymbolRef(2, &x2).Record(), nullptr);
            } else {
                ASSERT_NE(layout.Symbols->AddSymbolRef(1, nullptr).Record(), nullptr);
            }
            layout.UpdateBounds();
            SaveCif(layout, file);
        }
        ASSERT_EQ(Call("Open", {V(QString::fromStdString(file.string()))}), "");
        const auto open = [this](const char* name) {
            ASSERT_EQ(Call("OpenSymbol", {V(QString::fromLatin1(name))}), "");
            ASSERT_EQ(Call("SelectAllVisibleObjects", {true}), "");
        };
        const char* replaying = chain ? "M1" : "MainSymbol";
        const double f = chain ? 1e3 : 1e6, far = chain ? 2e9 : 5e12;
        open(replaying);
        ASSERT_EQ(Call("Scale", {V(0), V(0), V(f), V(f)}), "");
        ASSERT_EQ(Call("EditUndo"), "");
        open("A");
        ASSERT_EQ(Call("Move", {V(far), V(0)}), "");
        open(replaying);
        TQ5Layout* layout = form->ActiveLayout();
        const std::vector<uint64_t> before = symtest::State(*layout);
        EXPECT_EQ(Call("EditRedo"), words);
        EXPECT_EQ(symtest::State(*layout), before);
        EXPECT_TRUE(layout->GetCanRedo());
    }
}

const char16_t* const kBeyondRange = u"The value lies beyond the coordinate range of a layout! Nothing was changed.";

// Every placement selected in the open symbol, and a step that can be redone
// there, which a refused call must keep.
void SelectWithRedo(TVorAutomation& automation)
{
    ASSERT_EQ(automation.Call(QStringLiteral("SelectAllVisibleObjects"), {V(true)}), "");
    ASSERT_EQ(automation.Call(QStringLiteral("Move"), {V(1.0), V(0.0)}), "");
    ASSERT_EQ(automation.Call(QStringLiteral("EditUndo"), {}), "");
}

// The main symbol places A at the origin and 9e12 um out, and G, which
// places P, which places A. A and C lie at the origin, B 1e12 um out.
// Replacing the main symbol's A by B would put B past the range; A by G in
// P would close a loop; a name that names no symbol is refused too. Each
// refusal answers with its words and changes nothing, the redo kept. A by
// C replaces both placements of A in the main symbol only, undone and
// redone as one step.
TEST_F(AutomationTest, ReplaceInstancesSwitchesTheNamedSymbolOrAnswersWhyNot)
{
    ASSERT_EQ(Call("FileNew"), "");
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    const int32_t layer = layout->AddLayer(1, 0, u"")->Id;
    const auto symbol = [&](int index, const char* name, double x) {
        TQ5Symbol* s = layout->AddSymbol(index, name);
        s->UndoList.SetRecording(true);
        if (x >= 0)
            vortest::Stored(s->AddRectangle(x, 0, x + 1e6, 1e6, layer).Record());
        return s;
    };
    TQ5Symbol* a = symbol(1, "A", 0);
    symbol(2, "B", 1e15);
    const TQ5Symbol* c = symbol(3, "C", 0);
    TQ5Symbol* p = symbol(4, "P", -1);
    TQ5Symbol* g = symbol(5, "G", -1);
    vortest::Stored(p->AddSymbolRef(a->Index, nullptr).Record());
    vortest::Stored(g->AddSymbolRef(p->Index, nullptr).Record());
    TQ5Symbol* main = layout->GetActiveSymbol();
    const TVorMatrix far(1, 0, 0, 1, 9e15, 0);
    vortest::Stored(main->AddSymbolRef(a->Index, nullptr).Record());
    vortest::Stored(main->AddSymbolRef(a->Index, &far).Record());
    vortest::Stored(main->AddSymbolRef(g->Index, nullptr).Record());
    layout->UpdateBounds();
    const std::string mainName = main->Name;

    const struct {
        std::string in;
        const char* replaced;
        const char* replacement;
        std::u16string words;
    } refused[] = {
        {mainName, "A", "Nothing", u"Symbol \"Nothing\" does not exist."},
        {mainName, "Nothing", "C", u"Symbol \"Nothing\" does not exist."},
        {mainName, "A", "B", kBeyondRange},
        {"P", "A", "G", u"Cannot insert parent symbol (G) into one of it's child symbols (P)!"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.in + ": " + r.replaced + " by " + r.replacement);
        ASSERT_EQ(Call("OpenSymbol", {V(QString::fromStdString(r.in))}), "");
        SelectWithRedo(*automation);
        const std::vector<uint64_t> before = symtest::State(*layout);
        EXPECT_EQ(Call("ReplaceInstances", {V(QString::fromLatin1(r.replaced)), V(QString::fromLatin1(r.replacement))}),
                  QString::fromStdU16String(r.words));
        EXPECT_EQ(symtest::State(*layout), before);
        EXPECT_TRUE(layout->GetCanRedo());
    }

    ASSERT_EQ(Call("OpenSymbol", {V(QString::fromStdString(mainName))}), "");
    SelectWithRedo(*automation);
    const auto children = [main] {
        std::vector<int32_t> indices;
        for (const TVorObject* r = main->GetObjectList(); r && r->Length() != 0; r = r->NextObject())
            indices.push_back(r->SymbolIndex());
        return indices;
    };
    const std::vector<int32_t> placed = children(), replaced{c->Index, c->Index, g->Index};
    ASSERT_EQ(Call("ReplaceInstances", {V(QStringLiteral("A")), V(QStringLiteral("C"))}), "");
    EXPECT_EQ(children(), replaced);
    EXPECT_FALSE(layout->GetCanRedo());
    ASSERT_EQ(Call("EditUndo"), "");
    EXPECT_EQ(children(), placed);
    ASSERT_EQ(Call("EditRedo"), "");
    EXPECT_EQ(children(), replaced);
    EXPECT_EQ(p->GetObjectList()->SymbolIndex(), a->Index);
}

// C, placed by the main symbol 1.8 times magnified, holds a wire near its
// origin and one far out, which a width of 1e9 um would carry past the range
// where C is placed: refused with its words, to the selection or to every
// object, and nothing changes, the defaults and the redo included. Bad end
// styles and segment counts are refused before anything. A width that fits
// goes to every wire the call names, and the defaults follow it.
TEST_F(AutomationTest, ApplyWireSettingsTakesEveryWireOrNone)
{
    ASSERT_EQ(Call("FileNew"), "");
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    const int32_t layer = layout->AddLayer(1, 0, u"")->Id;
    TQ5Symbol* c = layout->AddSymbol(1, "C");
    c->UndoList.SetRecording(true);
    const double nearWire[4] = {0, 0, 1e6, 0}, farWire[4] = {5.1e15, 0, 5.1111e15, 0};
    vortest::Stored(c->AddWire(nearWire, 2, 20, 0, layer).Record());
    vortest::Stored(c->AddWire(farWire, 2, 20, 0, layer).Record());
    TQ5Symbol* main = layout->GetActiveSymbol();
    vortest::Stored(main->AddWire(nearWire, 2, 20, 0, layer).Record());
    const TVorMatrix magnified(1.8, 0, 0, 1.8, 0, 0);
    vortest::Stored(main->AddSymbolRef(c->Index, &magnified).Record());
    layout->UpdateBounds();
    ASSERT_EQ(Call("OpenSymbol", {V(QStringLiteral("C"))}), "");
    TQ5Engine* engine = form->VorantEngine();
    const auto widths = [layout] {
        std::vector<double> found;
        for (const TQ5Symbol* s = layout->Symbols; s; s = s->Next)
            for (const TVorObject* r = s->GetObjectList(); r && r->Length() != 0; r = r->NextObject())
                if (r->Kind() == okWire)
                    found.push_back(static_cast<const TDpWire*>(r)->GetWidth());
        return found;
    };

    const struct {
        QVariantList args;
        QString words;
    } refused[] = {
        {{V(1e9), V(0), V(72), V(1), V(true)}, QString::fromStdU16String(kBeyondRange)},
        {{V(1e9), V(0), V(72), V(1), V(false)}, QString::fromStdU16String(kBeyondRange)},
        {{V(1.0), V(3), V(72), V(1)}, "The end style must be 0 (round), 1 (flat) or 2 (extended)."},
        {{V(1.0), V(0), V(7), V(1)}, "The number of segments must lie between 8 and 360000."},
        {{V(-1.0), V(0), V(72), V(1)}, "The width must be a number of 0 or more."},
        {{V(std::nan("")), V(0), V(72), V(1)}, "Overflow."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.words.toStdString());
        SelectWithRedo(*automation);
        const std::vector<uint64_t> before = symtest::State(*layout);
        const double thickness = engine->WireThickness;
        EXPECT_EQ(Call("ApplyWireSettings", r.args), r.words);
        EXPECT_EQ(symtest::State(*layout), before);
        EXPECT_TRUE(layout->GetCanRedo());
        EXPECT_EQ(engine->WireThickness, thickness);
    }

    // The main symbol's list comes first. Within the selection the widths
    // are one step of C's, undone and redone whole.
    ASSERT_EQ(Call("ApplyWireSettings", {V(2.0), V(0), V(72), V(1)}), "");
    EXPECT_EQ(widths(), (std::vector<double>{20, 2000, 2000}));
    EXPECT_EQ(engine->WireThickness, 2000);
    ASSERT_EQ(Call("EditUndo"), "");
    EXPECT_EQ(widths(), (std::vector<double>{20, 20, 20}));
    ASSERT_EQ(Call("EditRedo"), "");
    EXPECT_EQ(widths(), (std::vector<double>{20, 2000, 2000}));
    // To every object they cannot be undone, and the symbols they changed
    // keep no history: its steps would put records back where a width of
    // 1.5 nm, which lengthens every wire, has moved them.
    ASSERT_EQ(Call("ApplyWireSettings", {V(0.0015), V(0), V(72), V(1), V(false)}), "");
    EXPECT_EQ(widths(), (std::vector<double>{1.5, 1.5, 1.5}));
    EXPECT_EQ(engine->WireThickness, 1.5);
    EXPECT_FALSE(layout->GetCanUndo());
    EXPECT_FALSE(layout->GetCanRedo());
    const std::vector<uint64_t> applied = symtest::State(*layout);
    EXPECT_EQ(Call("EditUndo"), "");
    EXPECT_EQ(symtest::State(*layout), applied);
}

TEST_F(AutomationTest, CommandsThatCannotRunAnswerWithAnError)
{
    form->OpenFile(File("in.cif"), 0);
    ASSERT_NE(form->ActiveLayout(), nullptr);
    // Rerunning the scripts of a layout without any succeeds with nothing to do.
    EXPECT_EQ(Call("LayoutRerunScripts"), "");
    EXPECT_EQ(Call("OpenSymbol", {V(QStringLiteral("Nothing"))}), "Symbol \"Nothing\" does not exist.");
    EXPECT_EQ(Call("Open", {V(QString::fromStdString(form->ActiveLayout()->FileName))}),
              QStringLiteral("\"in.cif\" is already open"));
    EXPECT_EQ(Call("NoSuchMember"), "No such member \"NoSuchMember\"");
    EXPECT_EQ(Call("ExportLayer", {V(1)}), "\"ExportLayer\" takes the arguments \"vvv\"");
}

// What a member may change: the active symbol's records and its undo and
// redo lists, which symbol is open and how many there are, the clipboard,
// the view's area and the stored rounding radius.
struct TTouched {
    symtest::Snapshot records;
    const TQ5Symbol* active = nullptr;
    size_t symbols = 0;
    symtest::Snapshot clipboard;
    std::tuple<uint32_t, int32_t, bool> undo, redo;
    std::tuple<double, double, double, double> area;
    double radius = 0;
    bool operator==(const TTouched&) const = default;
};

TTouched Touched(TVorantForm* form)
{
    TQ5Layout* layout = form->ActiveLayout();
    TQ5Symbol* s = layout->GetActiveSymbol();
    const TQ6PaintBox* view = form->ActiveLayoutWindow()->View();
    size_t symbols = 0;
    for (const TQ5Symbol* each = layout->Symbols; each; each = each->Next)
        ++symbols;
    const auto steps = [](const TQ5UndoList* list) {
        return list ? std::tuple{list->Top, list->Count, list->GetCanUndo()} : std::tuple{0u, 0, false};
    };
    return {symtest::Take(s),
            s,
            symbols,
            symtest::Take(form->ClipboardLayout()->GetActiveSymbol()),
            steps(s->UndoList.Made()),
            steps(s->RedoList().Made()),
            {view->Xmin, view->Ymin, view->Xmax, view->Ymax},
            form->VorantEngine()->RoundingRadius};
}

// The record at position `n` of a symbol's list; stored records move as
// others are added.
TVorObject* Nth(TQ5Symbol* s, int n)
{
    TVorObject* r = s->GetObjectList();
    for (; n > 0 && r && r->Length(); --n)
        r = r->NextObject();
    return r && r->Length() ? r : nullptr;
}

// Which objects of the scene below a member acts on: all, the rectangles A
// and B, the ring, the instance.
enum class TSelect { All, Pair, Ring, Instance };

// The members that act on the selection run with nothing selected, Esc
// having taken it away: each does nothing, as its command does, and the
// call succeeds. With a selection each changes the layout; a change the
// records cannot hold still answers its refusal and changes nothing.
TEST_F(AutomationTest, SelectionMembersWithNothingSelectedSucceedAndChangeNothing)
{
    // In a new layout window: two overlapping rectangles A and B, a copy of
    // A, two wires that share an end, a ring and an instance of "Cell";
    // nothing selected.
    const auto scene = [this] {
        ASSERT_EQ(Call("FileNew"), "");
        TQ5Layout* layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        const int32_t layer = layout->AddLayer(1, 0, u"")->Id;
        TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
        ASSERT_NE(cell, nullptr);
        vortest::Stored(cell->AddRectangle(0, 0, 2000, 2000, layer).Record());
        TQ5Symbol* other = layout->AddSymbol(2, "Other");
        ASSERT_NE(other, nullptr);
        vortest::Stored(other->AddRectangle(0, 0, 3000, 1000, layer).Record());
        TQ5Symbol* s = layout->GetActiveSymbol();
        vortest::Stored(s->AddRectangle(0, 0, 10000, 5000, layer).Record());
        vortest::Stored(s->AddRectangle(0, 0, 10000, 5000, layer).Record());
        vortest::Stored(s->AddRectangle(5000, 2000, 15000, 8000, layer).Record());
        const double first[] = {20000, 0, 24000, 0}, second[] = {24000, 0, 24000, 4000};
        vortest::Stored(s->AddWire(first, 2, 500, 0, layer).Record());
        vortest::Stored(s->AddWire(second, 2, 500, 0, layer).Record());
        vortest::Stored(s->AddRing(30000, 0, 3000, 500, layer).Record());
        const TVorMatrix at(1, 0, 0, 1, 40000, 0);
        vortest::Stored(s->AddSymbolRef(1, &at).Record());
        layout->UpdateBounds();
        // Selected and taken away again as a client and a user do.
        ASSERT_EQ(Call("SelectAllVisibleObjects", {V(true)}), "");
        ASSERT_TRUE(s->HasSelection());
        form->UpdateActions();
        form->FindAction("EditEscape")->trigger();
        ASSERT_FALSE(s->HasSelection());
    };
    // Clip and slice with its dialog answered: the selection is sliced at
    // its middle, the choice the dialog offers; what the dialog remembers
    // for the next time stays as it was.
    const TKtDialogHook sliceAtMiddle = [](const char* entry, void* settings) {
        if (std::string(entry) != "DoClipSliceDlg")
            return false;
        static_cast<ClipSliceSettings*>(settings)->Page = 1;
        return true;
    };
    // With a selection a member changes the layout, answers the refusal of
    // a change the records cannot hold, or stops at a question nobody is
    // there to answer (its text comes back, nothing changes).
    enum TThen { Changes, Refused, Asks };
    const struct {
        const char* member;
        QVariantList args;
        TSelect select = TSelect::All;
        TThen then = Changes;
        TKtDialogHook dialog = {};
    } calls[] = {
        {"Move", {V(1.0), V(1.0)}},
        {"Scale", {V(0.0), V(0.0), V(2.0), V(2.0)}},
        {"Rotate", {V(0.0), V(0.0), V(90.0)}},
        {"GrowShrink", {V(0.5), V(false)}, TSelect::Pair},
        {"RoundCorners", {V(0.5)}, TSelect::Pair},
        {"Move", {V(1e13), V(0.0)}, TSelect::All, Refused},
        {"Scale", {V(0.0), V(0.0), V(1e12), V(1.0)}, TSelect::All, Refused},
        {"MirrorH", {}},
        {"MirrorV", {}},
        {"EditDelete", {}},
        {"EditCut", {}},
        {"EditCopy", {}},
        {"EditDuplicate", {}},
        {"EditDeleteDuplicateObjects", {}},
        {"EditTransform", {}},
        {"EditClipSlice", {}, TSelect::Pair, Changes, sliceAtMiddle},
        {"EditMerge", {}, TSelect::Pair},
        {"EditIntersect", {}, TSelect::Pair},
        {"EditXOR", {}, TSelect::Pair},
        {"EditSubtract", {}, TSelect::Pair},
        {"EditInvert", {}, TSelect::Pair, Asks},
        {"ConvertIntoPolygons", {}, TSelect::Pair},
        {"EditConvertIntoPolygons", {}, TSelect::Pair},
        {"EditRoundCorners", {}, TSelect::Pair, Asks},
        {"EditConnectWires", {}},
        {"EditConvertIntoWire", {}, TSelect::Ring},
        {"EditAlignTop", {}, TSelect::Pair},
        {"EditAlignMiddle", {}, TSelect::Pair},
        {"EditAlignBottom", {}, TSelect::Pair},
        {"EditAlignLeft", {}, TSelect::Pair},
        {"EditAlignCenter", {}, TSelect::Pair},
        {"EditAlignRight", {}, TSelect::Pair},
        {"EditProperties", {}, TSelect::Pair, Asks},
        {"ArrangeCombine", {}},
        {"ArrangeGroup", {}},
        {"ArrangeBreakApart", {}, TSelect::Instance},
        {"ArrangeFlatten", {}},
        {"ArrangeOpen", {}, TSelect::Instance},
        {"ArrangeClone", {}, TSelect::Instance, Asks},
        {"ViewZoomSelection", {}, TSelect::Ring},
        {"ReplaceInstances", {V(QStringLiteral("Cell")), V(QStringLiteral("Other"))}, TSelect::Instance},
        {"ApplyWireSettings", {V(1.0), V(1), V(72), V(3)}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.member);
        scene();
        if (HasFatalFailure())
            return;
        const TTouched before = Touched(form.get());
        QStringList messages;
        EXPECT_EQ(automation->Call(QString::fromLatin1(c.member), c.args, &messages).toStdString(), "");
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(Touched(form.get()) == before);
        EXPECT_FALSE(form->ActiveSymbol()->HasSelection());

        TQ5Symbol* s = form->ActiveSymbol();
        const std::vector<int> chosen = c.select == TSelect::All    ? std::vector<int>{0, 1, 2, 3, 4, 5, 6}
                                        : c.select == TSelect::Pair ? std::vector<int>{0, 2}
                                        : c.select == TSelect::Ring ? std::vector<int>{5}
                                                                    : std::vector<int>{6};
        for (int n : chosen)
            Nth(s, n)->Select();
        s->EvaluateSelection();
        const TTouched selected = Touched(form.get());
        const TKtDialogHook previous = SetDialogHook(c.dialog);
        const QString answer = automation->Call(QString::fromLatin1(c.member), c.args, &messages);
        SetDialogHook(previous);
        EXPECT_EQ(answer.isEmpty(), c.then != Refused) << answer.toStdString();
        EXPECT_EQ(Touched(form.get()) == selected, c.then != Changes);
        EXPECT_EQ(messages.isEmpty(), c.then == Changes) << messages.join(QLatin1Char('|')).toStdString();
    }
}

// A command member whose command finds nothing to act on (nothing to undo
// or redo, a symbol other than the main one open, the symbols panel showing
// its list) runs, does nothing and succeeds.
TEST_F(AutomationTest, CommandsWithNothingToActOnSucceedAndChangeNothing)
{
    const auto unchanged = [this](const char* member) {
        SCOPED_TRACE(member);
        const TTouched before = Touched(form.get());
        EXPECT_EQ(Call(member).toStdString(), "");
        EXPECT_TRUE(Touched(form.get()) == before);
    };
    form->OpenFile(File("in.cif"), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    ASSERT_FALSE(layout->GetCanUndo());
    ASSERT_FALSE(layout->GetCanRedo());
    unchanged("EditUndo");
    unchanged("EditRedo");

    TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 2000, 2000, layout->Layers->Id).Record());
    vortest::Stored(layout->GetActiveSymbol()->AddSymbolRef(1, nullptr).Record());
    layout->UpdateBounds();
    ASSERT_EQ(Call("OpenSymbol", {V(QStringLiteral("Cell"))}), "");
    ASSERT_EQ(form->ActiveSymbol(), cell);
    unchanged("LayoutCenter");
    unchanged("LayoutFlatten");
    layout->TreeMode = false;
    unchanged("ArrangeClose");
}

// The argument of SelectAllVisibleObjects says whether the objects without
// a layer (instances, arrays, groups) are selected too; objects on a hidden
// or locked layer never are, and what was selected before is not kept.
TEST_F(AutomationTest, SelectAllVisibleObjectsIncludesSymbolsOnlyWhenAsked)
{
    form->OpenFile(File("in.cif"), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    TQ5Symbol* s = layout->GetActiveSymbol();
    ASSERT_NE(Nth(s, 0), nullptr);
    const int32_t shownLayer = Nth(s, 0)->GetLayer();
    TQ5Layer* hiddenLayer = layout->AddLayer(2, 0, u"");
    TQ5Layer* lockedLayer = layout->AddLayer(3, 0, u"");
    TQ5Symbol* cell = layout->AddSymbol(1, "Cell");
    ASSERT_NE(cell, nullptr);
    vortest::Stored(cell->AddRectangle(0, 0, 2000, 2000, shownLayer).Record());
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, hiddenLayer->Id).Record());
    vortest::Stored(s->AddRectangle(0, 0, 1000, 1000, lockedLayer->Id).Record());
    vortest::Stored(s->AddSymbolRef(1, nullptr).Record());
    layout->UpdateBounds();
    hiddenLayer->Visible = false;
    lockedLayer->Locked = true;
    // The rectangle on the shown layer, on the hidden one, on the locked
    // one, the instance.
    const auto selected = [s] {
        std::vector<bool> flags;
        for (int n = 0; n < 4; ++n)
            flags.push_back(Nth(s, n)->IsSelected());
        return flags;
    };

    Nth(s, 3)->Select();
    s->EvaluateSelection();
    ASSERT_EQ(Call("SelectAllVisibleObjects", {V(false)}), "");
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(s->NumSelected, 1u);
    ASSERT_EQ(Call("SelectAllVisibleObjects", {V(true)}), "");
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(s->NumSelected, 2u);
    ASSERT_EQ(Call("SelectAllVisibleObjects", {V(false)}), "");
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(s->NumSelected, 1u);
}

// A file whose symbol hierarchy held a loop opens with the loop cut: the
// layout is open and whole, so the call succeeds and brings the notice.
TEST_F(AutomationTest, AFileWhoseLoopWasCutAtLoadOpensWithTheNotice)
{
    const std::string file = (dir / "loop.cif").string();
    vortest::WriteFile(file, "DS 1 1 1;\n9 A;\nL L1;\nB 10 10 5 5;\nC 2;\nDF;\nDS 2 1 1;\n9 B;\nC 1;\nDF;\nC 1;\nE\n");
    QStringList messages;
    EXPECT_EQ(automation->Call(QStringLiteral("Open"), {V(QString::fromStdString(file))}, &messages).toStdString(), "");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const QString& m) {
        return m.startsWith(QStringLiteral("The symbol hierarchy contained an infinite loop!"));
    })) << messages.join(QLatin1Char('|')).toStdString();
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->FileName, file);
    EXPECT_FALSE(layout->Incomplete);
    // Opening it again is still refused as open.
    EXPECT_EQ(Call("Open", {V(QString::fromStdString(file))}), QStringLiteral("\"loop.cif\" is already open"));
}

// A client that opens a file already open, under any of its names, is
// told so: the active window stays the one it was, and what the client
// writes next is that window's layout, as it knows.
TEST_F(AutomationTest, OpeningAFileThatIsOpenAnswersThatItIsOpen)
{
    const std::string a = File("a.cif"), b = File("b.cif");
    ASSERT_EQ(Call("Open", {V(QString::fromStdString(a))}), "");
    ASSERT_EQ(Call("Open", {V(QString::fromStdString(b))}), "");
    TQ5Layout* active = form->ActiveLayout();
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active->FileName, b);
    const std::filesystem::path link = dir / "link.cif";
    std::filesystem::create_symlink(a, link);
    const struct {
        const char* what;
        std::string name;
    } spellings[] = {
        {"its own name", a},
        {"quoted", "\"" + a + "\""},
        {"a folder spelt otherwise", (dir / "." / "a.cif").string()},
        {"a doubled slash", dir.Path().string() + "//a.cif"},
        {"a relative name", std::filesystem::relative(a).string()},
        {"a link to it", link.string()},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(Call("Open", {V(QString::fromStdString(s.name))}), QStringLiteral("\"a.cif\" is already open"));
        EXPECT_EQ(form->LayoutWindows().size(), 2u);
        EXPECT_EQ(form->ActiveLayout(), active);
    }
    const std::string out = (dir / "out.cif").string();
    EXPECT_EQ(Call("SaveAs", {V(QString::fromStdString(out)), V(QStringLiteral("0"))}), "");
    EXPECT_EQ(active->FileName, out);
}

TEST_F(AutomationTest, RerunningTheScriptsOfAFileWaitsForTheQuestionNobodyCanAnswer)
{
    // A layout file with a Lua script object in it.
    {
        TQ5Layout layout;
        layout.AddFirstLayer();
        const char* script = "os.exit(0)";
        std::vector<uint64_t> words(TDpScript::ScriptRecordLength(TDpScript::ScriptLengthWithoutCR(script)) + 1, 0);
        auto* r = new (words.data()) TDpScript();
        r->AssignScript(skLua, nullptr, nullptr, 1000, script, 0, 0, 0, 0);
        ASSERT_NE(layout.Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record(), nullptr);
        TKtFileDialog dialog(nullptr);
        dialog.FileName = (dir / "scripted.cif").string();
        dialog.FilterIndex = 1;
        dialog.CreateLayermap = false;
        ASSERT_TRUE(layout.SaveFile(&dialog));
    }
    form->OpenFile((dir / "scripted.cif").string(), 0);
    ASSERT_NE(form->ActiveLayout(), nullptr);
    sink.texts.clear();
    EXPECT_EQ(Call("LayoutRerunScripts"),
              "No script was run: this layout contains 1 script from its file, which runs only after the question "
              "\"Run it?\" or with that question turned off in the preferences.");
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(StoredScriptCount(form->ActiveLayout()), 1);
}

TEST_F(AutomationTest, PropertiesOfSeveralObjectsSayWhatBecameOfTheLayerChoice)
{
    form->OpenFile(File("in.cif"), 0);
    TQ5Layout* layout = form->ActiveLayout();
    ASSERT_NE(layout, nullptr);
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    const TQ5Layer* other = layout->AddLayer(9, 0, u"");
    ASSERT_NE(symbol->AddRectangle(20000, 0, 30000, 5000, other->Id).Record(), nullptr);
    const auto layers = [symbol] {
        std::vector<int> ids;
        for (const TVorObject* o = symbol->GetFirstObject(nullptr); o && o->Length(); o = o->NextObject())
            ids.push_back(o->GetLayer());
        return ids;
    };
    const std::vector<int> before = layers();
    EXPECT_EQ(Call("SelectAllVisibleObjects", {true}), "");
    ASSERT_EQ(symbol->NumSelected, 2u);
    // Nobody answers the layer choice of several objects: the reply says
    // so instead of an empty line.
    QStringList messages;
    EXPECT_EQ(automation->Call(QStringLiteral("EditProperties"), {}, &messages), "");
    EXPECT_EQ(messages, QStringList{QStringLiteral(
                            "\"Change layer...\" was cancelled: no layer was chosen and nothing was changed.")});
    EXPECT_EQ(layers(), before);
}

TEST_F(AutomationTest, PropertiesSetTheViewAndTheWindow)
{
    EXPECT_EQ(Call("ViewShowSnapNodes", {true}), "");
    EXPECT_TRUE(form->VorantEngine()->ShowSnapNodes);
    EXPECT_EQ(Call("SnapOrthogonal", {V(1)}), "");
    EXPECT_TRUE(form->VorantEngine()->SnapOrtho);
    form->OpenFile(File("in.cif"), 0);
    EXPECT_EQ(Call("ViewBackgroundWhite", {false}), "");
    EXPECT_TRUE(form->VorantEngine()->Black);
    EXPECT_EQ(Call("ViewBackgroundWhite", {true}), "");
    EXPECT_FALSE(form->VorantEngine()->Black);
    form->hide();
    EXPECT_EQ(Call("Visible", {true}), "");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AutomationTest, ACallWhileAModalDialogIsOpenIsRefused)
{
    QDialog dialog(form.get());
    QString answer;
    QTimer::singleShot(0, &dialog, [&] {
        answer = Call("ViewNumLevels", {V(3)});
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(answer, "Vorant is busy.");
    EXPECT_EQ(form->VorantEngine()->NumLevels, 30);
}

// A user's command that lets the screen draw while it waits (for an
// interpreter, say) is still running: a call that arrives meanwhile is
// turned away, and is taken once the command has ended.
TEST_F(AutomationTest, ACallWhileAUsersCommandWaitsIsRefused)
{
    ASSERT_EQ(Call("FileNew"), "");
    TVorAction* redraw = form->FindAction("ViewRedraw");
    ASSERT_NE(redraw, nullptr);
    const TVorAction::THandler own = redraw->OnExecute;
    QString answer;
    redraw->OnExecute = [&](TVorAction*) {
        QTimer::singleShot(0, form.get(), [&] { answer = Call("ViewNumLevels", {V(3)}); });
        WaitFor([&] { return !answer.isEmpty(); });
    };
    redraw->trigger();
    redraw->OnExecute = own;
    EXPECT_EQ(answer, "Vorant is busy.");
    EXPECT_EQ(form->VorantEngine()->NumLevels, 30);
    EXPECT_EQ(Call("ViewNumLevels", {V(3)}), "");
    EXPECT_EQ(form->VorantEngine()->NumLevels, 3);
}

// ---------------------------------------------------------------- over the bus

class AutomationBusTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        bus = std::make_unique<PrivateBus>(dir.Path());
        ASSERT_FALSE(bus->address.isEmpty());
        Start();
        automation = std::make_unique<TVorAutomation>(form.get(), bus->Connect(QStringLiteral("vortest-server")));
        ASSERT_TRUE(automation->Start());
        ASSERT_TRUE(automation->OwnsName());
    }
    void TearDown() override
    {
        automation.reset();
        bus.reset();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<TVorAutomation> automation;
};

TEST_F(AutomationBusTest, GdbusDrivesTheEditorAndGetsErrorsWithTheirText)
{
    auto [code, out, err] = bus->CallApp(QStringLiteral("ViewNumLevels"), {QStringLiteral("<0>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(form->VorantEngine()->NumLevels, 1);
    std::tie(code, out, err) = bus->CallApp(QStringLiteral("ViewNumLevels"), {QStringLiteral("<uint32 99>")});
    EXPECT_EQ(form->VorantEngine()->NumLevels, 30);

    std::tie(code, out, err) = bus->CallApp(QStringLiteral("ShowLayer"), {QStringLiteral("<300>"), QStringLiteral("true")});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(err.contains(QStringLiteral("org.tarnex.Vorant6.Error"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Invalid layer index!"))) << err.toStdString();

    form->OpenFile(File("in.cif"), 0);
    const std::string target = (dir / "x.gds").string();
    std::tie(code, out, err) =
        bus->CallApp(QStringLiteral("SaveAs"), {QStringLiteral("<'%1'>").arg(QString::fromStdString(target)),
                                                QStringLiteral("<'0'>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    QFile gds(QString::fromStdString(target));
    ASSERT_TRUE(gds.open(QIODevice::ReadOnly));
    EXPECT_EQ(gds.read(4), QByteArray("\x00\x06\x00\x02", 4));

    // Properties: write-only on the application, read-only on the layouts.
    std::tie(code, out, err) = bus->Gdbus({QStringLiteral("call"), QStringLiteral("--dest"),
                                           QStringLiteral("org.tarnex.Vorant6"), QStringLiteral("--object-path"),
                                           QStringLiteral("/Application"), QStringLiteral("--method"),
                                           QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                           QStringLiteral("org.tarnex.Vorant6.IApp"), QStringLiteral("ViewFill"),
                                           QStringLiteral("<false>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_FALSE(form->VorantEngine()->Fill);
    const auto get = [&](const char* path, const char* iface, const char* name) {
        return bus->Gdbus({QStringLiteral("call"), QStringLiteral("--dest"), QStringLiteral("org.tarnex.Vorant6"),
                           QStringLiteral("--object-path"), QString::fromLatin1(path), QStringLiteral("--method"),
                           QStringLiteral("org.freedesktop.DBus.Properties.Get"), QString::fromLatin1(iface),
                           QString::fromLatin1(name)});
    };
    std::tie(code, out, err) = get("/Layouts", "org.tarnex.Vorant6.ILayouts", "Count");
    EXPECT_EQ(out.trimmed(), "(<1>,)");
    const int number = form->ActiveLayoutWindow()->WindowNumber;
    std::tie(code, out, err) = get("/Layouts", "org.tarnex.Vorant6.ILayouts", "Active");
    EXPECT_EQ(out.trimmed(), QStringLiteral("(<objectpath '/Layouts/%1'>,)").arg(number));
    std::tie(code, out, err) = get(QStringLiteral("/Layouts/%1").arg(number).toLatin1().constData(),
                                   "org.tarnex.Vorant6.ILayout", "Application");
    EXPECT_EQ(out.trimmed(), "(<objectpath '/Application'>,)");
    std::tie(code, out, err) = get("/Application", "org.tarnex.Vorant6.IApp", "ViewFill");
    EXPECT_NE(code, 0);

    std::tie(code, out, err) = bus->Gdbus({QStringLiteral("introspect"), QStringLiteral("--dest"),
                                           QStringLiteral("org.tarnex.Vorant6"), QStringLiteral("--object-path"),
                                           QStringLiteral("/Application")});
    EXPECT_EQ(code, 0) << err.toStdString();
    for (const QString& m : TVorAutomation::AppMembers())
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(m)))) << m.toStdString();
}

TEST_F(AutomationBusTest, BoxesOfACallAreAnsweredAndComeBackInTheReply)
{
    const std::string file = File("kept.cif");
    form->OpenFile(file, 0);
    ASSERT_NE(form->ActiveLayout(), nullptr);
    // No test sink: a box the call waited on would show here.
    SetBoxSink(nullptr);
    bool boxShown = false;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            boxShown = true;
            modal->close();
        }
    });
    guard.start(20);

    // The file changed on disk since it was read: the question whether to
    // write over it takes the safe answer, and the file stays.
    vortest::WriteFile(file, "(changed elsewhere);\nE\n");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    const QString name = QStringLiteral("<'%1'>").arg(QString::fromStdString(file));
    auto [code, out, err] = bus->CallApp(QStringLiteral("SaveAs"), {name, QStringLiteral("<'0'>")});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(err.contains(QStringLiteral("The layout could not be saved.\nThe file on disk has changed.")))
        << err.toStdString();
    EXPECT_EQ(vortest::ReadFile(file), "(changed elsewhere);\nE\n");

    // A message of a call that succeeds comes in its reply.
    form->ActiveLayout()->Incomplete = true;
    const std::string copy = (dir / "copy.cif").string();
    std::tie(code, out, err) = bus->CallApp(
        QStringLiteral("SaveAs"), {QStringLiteral("<'%1'>").arg(QString::fromStdString(copy)), QStringLiteral("<'0'>")});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(err.contains(QStringLiteral("The layout was not loaded completely."))) << err.toStdString();
    EXPECT_FALSE(std::filesystem::exists(copy));
    form->ActiveLayout()->Incomplete = false;
    // A notice of a call that succeeds comes in its reply.
    form->ActiveLayout()->GetActiveSymbol()->AddComment(0, 0, 46000, u"me", u"not in GDS-II").Record();
    const std::string gds = (dir / "notes.gds").string();
    std::tie(code, out, err) = bus->CallApp(
        QStringLiteral("SaveAs"), {QStringLiteral("<'%1'>").arg(QString::fromStdString(gds)), QStringLiteral("<'0'>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("(['"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("comment"))) << out.toStdString();
    EXPECT_TRUE(std::filesystem::exists(gds));
    std::tie(code, out, err) = bus->CallApp(QStringLiteral("ViewNumLevels"), {QStringLiteral("<7>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("(@as [],)"));
    EXPECT_EQ(form->VorantEngine()->NumLevels, 7);
    EXPECT_FALSE(boxShown);
}

TEST_F(AutomationBusTest, QtDBusClientsMaySkipOptionalArguments)
{
    QDBusConnection client = bus->Connect(QStringLiteral("vortest-client"));
    const auto call = [&](const QString& method, const QVariantList& args) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(TVorAutomation::ServiceName),
                                                              QStringLiteral("/Application"),
                                                              QString::fromLatin1(TVorAutomation::AppInterface), method);
        message.setArguments(args);
        // The editor answers on this thread: the call must not block it.
        QDBusPendingCall pending = client.asyncCall(message);
        WaitFor([&] { return pending.isFinished(); }, vortest::kEventWaitMs);
        return pending.isError() ? pending.error().message() : QString();
    };
    EXPECT_EQ(call(QStringLiteral("WindowPos"), {V(0), V(0), V(0), V(0)}), "");
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    // Flags left out: its default "0".
    EXPECT_EQ(call(QStringLiteral("SaveAs"), {V(QStringLiteral("y.gds"))}), "No layout window is open.");
    EXPECT_EQ(call(QStringLiteral("SaveAs"), {V(1)}), "No layout window is open.");
    EXPECT_FALSE(call(QStringLiteral("SaveAs"), {QStringLiteral("not a variant")}).isEmpty());
}

TEST_F(AutomationBusTest, ACallArrivingWhileTheUserIsInADialogIsTurnedAway)
{
    // The user's dialog runs its own loop: the call is made and the dialog
    // closed from there.
    QTimer::singleShot(0, form.get(), [this] { form->FindAction("FileOpen")->OnExecute(nullptr); });
    QProcess second;
    bool started = false;
    bool closed = false;
    int levels = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (!started) {
            started = true;
            second.start(QStringLiteral("gdbus"),
                         bus->WithAddress(PrivateBus::AppCall(QStringLiteral("ViewNumLevels"), {QStringLiteral("<3>")})));
            second.waitForStarted(vortest::kPeerWaitMs);
            return;
        }
        if (second.state() == QProcess::NotRunning) {
            levels = form->VorantEngine()->NumLevels;
            poll.stop();
            modal->close();
            closed = true;
        }
    });
    poll.start(20);
    ASSERT_TRUE(WaitFor([&] { return closed; }, vortest::kPeerWaitMs));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("Vorant is busy."));
    EXPECT_EQ(levels, 30);
}

TEST_F(AutomationBusTest, DialogsOfACallTakeTheirDefaultAndTheNextCallFindsTheEditorFree)
{
    const std::filesystem::path file = dir / "cell.cif";
    WriteCellLayout(file);
    form->OpenFile(file.string(), 0);
    ASSERT_NE(form->ActiveLayout(), nullptr);
    // No test sink and no hook: a box or dialog the call waited on would
    // show here, and is closed and noted.
    SetBoxSink(nullptr);
    QStringList shown;
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown << modal->metaObject()->className();
            modal->close();
        }
    });
    guard.start(20);
    bool closed = false;
    QObject::connect(form.get(), &TVorantForm::FormClosed, [&closed] { closed = true; });

    const std::string dxf = (dir / "out.dxf").string();
    const struct {
        const char* member;
        QStringList args;
        bool succeeds;
        QStringList messages;   // texts the reply carries
    } calls[] = {
        {"SelectAllVisibleObjects", {QStringLiteral("true")}, true, {}},
        {"EditProperties", {}, true, {}},   // the symbol instance's dialog
        {"EditDuplicate", {}, true, {}},
        {"EditClipSlice", {}, true, {}},
        {"FileOpen", {}, true, {}},         // nobody chose a file
        {"SaveAs", {QStringLiteral("<'%1'>").arg(QString::fromStdString(dxf)), QStringLiteral("<0>")}, true, {}},
        {"Move", {QStringLiteral("<1>"), QStringLiteral("<1>")}, true, {}},
        {"EditCopy", {}, true, {}},
        // The changed layout is saved (its DXF options take their default)
        // and the picture stays on the clipboard.
        {"FileExit", {}, true,
         {QStringLiteral("out.dxf has changed.\nDo you want to save it?"),
          QStringLiteral("Leave data on clipboard for other applications?")}},
    };
    std::string firstSave;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.member);
        QElapsedTimer took;
        took.start();
        auto [code, out, err] = bus->CallApp(QString::fromLatin1(c.member), c.args);
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_EQ(code == 0, c.succeeds) << out.toStdString() << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Timeout"))) << err.toStdString();
        for (const QString& message : c.messages)
            EXPECT_TRUE(out.contains(QString(message).replace(QLatin1Char('\n'), QLatin1String("\\n"))))
                << out.toStdString();
        if (closed)
            break;
        if (std::string(c.member) == "SaveAs")
            firstSave = vortest::ReadFile(dxf);
        std::tie(code, out, err) = bus->CallApp(QStringLiteral("ViewNumLevels"), {QStringLiteral("<9>")});
        EXPECT_EQ(code, 0) << err.toStdString();
    }
    // Written by SaveAs, and again with the move at exit.
    EXPECT_NE(firstSave.find("ENTITIES"), std::string::npos);
    const std::string lastSave = vortest::ReadFile(dxf);
    EXPECT_NE(lastSave.find("ENTITIES"), std::string::npos);
    EXPECT_NE(lastSave, firstSave);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char(' ')).toStdString();
}

// Open of a file with several tops takes the start the main-symbol question
// offers and says which; in a window a person sees, the load shows its wait
// box as the user's own does.
TEST_F(AutomationBusTest, OpenTakesTheOfferedMainSymbolAndShowsThatItReads)
{
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        form->setVisible(visible);
        const std::string file = (dir / (visible ? "seen.gds" : "unseen.gds")).string();
        vortest::WriteFile(file, ThreeTops());
        WaitBoxWatch watch;
        const auto [code, out, err] =
            bus->CallApp(QStringLiteral("Open"), {QStringLiteral("<'%1'>").arg(QString::fromStdString(file))});
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_EQ(out.trimmed().toStdString(), "(['\"Main symbol...\": \"TOP\" was taken.'],)");
        TQ5Layout* layout = form->ActiveLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->FileName, file);
        EXPECT_EQ(layout->Symbols->Name, "TOP");
        watch.shown.removeDuplicates();
        if (visible)
            EXPECT_EQ(watch.shown.join(QLatin1Char(' ')).toStdString(), "Reading file - please wait|Reading GDS-II file...");
        else
            EXPECT_TRUE(watch.shown.isEmpty()) << watch.shown.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(AutomationStart, ACallWithNoEditorRunningStartsAHiddenOne)
{
    vortest::TempDir dir;
    const auto services = dir.Path() / "dbus-1" / "services";
    std::filesystem::create_directories(services);
    {
        std::ofstream service(services / "org.tarnex.Vorant6.service");
        service << "[D-BUS Service]\nName=org.tarnex.Vorant6\nExec=" << (vortest::BinDir() / "Vorant6").string()
                << " -automation\n";
    }
    PrivateBus bus(dir.Path());
    ASSERT_FALSE(bus.address.isEmpty());
    auto [code, out, err] = bus.CallApp(QStringLiteral("ViewNumLevels"), {QStringLiteral("<4>")});
    EXPECT_EQ(code, 0) << err.toStdString();
    std::tie(code, out, err) =
        bus.Gdbus({QStringLiteral("call"), QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                   QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                   QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                   QStringLiteral("org.tarnex.Vorant6")});
    ASSERT_EQ(code, 0) << err.toStdString();
    const pid_t pid = out.mid(out.indexOf(QLatin1Char(' ')) + 1).remove(QLatin1Char(',')).remove(QLatin1Char(')')).trimmed().toInt();
    ASSERT_GT(pid, 0) << out.toStdString();
    // Nothing is open, and the editor ends when the client says so.
    std::tie(code, out, err) = bus.CallApp(QStringLiteral("SaveAs"), {QStringLiteral("<'z.gds'>"), QStringLiteral("<0>")});
    EXPECT_TRUE(err.contains(QStringLiteral("No layout window is open."))) << err.toStdString();
    std::tie(code, out, err) = bus.CallApp(QStringLiteral("FileExit"), {});
    EXPECT_EQ(code, 0) << err.toStdString();
    const bool ended = WaitFor([pid] { return ::kill(pid, 0) != 0; }, vortest::kPeerWaitMs);
    EXPECT_TRUE(ended);
    if (!ended)
        ::kill(pid, SIGKILL);
}

} // namespace
