#include "app/Q6MainForm.h"

#include "app/UnitCommentsPanel.h"
#include "app/UnitLayersPanel.h"
#include "app/UnitLayoutWindow.h"
#include "app/UnitLibrariesPanel.h"
#include "app/UnitObjectsPanel.h"
#include "app/UnitSymbolsPanel.h"
#include "app/VorFileTypes.h"
#include "app/VorRegistration.h"
#include "components/KtDialogs.h"
#include "components/KtBoxObserver.h"
#include "components/KtDockPanel.h"
#include "components/KtFileDialog.h"
#include "components/KtMenuPanel.h"
#include "components/KtToolBar.h"
#include "components/ShortPaint.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LibraryManager.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/formats/stream/OpenOASIS.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/VorObject.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtLayer.h"
#include "foundation/UncheckedAccess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <new>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TVorantForm* VorantForm = nullptr;

namespace {

// Untitled layouts are numbered from 0 for the whole process; numbers are
// never reused.
int g_untitledCounter = 0;
// The open dialog's file type, kept between runs; all layout files at
// first.
int g_openFilterIndex = 0;

// Longest file name taken from another instance (PATH_MAX less the end).
constexpr size_t kMaxCommandName = 4095;
// Longest command line read from another instance.
constexpr qint64 kMaxCommand = 8192;

std::u16string U16(const std::string& s)
{
    return QString::fromStdString(s).toStdU16String();
}

std::string FromU16(const char16_t* s)
{
    return s ? QString::fromStdU16String(std::u16string(s)).toStdString() : std::string();
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the layout file `open` is the file `name` (found by `stat` as
// `st`), under the same name or another one: a folder spelt otherwise, a
// relative name, a link.
bool SameFile(const std::string& open, const std::string& name, const struct stat* st)
{
    if (open == name)
        return true;
    struct stat other;
    return st && !open.empty() && ::stat(open.c_str(), &other) == 0 && other.st_dev == st->st_dev &&
           other.st_ino == st->st_ino;
}

// The name of the user: the display name from the password entry, else the
// logon name; empty when neither is known.
std::string UserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        std::string gecos = found->pw_gecos ? found->pw_gecos : "";
        gecos = gecos.substr(0, gecos.find(','));
        if (!gecos.empty())
            return gecos;
        if (found->pw_name && *found->pw_name)
            return found->pw_name;
    }
    const char* logon = getlogin();
    return logon ? logon : std::string();
}

} // namespace

// ---------------------------------------------------------------- construction

