// The file dialogs of the File commands offer only types that work, run
// through the commands' actions; the first frame of an opened layout shows
// all of it; the status line after start-up.
#include "AppTestSupport.h"
#include "../components/BoxTestSupport.h"
#include "app/Q6MainForm.h"
#include "app/UnitLayoutWindow.h"

#include "common/TestSupport.h"
#include "components/KtDialogEntries.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "core/document/DlgSelectSymbol.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpRect.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// One run of a command's file dialog: the types it listed (as the dialog
// shows them) and whether it ran at all.
struct DialogRun {
    bool shown = false;
    std::vector<std::string> types;
};

// Each answer waits only for its own run: a later Answer ends an earlier
// wait.
int g_answer = 0;

void AnswerWhenShown(TKtFileDialog* dialog, DialogRun* run, int index, const std::string& name, int answer,
                     const testing::TestInfo* test);

// Answers the next run of `dialog`: records its types, then selects the
// type at `index` (0-based) and the file `name` (typed into the name field
// as a user would: a bare name takes the type's extension when saving), or
// cancels when `name` is empty.
void Answer(TKtFileDialog* dialog, DialogRun* run, int index, const std::string& name)
{
    *run = DialogRun();
    AnswerWhenShown(dialog, run, index, name, ++g_answer, testing::UnitTest::GetInstance()->current_test_info());
}

