// The main window's actions, menus and toolbars, and the File commands.
#include "app/Q6MainForm.h"

#include "components/KtDialogEntries.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"
#include "app/VorFileTypes.h"
#include "components/KtButton.h"
#include "components/KtDialogs.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"

#include <QFileInfo>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Returns the text before the last slash, so "/data/chip.gds" gives "/data". A bare name such as
// "chip.gds" has no folder part and gives an empty string, which the save commands then hand to
// the dialog as its InitialDir.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The counterpart of FolderOf: "/data/chip.gds" gives "chip.gds", and a path without a slash comes
// back whole. A path that ends in a slash gives an empty string, which ShowRecentFileItem has to
// allow for.
std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True only for an existing regular file: an empty path and a folder both count as missing.
// SaveLayout relies on this to choose between writing straight away and asking for a name.
bool FileExists(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    return !path.empty() && info.exists() && info.isFile();
}

// The four save options from the bits of the automation forms.
void SetSaveOptions(TKtFileDialog* dialog, int bits, bool layerMap)
{
    // Each bit is one option: bits = 5 is 1 + 4, which turns on NoVorantExtensions and
    // RemoveEmptySymbols and turns the other two off. Every option is assigned on each call,
    // because the save commands share one dialog object and would otherwise inherit the choices of
    // the save before.
    dialog->NoVorantExtensions = (bits & 1) != 0;
    dialog->Flatten = (bits & 2) != 0;
    dialog->RemoveEmptySymbols = (bits & 4) != 0;
    dialog->RemoveUnusedSymbols = (bits & 8) != 0;
    dialog->CreateLayermap = layerMap;
}

} // namespace

// ---------------------------------------------------------------- actions

void TVorantForm::CreateActions()
{
    // Registers an action in actions_ and hands it back for its shortcut, icon and handlers. The
    // name is the key by which CreateMenus and CreateToolBars ask for the action later, so a name
    // changed here must be changed there too.
    auto add = [this](const std::string& name, const std::string& caption, const std::string& hint, int help) {
        return actions_.Add(new TVorAction(this, name, "File", caption, hint, help));
    };
    // The common OnUpdate of the commands that work on the active layout: they are enabled exactly
    // while there is one. The handlers still test for a layout themselves, since the enabled state
    // is only as fresh as the last update.
    auto needsLayout = [this](TVorAction* a) { a->setEnabled(ActiveLayout() != nullptr); };
    QStyle* s = style();

    TVorAction* a = add("FileNew", "&New", "New|Create a new layout", 2000);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    a->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    a->OnExecute = [this](TVorAction*) { FileNewExecute(); };

    a = add("FileOpen", "&Open...", "Open...|Open a layout file", 2010);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    a->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    a->OnExecute = [this](TVorAction*) { FileOpenExecute(); };

    a = add("FileOpenLibrary", "Open library...", "Open library...|Open a layout file for use as symbol library", 2020);
    a->OnExecute = [this](TVorAction*) { FileOpenLibraryExecute(); };

    a = add("FileCloseLib", "&Close library", "Close library|Close the active library file", 250);
    a->OnExecute = [this](TVorAction*) { FileCloseLibExecute(); };
    a->OnUpdate = [this](TVorAction* a) {
        a->setEnabled(engine_->LibraryManager && engine_->LibraryManager->GetNumLibs() > 0);
    };

    a = add("FileSave", "Save", "Save|Save the active layout file", 2030);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    a->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    a->OnExecute = [this](TVorAction*) { FileSaveExecute(); };
    // Saving needs more than an open layout: the command stays grey until the layout reports a
    // change. Save as has no such condition, so an unchanged layout can still be written under
    // another name.
    a->OnUpdate = [this](TVorAction* a) {
        TQ5Layout* layout = ActiveLayout();
        a->setEnabled(layout && layout->GetHasChanged());
    };

    a = add("FileSaveAs", "Save as...", "Save as...|Save active layout file with different name", 2040);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    a->OnExecute = [this](TVorAction*) { FileSaveAsExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileExportLayer", "Export layer...", "Export layer...|Export a single layer to file", 2050);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    a->OnExecute = [this](TVorAction*) { FileExportLayerExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileImportSymbol", "Import symbol...", "Import symbol|Import as symbol definition from a file", 0);
    a->OnExecute = [this](TVorAction*) { FileImportSymbolExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileExportSymbol", "Export symbol...", "Export symbol|Export a specific symbol to file", 0);
    a->OnExecute = [this](TVorAction*) { FileExportSymbolExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileInsertBitmap", "Insert bitmap image...", "Insert bitmap image...|Inserts a bitmap image into the active symbol",
            2055);
    a->OnExecute = [this](TVorAction*) { FileInsertBitmapExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileReadLayerMap", "Read layer map...", "Read layer map...|Read a layermap file", 2060);
    a->OnExecute = [this](TVorAction*) { FileReadLayerMapExecute(); };

    a = add("FileSaveLayerMap", "Save layer map...", "Save layer map|Save the current layer settings in a layer map file",
            2070);
    a->OnExecute = [this](TVorAction*) { FileSaveLayerMapExecute(); };

    a = add("FileGraphicsFile", "Create graphics file...",
            "Create graphics file...|Create a metafile, bitmap or postscript file from the active window", 2080);
    a->OnExecute = [this](TVorAction*) { FileGraphicsFileExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FilePrint", "Print...", "Print...|Print the contents of the active window", 2090);
    a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // Qt's standard icons include no printer, so the icon comes from the desktop theme, and the
    // second argument stands in when the theme lacks it.
    a->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), s->standardIcon(QStyle::SP_FileDialogDetailedView)));
    a->OnExecute = [this](TVorAction*) { FilePrintExecute(); };
    a->OnUpdate = needsLayout;

    a = add("FileExit", "Exit", "Exit|Exit Vorant", 2100);
    a->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Goes through QWidget::close, so the window receives its close event and can still decline to
    // close.
    a->OnExecute = [this](TVorAction*) { close(); };

    // One action is made for each possible entry, and ShowRecentFileItem later shows or hides it.
    // The number n is captured by value because the handlers run long after the loop has ended.
    // RecentFiles keeps the newest name last, so entry 1 of a list of three opens index 2. The
    // size test keeps the index from going below zero when the list is shorter than n.
    for (int n = 1; n <= kMaxRecentFiles; ++n) {
        a = add("FileMRU" + std::to_string(n), "MRU" + std::to_string(n), "", 10);
        a->OnExecute = [this, n](TVorAction*) {
            const auto& recent = engine_->RecentFiles;
            if (static_cast<int>(recent.size()) >= n)
                OpenFile(recent[recent.size() - n], 0);
        };
        a->OnUpdate = [this, n](TVorAction* a) { ShowRecentFileItem(a, n); };
    }
    CreateEditActions();
    CreateViewActions();
    CreateLayoutActions();
    CreateModeActions();
}