TVorantForm::TVorantForm(const QStringList& arguments, bool hidden) : arguments_(arguments)
{
    VorantForm = this;
    setObjectName(QStringLiteral("VorantForm"));
    setWindowTitle(QStringLiteral("Vorant 6"));
    resize(1184, 645);
    SetKtMainForm(this);

    // The shared parts with their designed values, then the settings file.
    engine_ = std::make_unique<TQ5Engine>();
    grid_ = std::make_unique<TQ5Grid>();
    background_ = std::make_unique<TQ5Background>();
    clipboardLayout_ = std::make_unique<TQ5Layout>();
    grid_->GridSizeX = 500;
    grid_->GridSizeY = 500;
    grid_->Shape = gsSmallCross;
    engine_->SetGrid(grid_.get());
    engine_->Background = background_.get();
    engine_->ClipboardLayout = clipboardLayout_.get();
    libraryManager_ = std::make_unique<TQ5LibraryManager>();
    engine_->LibraryManager = libraryManager_.get();
    engine_->SnapOrtho = false;
    engine_->SnapGuideLines = false;
    engine_->AllNodes = false;
    engine_->SplitLargePolygons = false;
    engine_->MaxPolyNodes = 400;
    engine_->PolygonGrid = 1;
    engine_->WireThickness = 3500;
    engine_->WireSpacing = 100000;
    engine_->WireSpacingPercentage = 100;
    engine_->AbsWireSpacing = false;
    engine_->TextHeight = 2000000;
    engine_->SnapObjects = true;
    engine_->WireInsideRadius = 50;
    engine_->BooleanLib = 1;
    engine_->CircleNumSegments = 144;
    engine_->RoundingRadius = 20000;
    engine_->ShowSnapNodes = false;
    engine_->BlackSnapNodes = false;
    engine_->ShowNestedBorders = false;
    engine_->LoadDefaults();
    grid_->Loaded();
    background_->Loaded();
    engine_->OnStatus = [this](void*, const char16_t* text) { VorantEngineStatus(text); };
    engine_->OnXPos = [this](void*, const char16_t* text) { VorantEngineXPos(text); };
    engine_->OnYPos = [this](void*, const char16_t* text) { VorantEngineYPos(text); };
    engine_->OnGrid = [this](void*, const char16_t* text) { VorantEngineGrid(text); };
    // The engine posts its messages through the application; one may still
    // be under way when this window has gone.
    engine_->OnPostMessage = [self = QPointer<TVorantForm>(this)](unsigned message) {
        if (self)
            self->Dispatch(message);
    };

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("MdiArea"));
    mdi_->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi_);
    mdi_->viewport()->installEventFilter(this);
    // The view's keys are taken wherever the focus is, before the control.
    qApp->installEventFilter(this);
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (auto* lw = qobject_cast<TLayoutWindow*>(w)) {
            lw->FormActivate();
            SetStatusText(statusText_);
        } else if (LayoutWindows().empty()) {
            // With the last layout gone the texts describe nothing left.
            SetStatusText({});
            DockPanelBottom->SetX({});
            DockPanelBottom->SetY({});
        }
        UpdateActions();
    });

    menuBar_ = new TKtMenuPanel(this);
    setMenuBar(menuBar_);
    DockPanelTop = new TKtDockPanel(this, TKtDockAlign::Top);
    DockPanelLeft = new TKtDockPanel(this, TKtDockAlign::Left);
    DockPanelBottom = new TKtDockPanel(this, TKtDockAlign::Bottom);
    DockPanelRight = new TKtDockPanel(this, TKtDockAlign::Right);
    for (TKtDockPanel* dock : {DockPanelTop, DockPanelLeft, DockPanelBottom, DockPanelRight})
        dock->SetButtonSize(28, 28);

    VorFileOpenDlg = new TKtFileDialog(this);
    VorFileOpenDlg->GeneralFileDialog = false;
    VorFileSaveDlg = new TKtFileDialog(this);
    VorFileSaveDlg->GeneralFileDialog = false;
    VorFileSaveDlg->SaveDialog = true;
    OpenLayerMapDlg = new TKtFileDialog(this);
    OpenLayerMapDlg->Filter = "Layer map files (*.map)|*.map|";
    SaveLayerMapDlg = new TKtFileDialog(this);
    SaveLayerMapDlg->Filter = "Layer map file (*.map)|*.map|";
    SaveLayerMapDlg->SaveDialog = true;
    OpenBitmapDlg = new TKtFileDialog(this);
    OpenBitmapDlg->Filter = "Bitmap files|*.bmp; *.gif; *.jpg; *.jpeg; *.png; *.tif; *.tiff|BMP  bitmaps|*.bmp|"
                            "GIF bitmaps|*.gif|JPEG bitmaps|*.jpg; *.jpeg |PNG bitmaps|*.png|TIFF bitmaps|*.tif; *.tiff|";
    SaveGraphicsDialog = new TKtFileDialog(this);
    SaveGraphicsDialog->Filter = VorFileTypes::GraphicsFilter();
    SaveGraphicsDialog->SaveDialog = true;

    CreateActions();
    CreateMenus();
    CreateToolBars();

    // The side panels the libraries are shown in.
    LibrariesPanel = new TLibrariesPanel(this);
    LibrariesPanel->OnOpenLibrary = [this] { FileOpenLibraryExecute(); };
    LibrariesPanel->OnCloseLibrary = [this] { FileCloseLibExecute(); };
    DockPanelRight->DockTabPanel(LibrariesPanel, 220);
    libraryManager_->SetFileTab(LibrariesPanel->FileTab);
    libraryManager_->SetTreeView(LibrariesPanel->TheTreeView);
    libraryManager_->OnStatus = [this](void*, const char16_t* text) { TheLibraryManagerStatus(text); };
    CreatePanels();

    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(250);
    connect(scrollTimer_, &QTimer::timeout, this, [this] {
        TickedWhole([this] {
            ScrollTimerTimer();
            UpdateActions();
        });
    });
    scrollTimer_->start();
    CreateWindowSettingsActions();
    LoadWindowSettings(true);

    // Constructor steps that apply here, in their order.
    SetStatusText({});
    DockPanelLeft->SetTabIndex(0);
    DockPanelRight->SetTabIndex(0);
    setAcceptDrops(true);
    TargetLayout()->SelectLayer(0);
    PostMessage(WM_LAYERSREFRESH);
    engine_->AuthorName = UserName();
    if (!hidden) {
        wasVisible_ = true;
        show();
        if (isMinimized())
            showNormal();
    }
    if (!CommandLineFile(arguments_).empty())
        PostMessage(WM_OPENCOMMANDLINE);
    PostMessage(WM_STARTUPCONTINUE);
    StartLocalServer();
    InstallClipboardExchange();
    UpdateActions();
}