// The wait lasts until the dialog comes, however long the command takes
// before it, and ends with its test.
void AnswerWhenShown(TKtFileDialog* dialog, DialogRun* run, int index, const std::string& name, int answer,
                     const testing::TestInfo* test)
{
    QTimer::singleShot(10, [=] {
        if (answer != g_answer || testing::UnitTest::GetInstance()->current_test_info() != test)
            return;
        QFileDialog* open = dialog->RunningDialog();
        if (!open) {
            // Another dialog of the command may come first.
            AnswerWhenShown(dialog, run, index, name, answer, test);
            return;
        }
        run->shown = true;
        for (const QString& type : open->nameFilters())
            run->types.push_back(type.toStdString());
        if (name.empty()) {
            open->reject();
            return;
        }
        if (index >= 0 && index < open->nameFilters().size()) {
            // As a user's choice in the list of types, which the dialog
            // reports (a programmed choice it does not).
            open->selectNameFilter(open->nameFilters().at(index));
            if (auto* list = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                emit list->textActivated(list->currentText());
        }
        // Typed into the name field: the dialog takes a chosen file from
        // there, and leaves the field alone while it has the focus.
        if (auto* edit = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(QString::fromStdString(name));
        else
            open->selectFile(QString::fromStdString(name));
        static_cast<QDialog*>(open)->accept();
        // A name the dialog refused fails the test instead of hanging it.
        QTimer::singleShot(30000, open, [open] {
            ADD_FAILURE() << "the file dialog did not take the name";
            open->reject();
        });
    });
}

// The extension of a listed type ("CIF files (*.cif) (*.cif)" gives "cif"):
// that of its first pattern.
std::string ExtensionOf(const std::string& type)
{
    const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    const auto match = pattern.match(QString::fromStdString(type));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

bool IsAllFilesEntry(const std::string& type)
{
    return type.rfind("All ", 0) == 0;
}

// The boxes shown, without the answers of the layer choice (which has no
// text).
std::vector<std::string> Boxes(const RecordingSink& sink)
{
    std::vector<std::string> texts;
    for (const std::string& t : sink.texts)
        if (!t.empty())
            texts.push_back(t);
    return texts;
}

// Answers every dialog entry like OK, as a user who confirms the options.
class DialogsConfirmed {
public:
    DialogsConfirmed() { old_ = SetDialogHook([](const char*, void*) { return true; }); }
    ~DialogsConfirmed() { SetDialogHook(old_); }

private:
    TKtDialogHook old_;
};

class FileTypes : public MainWindowTest {
protected:
    // A new layout window holding one rectangle on its first layer.
    TLayoutWindow* NewLayout()
    {
        form->FileNewExecute();
        TLayoutWindow* w = form->ActiveLayoutWindow();
        if (!w)
            return nullptr;
        w->TheLayout()->AddFirstLayer();
        alignas(8) uint64_t words[16] = {};
        auto* r = new (words) TDpRect();
        r->Assign(0, 0, 2000, 1000, w->TheLayout()->Layers->Id);
        vortest::Stored(w->TheLayout()->Symbols->AddObject(vorrec::Build([r = r] { return r; })).Record());
        w->TheLayout()->UpdateBounds();
        w->TheLayout()->SelectLayer(0);
        return w;
    }

    // Runs the command while its dialog is answered; the types it offered.
    DialogRun Run(const char* action, TKtFileDialog* dialog, int index, const std::string& name)
    {
        DialogRun run;
        Answer(dialog, &run, index, name);
        form->UpdateActions();
        form->FindAction(action)->trigger();
        return run;
    }
};

// Whatever a file dialog offers works: each type of Open opens a file of it,
// each type of Save as writes the layout so that it reads back, each type of
// Export layer and Create graphics file writes a file, each type of Open
// library opens a library; no box appears on the way.
TEST_F(FileTypes, EveryOfferedTypeOpensOrWritesThroughItsCommand)
{
    Start();
    // The DXF options are asked on every read and write of its files.
    DialogsConfirmed confirmed;
    TLayoutWindow* source = NewLayout();
    ASSERT_NE(source, nullptr);

    // Save as: the n-th type is file type n, and the file reads back.
    const DialogRun listed = Run("FileSaveAs", form->VorFileSaveDlg, 0, "");
    ASSERT_TRUE(listed.shown);
    ASSERT_FALSE(listed.types.empty());
    std::vector<std::string> saved;
    for (size_t i = 0; i < listed.types.size(); ++i) {
        SCOPED_TRACE(listed.types[i]);
        const std::string ext = ExtensionOf(listed.types[i]);
        ASSERT_FALSE(ext.empty());
        // A bare name: the chosen type gives the extension.
        const auto name = dir / ("saved" + std::to_string(i));
        const DialogRun run = Run("FileSaveAs", form->VorFileSaveDlg, static_cast<int>(i), name.string());
        ASSERT_TRUE(run.shown);
        const std::string file = name.string() + "." + ext;
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(source->TheLayout()->FileName, file);
        EXPECT_EQ(source->TheLayout()->FileType, static_cast<int>(i) + 1);
        EXPECT_EQ(TQ5Layout::GetLayoutFileType(file), static_cast<int>(i) + 1);
        saved.push_back(file);
        TQ5Layout back;
        ASSERT_TRUE(back.LoadFile(file, 0));
        TQ5Symbol* main = back.GetActiveSymbol();
        ASSERT_NE(main, nullptr);
        main->UpdateSymbolBounds();
        EXPECT_DOUBLE_EQ(main->Xmax - main->Xmin, 2000);
        EXPECT_DOUBLE_EQ(main->Ymax - main->Ymin, 1000);
    }

    // Export layer, with the options dialogs answered. The rectangle is
    // selected: STL exports the selection only unless told otherwise.
    {
        TQ5Symbol* main = source->TheLayout()->Symbols;
        main->GetObjectList()->Select();
        main->EvaluateSelection();
        const DialogRun types = Run("FileExportLayer", form->VorFileSaveDlg, 0, "");
        ASSERT_TRUE(types.shown);
        ASSERT_FALSE(types.types.empty());
        for (size_t i = 0; i < types.types.size(); ++i) {
            SCOPED_TRACE(types.types[i]);
            const auto name = dir / ("layer" + std::to_string(i));
            const DialogRun run = Run("FileExportLayer", form->VorFileSaveDlg, static_cast<int>(i), name.string());
            ASSERT_TRUE(run.shown);
            const std::string file = name.string() + "." + ExtensionOf(types.types[i]);
            EXPECT_GT(std::filesystem::file_size(file), 0u);
            // A drill file holds holes only: it names the rectangle it left out.
            if (ExtensionOf(types.types[i]) == "tap") {
                ASSERT_FALSE(sink.texts.empty());
                EXPECT_EQ(sink.texts.back(),
                          "The layer contains shapes other than circles and rings. These objects have been ignored.");
                sink.texts.pop_back();
                sink.types.pop_back();
            }
            // Types that Open reads but Save as does not write are opened from these.
            saved.push_back(file);
        }
    }

    // Create graphics file: every picture type is written.
    ASSERT_TRUE(WaitFor([&] { return !source->View()->Renderer->Frame().isNull(); }));
    const DialogRun pictures = Run("FileGraphicsFile", form->SaveGraphicsDialog, 0, "");
    ASSERT_TRUE(pictures.shown);
    ASSERT_FALSE(pictures.types.empty());
    for (size_t i = 0; i < pictures.types.size(); ++i) {
        SCOPED_TRACE(pictures.types[i]);
        const auto name = dir / ("picture" + std::to_string(i));
        ASSERT_TRUE(Run("FileGraphicsFile", form->SaveGraphicsDialog, static_cast<int>(i), name.string()).shown);
        EXPECT_GT(std::filesystem::file_size(name.string() + "." + ExtensionOf(pictures.types[i])), 0u);
    }

    // EMK is only read: a flash list of its own.
    saved.push_back((dir / "flashes.emk").string());
    vortest::WriteFile(saved.back(), "W1000V500X0Y0S\nZ\n");

    // Open: a file of each type opens in a window of its own.
    const DialogRun openTypes = Run("FileOpen", form->VorFileOpenDlg, 0, "");
    ASSERT_TRUE(openTypes.shown);
    ASSERT_FALSE(openTypes.types.empty());
    for (size_t i = 0; i < openTypes.types.size(); ++i) {
        SCOPED_TRACE(openTypes.types[i]);
        if (IsAllFilesEntry(openTypes.types[i]))
            continue;
        const std::string ext = ExtensionOf(openTypes.types[i]);
        const auto found = std::find_if(saved.begin(), saved.end(), [&](const std::string& f) {
            return f.size() > ext.size() && f.substr(f.size() - ext.size()) == ext;
        });
        ASSERT_NE(found, saved.end()) << "no file of this type to open";
        const auto copy = dir / ("open" + std::to_string(i) + "." + ext);
        std::filesystem::copy_file(*found, copy);
        ASSERT_TRUE(Run("FileOpen", form->VorFileOpenDlg, static_cast<int>(i), copy.string()).shown);
        ASSERT_NE(form->ActiveLayoutWindow(), nullptr);
        EXPECT_EQ(form->ActiveLayoutWindow()->Caption(), copy.string());
    }

    // Open library: a file of each type becomes a library.
    const DialogRun libraryTypes = Run("FileOpenLibrary", form->VorFileOpenDlg, 0, "");
    ASSERT_TRUE(libraryTypes.shown);
    int libraries = 0;
    for (size_t i = 0; i < libraryTypes.types.size(); ++i) {
        SCOPED_TRACE(libraryTypes.types[i]);
        if (IsAllFilesEntry(libraryTypes.types[i]))
            continue;
        const std::string ext = ExtensionOf(libraryTypes.types[i]);
        const auto found = std::find_if(saved.begin(), saved.end(), [&](const std::string& f) {
            return f.size() > ext.size() && f.substr(f.size() - ext.size()) == ext;
        });
        ASSERT_NE(found, saved.end()) << "no file of this type to open";
        const auto copy = dir / ("library" + std::to_string(i) + "." + ext);
        std::filesystem::copy_file(*found, copy);
        ASSERT_TRUE(Run("FileOpenLibrary", form->VorFileOpenDlg, static_cast<int>(i), copy.string()).shown);
        EXPECT_EQ(form->VorantEngine()->LibraryManager->GetNumLibs(), ++libraries);
    }

    EXPECT_EQ(Boxes(sink), std::vector<std::string>{});
}

// What each dialog lists today; a reader or writer added to the layout
// document adds its type here.
TEST_F(FileTypes, DialogsListTheTypesThatWorkToday)
{
    Start();
    ASSERT_NE(NewLayout(), nullptr);
    EXPECT_EQ(Run("FileOpen", form->VorFileOpenDlg, 0, "").types,
              (std::vector<std::string>{"CIF files (*.cif) (*.cif)", "Oasis files (*.oas) (*.oas)",
                                        "GDS-II files (*.gds) (*.gds)", "DXF files (*.dxf) (*.dxf)",
                                        "EMK files (*.emk) (*.emk)", "Gerber RS-274X files (*.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs) (*.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs)",
                                        "Drill files (*.tap *.drl *.xln *.exc *.ncd *.cnc) (*.tap *.drl *.xln *.exc *.ncd *.cnc)",
                                        "All layout files (*.cif *.oas *.gds *.dxf *.emk *.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs *.tap "
                                        "*.drl *.xln *.exc *.ncd *.cnc)"}));
    const std::vector<std::string> layouts{"CIF files (*.cif) (*.cif)", "Oasis files (*.oas) (*.oas)",
                                           "GDS-II files (*.gds) (*.gds)", "DXF files (*.dxf) (*.dxf)"};
    EXPECT_EQ(Run("FileSaveAs", form->VorFileSaveDlg, 0, "").types, layouts);
    vortest::OnModal([](TDlgSelectSymbol* choice) {
        choice->OkButtonClick();
    });
    EXPECT_EQ(Run("FileExportSymbol", form->VorFileSaveDlg, 0, "").types, layouts);
    std::vector<std::string> withPostScript = layouts;
    withPostScript.push_back("Postscript files (*.ps) (*.ps)");
    withPostScript.push_back("Encapsulated postscript files (*.eps) (*.eps)");
    withPostScript.push_back("Gerber RS-274X files (*.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs) (*.gbr *.gbx *.ger *.gtl *.gbl *.gto *.gbo *.gts *.gbs)");
    withPostScript.push_back("Drill files (*.tap *.drl *.xln *.exc *.ncd *.cnc) (*.tap *.drl *.xln *.exc *.ncd *.cnc)");
    withPostScript.push_back("Bitmap files (*.bmp) (*.bmp)");
    withPostScript.push_back("STL files (*.stl) (*.stl)");
    EXPECT_EQ(Run("FileExportLayer", form->VorFileSaveDlg, 0, "").types, withPostScript);
    EXPECT_EQ(Run("FileGraphicsFile", form->SaveGraphicsDialog, 0, "").types,
              (std::vector<std::string>{"Scalable vector graphics (*.svg) (*.svg)", "Postscript file (*.ps) (*.ps)",
                                        "Bitmap file (*.bmp) (*.bmp)"}));
    EXPECT_EQ(Run("FileOpenLibrary", form->VorFileOpenDlg, 0, "").types,
              (std::vector<std::string>{"CIF files (*.cif) (*.cif)", "GDS-II files (*.gds) (*.gds)",
                                        "DXF files (*.dxf) (*.dxf)", "All library files (*.cif *.gds *.dxf)"}));
    EXPECT_EQ(Boxes(sink), std::vector<std::string>{});
}

// Cancel in the PostScript options writes nothing and is no error; OK
// writes the file.
TEST_F(FileTypes, PostScriptExportAsksItsOptions)
{
    Start();
    TLayoutWindow* w = NewLayout();
    ASSERT_NE(w, nullptr);
    const int layer = w->TheLayout()->Layers->Id;
    const std::string target = (dir / "layer.ps").string();
    TKtDialogHook old = SetDialogHook([](const char*, void*) { return false; });
    form->ExportLayerByIndex(layer, target, 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    SetDialogHook([](const char*, void*) { return true; });
    form->ExportLayerByIndex(layer, target, 0);
    SetDialogHook(old);
    const std::string written = vortest::ReadFile(target);
    EXPECT_EQ(written.rfind("%!", 0), 0u);
    EXPECT_NE(written.find("fill"), std::string::npos) << "the rectangle";
    EXPECT_EQ(Boxes(sink), std::vector<std::string>{});
}

// The start-up leaves nothing in the status line.
TEST_F(FileTypes, StatusLineIsEmptyAfterStartUp)
{
    Start();
    QTest::qWait(50);
    EXPECT_EQ(form->DockPanelBottom->Message(), "");
}

// Waits until the view has drawn a frame at its present size.
void WaitForFrame(TQ6PaintBox* view)
{
    ASSERT_TRUE(WaitFor([&] {
        return view->isVisible() && !view->Renderer->Frame().isNull() && view->PixelWidth == view->width() &&
               view->PixelHeight == view->height() && !view->FullRepaintRunning;
    }));
    QTest::qWait(30);
}

// The whole symbol, edges included, lies on the pixels of the view below
// and right of the rulers, and fills them in one direction nearly.
void ExpectWholeSymbolShown(TQ6PaintBox* view, TQ5Symbol* s)
{
    const int band = view->RulerBand();
    const int left = view->XtoDP(s->Xmin), right = view->XtoDP(s->Xmax);
    const int top = view->YtoDP(s->Ymax), bottom = view->YtoDP(s->Ymin);
    EXPECT_GE(left, band);
    EXPECT_LE(right, view->PixelWidth - 1);
    EXPECT_GE(top, band);
    EXPECT_LE(bottom, view->PixelHeight - 1);
    const double fillX = double(right - left) / (view->PixelWidth - band);
    const double fillY = double(bottom - top) / (view->PixelHeight - band);
    EXPECT_GT(std::max(fillX, fillY), 0.9);
}

// A layout opened into a main window shows all of it once the window has
// its final size, also when that size comes after the first frame and has
// another shape; after the user zoomed, a new size keeps the user's window.
TEST_F(FileTypes, OpenedLayoutFitsTheViewsFinalSize)
{
    const auto path = dir / "tall.cif";
    WriteLayout(path, -30000, 10000, 50000, 240000);
    Start();
    form->resize(900, 900);
    form->OpenFile(path.string(), 0);
    TLayoutWindow* w = form->ActiveLayoutWindow();
    ASSERT_NE(w, nullptr);
    TQ6PaintBox* view = w->View();
    TQ5Symbol* s = w->TheLayout()->GetActiveSymbol();
    ASSERT_NE(s, nullptr);
    WaitForFrame(view);
    ExpectWholeSymbolShown(view, s);

    // The frame gets its final, wide and low size.
    form->resize(1500, 500);
    WaitForFrame(view);
    ASSERT_GT(view->width(), 2 * view->height());
    ExpectWholeSymbolShown(view, s);

    // Once the user zoomed, a new size keeps the user's choice.
    view->ZoomIn();
    WaitForFrame(view);
    const double width = view->Xmax - view->Xmin;
    form->resize(1200, 500);
    WaitForFrame(view);
    EXPECT_LT(view->Xmax - view->Xmin, width);
}

} // namespace