// Needs CreateActions to have run, since the entries are looked up by name. It must itself run
// before CreateToolBars, which reuses the MRUMenu built here.
void TVorantForm::CreateMenus()
{
    FileMenu = new QMenu(this);
    auto item = [this](const char* name) { FileMenu->addAction(FindAction(name)); };
    item("FileNew");
    item("FileOpen");
    MRUMenu = new QMenu(QStringLiteral("Open recent"), this);
    for (int n = 1; n <= kMaxRecentFiles; ++n)
        MRUMenu->addAction(FindAction("FileMRU" + std::to_string(n)));
    FileMenu->addMenu(MRUMenu);
    item("FileOpenLibrary");
    FileMenu->addSeparator();
    item("FileSave");
    item("FileSaveAs");
    item("FileExportLayer");
    FileMenu->addSeparator();
    item("FileImportSymbol");
    item("FileExportSymbol");
    FileMenu->addSeparator();
    item("FileInsertBitmap");
    FileMenu->addSeparator();
    item("FileReadLayerMap");
    item("FileSaveLayerMap");
    FileMenu->addSeparator();
    item("FileGraphicsFile");
    item("FilePrint");
    FileMenu->addSeparator();
    item("FileExit");
    // Enabled states and recent file titles are brought up to date just before a menu appears.
    // MRUMenu needs its own connection because it also hangs on the toolbar's open button, where
    // it can drop down without FileMenu being shown first.
    connect(FileMenu, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);
    connect(MRUMenu, &QMenu::aboutToShow, this, &TVorantForm::UpdateActions);

    menuBar_->AddMenu("File", FileMenu);
    // These menus start empty and get object names such as "EditMenu" and "ViewMenu". They have to
    // be in the menu bar before the two Fill calls below add the commands.
    for (const char* title : {"Edit", "Layout", "Arrange", "View", "Window", "Help"}) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QString::fromLatin1(title) + QStringLiteral("Menu"));
        menuBar_->AddMenu(title, menu);
    }
    FillEditMenus();
    FillViewMenus();
}