TVorantForm::~TVorantForm()
{
    scrollTimer_->stop();
    RemoveClipboardExchange();
    // Layout windows go before the engine they are bound to.
    for (QMdiSubWindow* w : mdi_->subWindowList())
        delete w;
    // The side panels call back into this window (its target layout, its
    // status line): they go while it is still whole.
    delete CommentsPanel;
    delete LayersPanel;
    delete ObjectsPanel;
    delete SymbolsPanel;
    if (server_)
        server_->close();
    if (KtMainForm() == this)
        SetKtMainForm(nullptr);
    if (VorantForm == this)
        VorantForm = nullptr;
    if (engine_->LibraryManager)
        engine_->LibraryManager->StoreMRULibs();
    engine_->LibraryManager = nullptr;
    libraryManager_.reset();
    // "ShowGrid" is written from the grid, which the engine outlives.
    engine_->SaveDefaults();
    engine_->ClipboardLayout = nullptr;
    engine_->Background = nullptr;
    engine_->Grid = nullptr;
}

// ---------------------------------------------------------------- command line and local server

std::string TVorantForm::CommandLineFile(const QStringList& arguments)
{
    const QString text = arguments.join(QLatin1Char(' ')).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')))
        return {};
    // Windows-style switches ("/regserver") begin with "/"; a path here
    // does too, so only a word without a further "/" is a switch.
    if (text.startsWith(QLatin1Char('/')) && text.indexOf(QLatin1Char('/'), 1) < 0)
        return {};
    return text.toStdString();
}

// $VORANT_LOCAL_SERVER only as an absolute path, else "Vorant6" in the
// socket folder; empty, and so no server and no hand-off, without one.
QString TVorantForm::LocalServerName()
{
    // A plain name would be made in the shared temporary folder.
    const QString custom = qEnvironmentVariable("VORANT_LOCAL_SERVER");
    if (custom.startsWith(QLatin1Char('/')))
        return custom;
    const std::string folder = VorSocketFolder();
    if (folder.empty())
        return {};
    return QString::fromStdString(folder) + QStringLiteral("/Vorant6");
}

// Only an editor of this user is handed the name or believed.
bool TVorantForm::SendToRunningInstance(const std::string& fileName, int timeoutMs)
{
    const QString name = LocalServerName();
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Only an editor of this user gets the name, and only its answer counts.
    if (!VorPeerIsThisUser(static_cast<int>(socket.socketDescriptor())))
        return false;
    // The running editor has its own working folder.
    const QString path = QFileInfo(QString::fromStdString(fileName)).absoluteFilePath();
    socket.write("open(\"" + path.toUtf8() + "\")\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine().startsWith("ack");
}

void TVorantForm::StartLocalServer()
{
    const QString name = LocalServerName();
    if (name.isEmpty())
        return;
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(200) && VorPeerIsThisUser(static_cast<int>(probe.socketDescriptor())))
            return;   // another editor of ours serves the name
    }
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Commands come from editors of this user only.
            if (!VorPeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxCommand)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(kMaxCommand).trimmed();
                socket->write("ack\n");
                socket->flush();
                socket->disconnectFromServer();
                ExecuteCommand(line.toStdString());
            });
        }
    });
}

void TVorantForm::ExecuteCommand(const std::string& command)
{
    if (!QString::fromStdString(command).startsWith(QLatin1String("open"), Qt::CaseInsensitive))
        return;
    std::string name;
    const auto quote = command.find('"');
    if (quote != std::string::npos) {
        const auto end = command.find('"', quote + 1);
        name = command.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    }
    if (name.size() > kMaxCommandName)
        return;
    if (!name.empty())
        openQueue_.push_back(name);
    PostMessage(WM_OPENQUEUED);
}

// ---------------------------------------------------------------- messages

void TVorantForm::PostMessage(unsigned message)
{
    QMetaObject::invokeMethod(this, [this, message] { Dispatch(message); }, Qt::QueuedConnection);
}