void TVorantForm::CreateToolBars()
{
    TKtButtonPanel* file = DockPanelTop->AddToolBar("File")->Panel();
    file->AddButton(ktNormalButton, FindAction("FileNew"));
    // Shares the menu object of the File menu rather than building a second list, so both places
    // show the same recent files.
    file->AddButton(ktDropDown, FindAction("FileOpen"), MRUMenu);
    file->AddButton(ktNormalButton, FindAction("FileSave"));
    file->AddButton(ktNormalButton, FindAction("FilePrint"));
    // The other toolbars take the commands of their menus; until they have
    // any they stay hidden.
    for (const char* name : {"Edit", "Layout", "Arrange", "View"})
        DockPanelTop->AddToolBar(name)->SetVisible(false);
    DockPanelLeft->AddToolBar("Mode")->SetVisible(false);
    FillEditToolBars();
    FillViewToolBars();
}

void TVorantForm::UpdateActions()
{
    actions_.UpdateAll();
}

// Sets the title and visibility of recent file entry n, counted from the newest. With three files,
// n = 1 gives k = 2, the last element, and n = 3 gives k = 0, the oldest. For n = 4, k is -1 and
// the entry is hidden, so the menu is only as long as the list.
void TVorantForm::ShowRecentFileItem(TVorAction* action, int n)
{
    const auto& recent = engine_->RecentFiles;
    const int k = static_cast<int>(recent.size()) - n;
    if (k < 0) {
        action->setVisible(false);
        return;
    }
    const std::string title = NameOf(recent[k]);
    if (title.empty()) {
        action->setVisible(false);
        return;
    }
    // "&&" keeps an ampersand of the name from becoming an accelerator.
    action->setText(QString::number(n) + QLatin1Char(' ') + QString::fromStdString(title).replace(
                                                                QLatin1Char('&'), QStringLiteral("&&")));
    // Needed although entries start out visible: an earlier update may have hidden this one while
    // the list was still shorter.
    action->setVisible(true);
}

// Appends the name as the newest entry and drops the oldest, at the front, once the list exceeds
// kMaxRecentFiles. A name already listed leaves the list untouched, so it keeps its position.
// Names are compared as plain text, so two spellings of one path are two entries.
void TVorantForm::AddRecentFile(const std::string& name)
{
    auto& recent = engine_->RecentFiles;
    if (std::find(recent.begin(), recent.end(), name) != recent.end())
        return;
    recent.push_back(name);
    if (recent.size() > static_cast<size_t>(kMaxRecentFiles))
        recent.erase(recent.begin());
}

// ---------------------------------------------------------------- saving

bool TVorantForm::SaveLayout(TQ5Layout* layout)
{
    if (!layout)
        return false;
    // Covers both a layout that has never been saved and one whose file has since been deleted or
    // moved: in either case the user is asked for a name.
    if (!FileExists(layout->FileName))
        return SaveAsFor(layout, WindowOf(layout));
    TKtFileDialog* d = VorFileSaveDlg;
    // The dialog is not shown on this path. It only carries the file name, type and options to
    // SaveFile, which is why FileName takes the full path here, while SaveAsFor splits it into
    // folder and name.
    d->FileName = layout->FileName;
    d->Filter = VorFileTypes::SaveLayoutFilter();
    d->FilterIndex = layout->FileType;
    SetSaveOptions(d, 0, true);
    if (!layout->SaveFile(d))
        return false;
    ShowCompleteness(WindowOf(layout));
    return true;
}

// Asks for a name, writes the layout and returns true only if the file was written. Cancelling, a
// refused target and a failed write all give false, so a caller can tell that the changes are
// still unsaved.
bool TVorantForm::SaveAsFor(TQ5Layout* layout, TLayoutWindow* window)
{
    if (!layout)
        return false;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(layout->FileName);
    d->FileName = NameOf(layout->FileName);
    d->Filter = VorFileTypes::SaveLayoutFilter();
    d->FilterIndex = VorFileTypes::SaveFilterIndex(layout->FileType);
    SetSaveOptions(d, 0, true);
    // A negative result means the dialog was cancelled, and the name is examined only after it was
    // accepted. The layout is passed as its own exception, so it may be saved over the file it
    // came from but not over one open in another window.
    if (d->Execute() < 0 || RefuseLayoutFile(d->FileName, kSaveAsRefusal, layout))
        return false;
    if (!layout->SaveFile(d))
        return false;
    ShowCompleteness(window);
    // The name is read from the layout after the save, not from the dialog, and only a successful
    // save reaches the recent files.
    AddRecentFile(layout->FileName);
    return true;
}

bool TVorantForm::FileSaveExecute()
{
    TQ5Layout* layout = ActiveLayout();
    return layout && SaveLayout(layout);
}

void TVorantForm::FileSaveAsExecute()
{
    TLayoutWindow* window = ActiveLayoutWindow();
    if (!window || !window->View()->Layout)
        return;
    SaveAsFor(window->View()->Layout, window);
}

// Saves the active layout under a given name without showing the dialog, with the options taken
// from bits as SetSaveOptions reads them. The target is checked first, so a refused name leaves
// the shared dialog untouched.
bool TVorantForm::SaveLayoutAs(const std::string& fileName, int bits)
{
    TLayoutWindow* window = ActiveLayoutWindow();
    if (!window || !window->View()->Layout)
        return false;
    TQ5Layout* layout = window->View()->Layout;
    if (RefuseLayoutFile(fileName, kSaveAsRefusal, layout))
        return false;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(fileName);
    d->FileName = fileName;
    d->FilterIndex = TQ5Layout::GetLayoutFileType(fileName);
    SetSaveOptions(d, bits, true);
    // A program asked for this save: nobody is there to answer a question.
    d->Unattended = true;
    const bool saved = layout->SaveFile(d);
    // Must be reset before the result is examined: the dialog is shared, and leaving early on
    // failure would make later saves by the user run as unattended ones.
    d->Unattended = false;
    if (!saved)
        return false;
    ShowCompleteness(window);
    AddRecentFile(layout->FileName);
    return true;
}

// ---------------------------------------------------------------- layers

void TVorantForm::FileExportLayerExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    // The layer is chosen before the file name, and a negative id means no choice was made. Zero
    // is accepted as a layer id.
    const int layerId = layout->SelectLayerDialog(u"Select layer...");
    if (layerId < 0)
        return;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(layout->FileName);
    d->FileName = NameOf(layout->FileName);
    d->Filter = VorFileTypes::ExportLayerFilter();
    d->FilterIndex = VorFileTypes::ExportFilterIndex(layout->FileType);
    SetSaveOptions(d, 0, false);
    if (d->Execute() < 0 || RefuseLayoutFile(d->FileName))
        return;
    layout->ExportLayer(d, layerId);
}

// Returns true, after showing the refusal text with the path, when fileName is a file that a
// layout window has open; the caller must then not write. The layout given as own is left out of
// the comparison. False means no open layout was found to use that file, not that the file can be
// written.
bool TVorantForm::RefuseLayoutFile(const std::string& fileName, const char* refusal, const TQ5Layout* own)
{
    // The same file under any name: links and relative paths reach the same
    // inode.
    const std::filesystem::path target(fileName);
    // The overloads that take an error code report failure by returning false instead of throwing.
    // A target that does not exist yet cannot be anybody's open file, and a window whose file has
    // vanished from disk simply does not match.
    std::error_code error;
    if (!std::filesystem::exists(target, error))
        return false;
    for (TLayoutWindow* w : LayoutWindows()) {
        const TQ5Layout* layout = w->TheLayout();
        // Layouts without a file name have never been tied to a file, so there is no path to
        // compare.
        if (!layout || layout == own || layout->FileName.empty())
            continue;
        if (std::filesystem::equivalent(target, std::filesystem::path(layout->FileName), error)) {
            ShowQ6Error(std::string(refusal) + "\n\"" + layout->FileName + "\"");
            return true;
        }
    }
    return false;
}

// The common last step of the exports by name and by index. It shows no dialog: the shared save
// dialog merely carries the name and the options, with CreateLayermap off.
bool TVorantForm::ExportLayerWith(TQ5Layout* layout, int layerId, const std::string& fileName, int bits)
{
    if (RefuseLayoutFile(fileName))
        return false;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(fileName);
    d->FileName = fileName;
    SetSaveOptions(d, bits, false);
    return layout->ExportLayer(d, layerId);
}