void TVorantForm::Dispatch(unsigned message)
{
    switch (message) {
    case WM_OPENCOMMANDLINE:
        WMOpenCommandLine();
        break;
    case WM_LAYERSREFRESH:
        WMLayersRefresh();
        break;
    case WM_STARTUPCONTINUE:
        WMStartupContinue();
        break;
    case WM_OPENQUEUED:
        WMOpenQueued();
        break;
    case WM_EDITMODECHANGED:
        WMEditModeChanged();
        break;
    default:
        break;
    }
}

void TVorantForm::WMOpenCommandLine()
{
    const std::string name = CommandLineFile(arguments_);
    if (name.empty())
        return;
    openQueue_.push_back(name);
    PostMessage(WM_OPENQUEUED);
}

void TVorantForm::WMOpenQueued()
{
    // Queued names wait for the start-up continuation, which posts this
    // message again once it has run.
    if (!ready_ || queueRunning_)
        return;
    queueRunning_ = true;
    while (!openQueue_.empty()) {
        const std::string name = openQueue_.front();
        OpenFile(name, 0);
        openQueue_.erase(openQueue_.begin());
    }
    queueRunning_ = false;
}

void TVorantForm::WMStartupContinue()
{
    VorRegistration::WriteShellRegistration(QCoreApplication::applicationFilePath());
    if (engine_->LibraryManager)
        engine_->LibraryManager->OpenMRULibs();
    // What reopening the libraries reported is over; the status line
    // starts empty.
    SetStatusText({});
    ready_ = true;
    PostMessage(WM_OPENQUEUED);
    if (isVisible())
        setFocus();
}

void TVorantForm::WMLayersRefresh()
{
    ++LayersRefreshCount;
    emit LayersRefresh();
}

void TVorantForm::WMEditModeChanged()
{
    static const char* const kModes[] = {
        "ModeArrow", "ModeNodes", "ModeZoom", "ModeRect", "ModeTrapezoid", "ModeRegularPoly",
        "ModePoly", "ModeWire", "ModeSmartWire", "ModeCircle", "ModeArc", "ModeArcWire",
        "ModeText", "ModeScript", "ModeMeasure", "ModeCrossSection", "ModeComment",
    };
    const int mode = engine_->GetEditMode();
    for (int i = 0; i < 17; ++i)
        if (TVorAction* a = FindAction(kModes[i]))
            a->setChecked(i == mode);
    if (TKtToolBarPanel* bar = DockPanelTop->GetToolBar("Mode"))
        if (bar->Panel())
            bar->Panel()->update();
}

// ---------------------------------------------------------------- opening files

int TVorantForm::HighestWindowNumber() const
{
    int highest = -1;
    for (TLayoutWindow* w : LayoutWindows())
        highest = std::max(highest, w->WindowNumber);
    return highest;
}

std::string TVorantForm::FileOfName(const std::string& name)
{
    if (name.empty() || name.front() != '"')
        return name;
    return name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
}

bool TVorantForm::OpenFile(std::string name, int flags)
{
    if (opening_) {
        ShowQ6Error("Cannot open multiple files simultaneously");
        return false;
    }
    opening_ = true;
    const auto done = qScopeGuard([this] { opening_ = false; });
    name = FileOfName(name);
    struct stat st;
    if (name.empty() || (::stat(name.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))) {
        ApplicationMessageBox("The file:\n" + name + "\ndoes not exist!", "Error");
        return false;
    }
    // A folder, an unreadable or an empty file is refused with its reason
    // before a window is made for it.
    if (!TQ5Layout::CheckFileToLoad(name))
        return false;
    // Under any of its names: a second window on an open file would let the
    // saves of the two overwrite each other.
    const bool found = ::stat(name.c_str(), &st) == 0;
    for (TLayoutWindow* w : LayoutWindows()) {
        const std::string& open = w->TheLayout()->FileName;
        if (SameFile(open, name, found ? &st : nullptr)) {
            ShowQ6Error("\"" + NameOf(open) + "\" is already open");
            return false;
        }
    }
    TLayoutWindow* window = nullptr;
    try {
        window = new TLayoutWindow(this, name, HighestWindowNumber() + 1);
    } catch (const std::bad_alloc&) {
        // The other layouts stay as they are.
        ShowQ6Error("Error creating new layout window");
        return false;
    }
    TQ5Layout* layout = window->TheLayout();
    layout->SelectLayer(0);
    bool loaded = false;
    try {
        loaded = layout->LoadFile(name, flags);
    } catch (const std::bad_alloc&) {
        ShowQ6Error(kOasisOutOfMemory);
    } catch (...) {
        ShowQ6Error("Unexpected error while reading the file");
    }
    if (!loaded) {
        // Only the window made for this file goes, never the main window.
        QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
        return false;
    }
    window->ShowActiveSymbol();
    // The panels showed nothing of the layout while it loaded.
    if (ActiveLayout() == layout)
        BindPanels(layout);
    ShowCompleteness(window);

    auto& recent = engine_->RecentFiles;
    const auto it = std::find(recent.begin(), recent.end(), name);
    if (it != recent.end())
        recent.erase(it);
    recent.push_back(name);
    if (recent.size() > static_cast<size_t>(kMaxRecentFiles))
        recent.erase(recent.begin());
    // The layers of the file show with its first frame, not after it.
    Dispatch(WM_LAYERSREFRESH);
    UpdateActions();
    return true;
}