bool TVorantForm::ExportLayerByName(const std::string& layerName, const std::string& fileName, int bits)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return false;
    // The first layer whose long or short name matches exactly, including case, is exported. When
    // two layers share a name, the later one in the list can't be reached this way, only by its
    // index.
    for (TQ5Layer* l = layout->Layers; l; l = l->Next)
        if (l->LongName == layerName || l->ShortName == layerName)
            return ExportLayerWith(layout, l->Id, fileName, bits);
    ShowQ6Error("ExportLayer: Invalid layer name!");
    return false;
}

bool TVorantForm::ExportLayerByIndex(int layerIndex, const std::string& fileName, int bits)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return false;
    if (TQ5Layer* l = layout->GetLayer(layerIndex))
        return ExportLayerWith(layout, l->Id, fileName, bits);
    ShowQ6Error("ExportLayer: Invalid layer index!");
    return false;
}

// Both ExportLayerBitmap variants end here once the layer is known to exist. The save options are
// all cleared, so nothing from an earlier save carries over, and the area, pixel size and
// inversion go to the layout unchanged.
void TVorantForm::ExportLayerBitmapWith(TQ5Layout* layout, int layerId, const std::string& fileName, double xmin,
                                        double ymin, double xmax, double ymax, double pixelSize, bool invert)
{
    if (RefuseLayoutFile(fileName))
        return;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(fileName);
    d->FileName = fileName;
    SetSaveOptions(d, 0, false);
    layout->ExportLayerAsBmp(d, layerId, xmin, ymin, xmax, ymax, pixelSize, invert);
}

void TVorantForm::ExportLayerBitmap(const std::string& layerName, const std::string& fileName, double xmin,
                                    double ymin, double xmax, double ymax, double pixelSize, bool invert)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    for (TQ5Layer* l = layout->Layers; l; l = l->Next) {
        if (l->LongName == layerName || l->ShortName == layerName) {
            ExportLayerBitmapWith(layout, l->Id, fileName, xmin, ymin, xmax, ymax, pixelSize, invert);
            return;
        }
    }
    ShowQ6Error("ExportLayer: Invalid layer name!");
}

void TVorantForm::ExportLayerBitmap(int layerId, const std::string& fileName, double xmin, double ymin, double xmax,
                                    double ymax, double pixelSize, bool invert)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    // The lookup serves only as a check that the layer exists; the id itself is what gets passed
    // on.
    if (!layout->GetLayer(layerId)) {
        ShowQ6Error("ExportLayer: Invalid layer index!");
        return;
    }
    ExportLayerBitmapWith(layout, layerId, fileName, xmin, ymin, xmax, ymax, pixelSize, invert);
}

void TVorantForm::FileReadLayerMapExecute()
{
    // Uses TargetLayout rather than ActiveLayout, as the command is also available without a
    // layout window. The result is used unchecked, so TargetLayout has to return a layout in every
    // case.
    TQ5Layout* layout = TargetLayout();
    if (OpenLayerMapDlg->Execute() < 0)
        return;
    if (!layout->ReadLayerMap(OpenLayerMapDlg->FileName)) {
        ApplicationMessageBox("Unable to read file!", "Error");
        return;
    }
    // Only a layout in an active window is marked as changed and repainted. The layer refresh
    // after this block is posted in either case.
    if (ActiveLayoutWindow()) {
        layout->Changed = true;
        if (layout->View)
            layout->View->SetFullRepaint(true);
    }
    PostMessage(WM_LAYERSREFRESH);
}

void TVorantForm::FileSaveLayerMapExecute()
{
    TQ5Layout* layout = TargetLayout();
    // The refusal check keeps a layer map from being written over a file that is open as a layout.
    if (SaveLayerMapDlg->Execute() < 0 || RefuseLayoutFile(SaveLayerMapDlg->FileName, kLayerMapRefusal))
        return;
    layout->WriteLayerMap(SaveLayerMapDlg->FileName);
}

// ---------------------------------------------------------------- symbols

void TVorantForm::FileImportSymbolExecute()
{
    if (!ActiveLayoutWindow() || !ActiveLayout() || !ExecuteOpenDialog())
        return;
    // Packs the two dialog options into the flags LoadFile expects: 1 for NoVorantExtensions, 2
    // for IgnoreWireStyles, and 3 when both are ticked.
    ImportSymbolFile(VorFileOpenDlg->FileName,
                     (VorFileOpenDlg->NoVorantExtensions ? 1 : 0) | (VorFileOpenDlg->IgnoreWireStyles ? 2 : 0));
}

// Loads the file into a temporary layout, lets the user pick a symbol and a position, copies that
// symbol into the active layout and places one instance of it in the active symbol. The temporary
// layout is destroyed on return, so only the copy may be used from then on. Returns the record of
// the new instance, or null when an earlier step fails or is cancelled.
TVorObject* TVorantForm::ImportSymbolFile(const std::string& fileName, int flags)
{
    TLayoutWindow* window = ActiveLayoutWindow();
    TQ5Layout* layout = ActiveLayout();
    if (!window || !layout)
        return nullptr;
    TQ5Layout source;
    if (!source.LoadFile(fileName, flags))
        return nullptr;
    // The question for the file's main symbol was cancelled (or the file has
    // nothing to import): the empty stand-in the load made is no symbol of
    // the file, and the layout stays as it was.
    if (source.MainStandIn && source.Symbols && source.Symbols->IsEmpty())
        return nullptr;
    // Index -1 stands for the main symbol, which is the dialog's starting choice.
    TQ5Symbol* symbol = source.FindSymbol(-1);
    TQ6PaintBox* view = window->View();
    // The position offered is the middle of the visible area, moved onto the grid: with Xmin = 0
    // and Xmax = 100, x starts at 50 before snapping. The dialog receives the addresses of x and
    // y, so it can replace them.
    double x = (view->Xmin + view->Xmax) / 2, y = (view->Ymin + view->Ymax) / 2;
    view->SnapGrid(x, y);
    if (!source.DoSelectSymbolDlg(symbol, &x, &y) || !symbol)
        return nullptr;
    TQ5Symbol* copy = layout->InsertDroppedSymbol(symbol);
    TQ5Symbol* active = layout->GetActiveSymbol();
    if (!copy || !active)
        return nullptr;
    const TStored instance = active->InsertSymbolInstance(copy->Index, x, y);
    view->SetFullRepaint(true);
    PostMessage(WM_LAYERSREFRESH);
    ShowStoreCause(instance);
    return instance.Record();
}

void TVorantForm::FileExportSymbolExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    TQ5Symbol* symbol = layout->FindSymbol(-1);
    // The null pointers stand for the position, which has no meaning when a symbol is only being
    // written to a file.
    if (!layout->DoSelectSymbolDlg(symbol, nullptr, nullptr) || !symbol)
        return;
    TKtFileDialog* d = VorFileSaveDlg;
    d->InitialDir = FolderOf(layout->FileName);
    d->FileName.clear();
    d->Filter = VorFileTypes::SaveLayoutFilter();
    d->FilterIndex = VorFileTypes::SaveFilterIndex(layout->FileType);
    SetSaveOptions(d, 0, true);
    if (d->Execute() < 0 || RefuseLayoutFile(d->FileName))
        return;
    ExportSymbolTo(layout, symbol, d);
}

bool TVorantForm::ExportSymbolTo(TQ5Layout* layout, TQ5Symbol* symbol, TKtFileDialog* dialog)
{
    // The symbol with everything below it becomes the main symbol of a
    // layout of its own, which is written and thrown away.
    TQ5Layout target;
    // The layers are copied before the symbol so that its contents arrive in a layout that already
    // has the layers they refer to.
    target.CopyLayers(layout);
    TQ5Symbol* copy = target.InsertDroppedSymbol(symbol);
    if (!copy)
        return false;
    // The new layout's own main symbol has to go before the copy takes index -1, or two symbols
    // would hold the same index. Deleting it only after the insertion also means a failed copy
    // returns before anything is rearranged.
    target.DeleteSymbolDefinition(-1);
    copy->SetIndex(-1);
    target.SetActiveSymbol(copy);
    return target.SaveFile(dialog);
}

void TVorantForm::FileInsertBitmapExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout || OpenBitmapDlg->Execute() < 0)
        return;
    layout->AddBackgroundBitmap(OpenBitmapDlg->FileName);
}

bool TVorantForm::LoadBackgroundImageAt(const std::string& fileName, double x, double y, double pixelSize)
{
    TQ5Layout* layout = ActiveLayout();
    // A missing file or a folder is turned away here, before the layout is asked to load anything.
    if (!layout || !FileExists(fileName))
        return false;
    return layout->AddBackgroundBitmap(fileName, x, y, pixelSize);
}

// ---------------------------------------------------------------- pictures and printing