bool TVorantForm::ExecuteOpenDialog()
{
    VorFileOpenDlg->FileName.clear();
    VorFileOpenDlg->Filter = VorFileTypes::OpenLayoutFilter();
    VorFileOpenDlg->FilterIndex = g_openFilterIndex > 0 ? g_openFilterIndex : VorFileTypes::OpenAllFilesIndex();
    VorFileOpenDlg->SaveDialog = false;
    VorFileOpenDlg->NoVorantExtensions = false;
    VorFileOpenDlg->IgnoreWireStyles = false;
    if (VorFileOpenDlg->Execute() < 0)
        return false;
    g_openFilterIndex = VorFileOpenDlg->FilterIndex;
    return true;
}

void TVorantForm::FileOpenExecute()
{
    if (!ExecuteOpenDialog())
        return;
    OpenFile(VorFileOpenDlg->FileName,
             (VorFileOpenDlg->NoVorantExtensions ? 1 : 0) | (VorFileOpenDlg->IgnoreWireStyles ? 2 : 0));
}

void TVorantForm::FileNewExecute()
{
    TQ5Layout* source = TargetLayout();
    const int number = HighestWindowNumber() + 1;
    const std::string caption = "<no title - " + std::to_string(g_untitledCounter) + ">";
    ++g_untitledCounter;
    try {
        auto* window = new TLayoutWindow(this, caption, number);
        window->TheLayout()->CopyLayers(source);
        // The window was activated before it had its layers.
        Dispatch(WM_LAYERSREFRESH);
        window->ShowActiveSymbol();
    } catch (...) {
        ShowQ6Error("Error creating new layout window");
    }
    UpdateActions();
}

void TVorantForm::FormDblClick(bool ctrl)
{
    if (ctrl)
        FileNewExecute();
    else
        FileOpenExecute();
}

// The type of an event. The application's filter sees every event of the
// main thread, also those Qt's other threads make and post behind its
// queue's lock (QtDBus's calls), out of the checker's sight; QEvent alone,
// inside Qt, writes the type. Events of other types go on unread.
static QEvent::Type TypeOf(const QEvent* event)
{
    const TUncheckedAccess unchecked;
    return event->type();
}

bool TVorantForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = TypeOf(event);
    if (type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress && type != QEvent::KeyPress &&
        type != QEvent::KeyRelease && type != QEvent::MouseButtonDblClick)
        return QMainWindow::eventFilter(watched, event);
    // A key's command or a button's action is looked up before the next
    // timed update: their states are brought up to date first, so that a
    // key pressed right after a change of the selection finds its command
    // enabled.
    if (!QApplication::activeModalWidget()) {
        if (type == QEvent::ShortcutOverride) {
            UpdateActions();
        } else if (type == QEvent::MouseButtonPress) {
            if (const auto* button = qobject_cast<const QToolButton*>(watched);
                button && qobject_cast<TVorAction*>(button->defaultAction()))
                UpdateActions();
        }
    }
    if (ApplicationEventsHandlerMessage(watched, event))
        return true;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
        ViewKeyEvent(static_cast<QKeyEvent*>(event)))
        return true;
    if (type == QEvent::KeyPress && RefusedKeyEvent(watched, static_cast<QKeyEvent*>(event)))
        return true;
    // The workspace behind the layout windows is the MDI area's viewport.
    if (watched == mdi_->viewport() && type == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            FormDblClick((mouse->modifiers() & Qt::ControlModifier) != 0);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TVorantForm::DropFiles(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            OpenFile(url.toLocalFile().toStdString(), 0);
}

void TVorantForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TVorantForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    DropFiles(urls);
}

// ---------------------------------------------------------------- queries

std::vector<TLayoutWindow*> TVorantForm::LayoutWindows() const
{
    std::vector<TLayoutWindow*> list;
    for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::CreationOrder))
        if (auto* lw = qobject_cast<TLayoutWindow*>(w); lw && !lw->Closing)
            list.push_back(lw);
    return list;
}

TLayoutWindow* TVorantForm::ActiveLayoutWindow() const
{
    auto* w = qobject_cast<TLayoutWindow*>(mdi_->currentSubWindow());
    return w && !w->Closing ? w : nullptr;
}

TQ5Layout* TVorantForm::ActiveLayout() const
{
    TLayoutWindow* w = ActiveLayoutWindow();
    return w ? w->TheLayout() : nullptr;
}

TQ5Symbol* TVorantForm::ActiveSymbol() const
{
    TQ5Layout* layout = ActiveLayout();
    return layout ? layout->GetActiveSymbol() : nullptr;
}

bool TVorantForm::HasSelection() const
{
    TQ5Symbol* s = ActiveSymbol();
    return s && s->NumSelected > 0;
}

bool TVorantForm::HasMultipleSelection() const
{
    TQ5Symbol* s = ActiveSymbol();
    return s && s->NumSelected > 1;
}

bool TVorantForm::IsInstanceSelected() const
{
    TQ5Symbol* s = ActiveSymbol();
    if (!s || s->NumSelected != 1)
        return false;
    const TVorObject* o = s->GetFirstSelectedObject();
    return o && o->Kind() == okSymbol;
}

TQ5Layout* TVorantForm::TargetLayout() const
{
    TQ5Layout* layout = ActiveLayout();
    return layout ? layout : clipboardLayout_.get();
}

TLayoutWindow* TVorantForm::WindowOf(const TQ5Layout* layout) const
{
    for (TLayoutWindow* w : LayoutWindows())
        if (w->TheLayout() == layout)
            return w;
    return nullptr;
}

// ---------------------------------------------------------------- services

void TVorantForm::SelectLayer(int index)
{
    TargetLayout()->SelectLayer(index);
}

void TVorantForm::ToggleLayerShown(int index)
{
    TQ5Layout* layout = TargetLayout();
    layout->ShowHideLayer(index);
    // A list of the visible layers' objects only changes with it.
    if (layout->VisibleLayersOnly)
        layout->FillObjectView(-1);
}

void TVorantForm::SetLayerShown(const std::string& name, bool shown)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    for (TQ5Layer* l = layout->Layers; l; l = l->Next) {
        if (l->LongName == name || l->ShortName == name) {
            if (l->Visible != shown) {
                l->Visible = shown;
                if (layout->View)
                    layout->View->SetFullRepaint(true);
            }
            break;
        }
    }
    PostMessage(WM_LAYERSREFRESH);
}

void TVorantForm::SetLayerShown(int layerId, bool shown)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    if (TQ5Layer* l = layout->GetLayer(layerId); l && l->Visible != shown) {
        l->Visible = shown;
        if (layout->View)
            layout->View->SetFullRepaint(true);
    }
    PostMessage(WM_LAYERSREFRESH);
}

void TVorantForm::SelectAllObjects(bool includeSymbols)
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    layout->SelectAll(includeSymbols);
    if (layout->View)
        layout->View->SetFullRepaint(true);
}

void TVorantForm::ChangeEditMode(int mode)
{
    if (engine_->GetEditMode() != mode)
        engine_->SetEditMode(mode);
}

void TVorantForm::SetStatusText(const std::string& text)
{
    statusText_ = text;
    DockPanelBottom->SetStatusMessage(MarkedStatus(text));
}

std::string TVorantForm::MarkedStatus(const std::string& text) const
{
    const TQ5Layout* layout = ActiveLayout();
    if (!layout || !layout->Incomplete)
        return text;
    const std::string mark = "The layout was not loaded completely.";
    return text.empty() ? mark : mark + " " + text;
}

void TVorantForm::ShowCompleteness(TLayoutWindow* window)
{
    if (window && !window->TheLayout()->FileName.empty())
        window->SetCaption(window->TheLayout()->FileName);
    SetStatusText(statusText_);
}