bool TVorantForm::CreateGraphicsFileAs(const std::string& fileName, bool useBounds)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout || RefuseLayoutFile(fileName))
        return false;
    // An older file of the name proves nothing: the answer is the writer's.
    return layout->SaveGraphicsFile(fileName, useBounds);
}

void TVorantForm::FileGraphicsFileExecute()
{
    // Tested before the dialog opens, so that nobody is asked for a file name when there is
    // nothing to draw.
    if (!ActiveLayout())
        return;
    if (SaveGraphicsDialog->Execute() < 0)
        return;
    CreateGraphicsFileAs(SaveGraphicsDialog->FileName, false);
}

bool TVorantForm::PrintToPdf(const std::string& fileName)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return false;
    // The PDF is written beside the target under a temporary name and put
    // in place only when the whole document went out, so a failed print
    // never leaves a partial file over an older one, nor passes for one.
    std::string temp = fileName;
    // The dot goes in front of the name, not the path: "/tmp/a.pdf" becomes
    // "/tmp/.a.pdf.XXXXXX.vortmp", and a bare "a.pdf" becomes ".a.pdf.XXXXXX.vortmp". Staying in
    // the target's folder keeps both names on one file system, which rename requires.
    const size_t slash = temp.find_last_of('/');
    temp.insert(slash == std::string::npos ? 0 : slash + 1, ".");
    temp += ".XXXXXX.vortmp";
    // The 7 is the length of ".vortmp", the part after the six X that mkstemps must leave alone.
    // If the suffix changes, this number has to change with it. The call replaces the X in place
    // and creates the file, which reserves the name; the descriptor is closed at once because the
    // printer opens the file by name.
    const int fd = mkstemps(temp.data(), 7);
    if (fd < 0) {
        ShowQ6Error("The layout could not be printed.");
        return false;
    }
    ::close(fd);
    bool printed = false;
    {
        // The printer lives in a block of its own so that it is destroyed, and has let go of the
        // file, before the file is renamed or removed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(temp));
        printed = layout->Print(&printer);
    }
    // On POSIX systems rename replaces an existing target in one step, so a reader sees either the
    // old PDF or the complete new one.
    if (printed && std::rename(temp.c_str(), fileName.c_str()) == 0)
        return true;
    if (printed)   // the layout has said so itself when the printing failed
        ShowQ6Error("The layout could not be printed.");
    std::remove(temp.c_str());
    return false;
}

void TVorantForm::FilePrintExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    // Declared before the dialog, which keeps a pointer to it and stores the user's settings in
    // it. The same object is then printed on.
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (ExecDialog(&dialog, TKtUnattendedDialog::Cancel) != QDialog::Accepted)
        return;
    layout->Print(&printer);
}

// ---------------------------------------------------------------- libraries

void TVorantForm::FileOpenLibraryExecute()
{
    // The open dialog is shared with other commands, so name, filter and mode are all set again
    // before it is shown.
    VorFileOpenDlg->FileName.clear();
    VorFileOpenDlg->Filter = VorFileTypes::LibraryFilter();
    VorFileOpenDlg->FilterIndex = 1;
    VorFileOpenDlg->SaveDialog = false;
    if (VorFileOpenDlg->Execute() < 0)
        return;
    OpenLibraryFile(VorFileOpenDlg->FileName);
}

void TVorantForm::OpenLibraryFile(const std::string& fileName)
{
    TQ5LibraryManager* manager = engine_->LibraryManager;
    if (!manager)
        return;
    // The manager takes over the panel's tree setting before the library is opened. Without a
    // panel it keeps the setting it has.
    if (LibrariesPanel)
        manager->SetTree(LibrariesPanel->ActLibTree->isChecked());
    manager->OpenLibrary(fileName);
}

void TVorantForm::FileCloseLibExecute()
{
    TQ5LibraryManager* manager = engine_->LibraryManager;
    // Repeats the condition of the action's OnUpdate, because the libraries may have changed since
    // the action was last updated.
    if (manager && manager->GetNumLibs() > 0)
        manager->CloseLibrary();
}

void TVorantForm::TheLibraryManagerStatus(const char16_t* text)
{
    // A null text clears the status line; it is tested first because a string can't be built from
    // a null pointer. Other text is converted from UTF-16 to UTF-8 by way of QString.
    SetStatusText(text ? QString::fromStdU16String(text).toStdString() : std::string());
}