void TVorantForm::ShowProgress(int percent)
{
    static bool busy = false;
    if (percent <= 0 && !busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy = true;
    } else if (percent >= 100 && busy) {
        QApplication::restoreOverrideCursor();
        busy = false;
    }
    DockPanelBottom->SetProgress(percent);
}

void TVorantForm::VorantEngineStatus(const char16_t* text)
{
    SetStatusText(FromU16(text));
}

void TVorantForm::VorantEngineXPos(const char16_t* text)
{
    DockPanelBottom->SetX("x: " + QString::fromStdU16String(text ? text : u"").left(28).toStdString());
}

void TVorantForm::VorantEngineYPos(const char16_t* text)
{
    DockPanelBottom->SetY("y: " + QString::fromStdU16String(text ? text : u"").left(28).toStdString());
}

void TVorantForm::VorantEngineGrid(const char16_t* text)
{
    DockPanelBottom->SetGrid(FromU16(text));
}

void TVorantForm::ApplicationEventsHandlerHint(const std::string& longHint)
{
    DockPanelBottom->SetStatusMessage(longHint.empty() ? MarkedStatus(statusText_) : longHint);
}

bool TVorantForm::event(QEvent* event)
{
    // The hints of menu items and buttons reach the window as status tips
    // (the actions carry only the status-line part); they replace the
    // status message instead of covering it for a while.
    if (event->type() == QEvent::StatusTip) {
        ApplicationEventsHandlerHint(static_cast<QStatusTipEvent*>(event)->tip().toStdString());
        return true;
    }
    return QMainWindow::event(event);
}

void TVorantForm::ApplicationMessageBox(const std::string& text, const std::string& caption)
{
    TKtBoxRequest request;
    request.kind = TKtBoxRequest::Message;
    request.text = U16(text);
    request.caption = U16(caption);
    request.type = mtError;
    NotifyBoxObserver(request);
    if (TKtBoxSink* sink = CurrentBoxSink()) {
        sink->Show(request, {});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, KtMainForm());
    box.exec();
}

// ---------------------------------------------------------------- timer

void TVorantForm::ScrollTimerTimer()
{
    TLayoutWindow* window = ActiveLayoutWindow();
    if (!window)
        return;
    const QWidget* focus = QApplication::focusWidget();
    if (focus != window && focus != window->View())
        return;
    const int counted = autoSaveCounter_++;
    const TQ5MouseHandler* handler = window->View()->MouseHandler;
    if (!handler || handler->TempActive)
        return;
    if (counted < 240 || handler->LeftDown)
        return;
    autoSaveCounter_ = 0;
    const QList<QMdiSubWindow*> children = mdi_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto* lw = qobject_cast<TLayoutWindow*>(*it))
            lw->TheLayout()->AutoSaveMessage();
}

// ---------------------------------------------------------------- showing and closing

void TVorantForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    wasVisible_ = true;
}

bool TVorantForm::CloseQuery()
{
    if (const char16_t* map = engine_->LayerMapFileName())
        TargetLayout()->WriteLayerMap(map);
    if (LayoutWindows().empty())
        return true;
    TLayoutWindow* window = ActiveLayoutWindow();
    if (window == closeQueryWindow_) {
        // That window refused to close: the shut-down ends here.
        closeQueryWindow_ = nullptr;
        exitFlags_.reset();
        return false;
    }
    if (!exitFlags_)
        CopyViewFlags(*engine_, exitFlags_.emplace());
    closeQueryWindow_ = window;
    if (window && !window->Closing)
        window->close();
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return false;
}

void TVorantForm::closeEvent(QCloseEvent* event)
{
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    closeQueryWindow_ = nullptr;
    if (exitFlags_) {
        CopyViewFlags(*exitFlags_, *engine_);
        exitFlags_.reset();
    }
    LeaveClipboardData();
    SaveWindowSettings();
    event->accept();
    emit FormClosed();
}

void TVorantForm::LayoutWindowClosed(TLayoutWindow* window)
{
    if (closeQueryWindow_ == window)
        closeQueryWindow_ = nullptr;
    for (TLayoutWindow* w : LayoutWindows())
        w->UpdateTabs();
    // The layers panel shows the next active layout, or the clipboard layout
    // that holds the last one's layers.
    PostMessage(WM_LAYERSREFRESH);
    UpdateActions();
}
