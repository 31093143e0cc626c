// Loading, saving and exporting a layout by file type.
#include "core/document/Q5Layout.h"

#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "components/KtFileDialog.h"
#include "core/document/PassProgress.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SymbolWalks.h"
#include "core/files/SafeFile.h"
#include "core/formats/exchange/OpenDXF.h"
#include "core/formats/exchange/OpenEMK.h"
#include "core/formats/exchange/OpenGBR.h"
#include "core/formats/exchange/OpenTAP.h"
#include "core/formats/exchange/SaveBMP.h"
#include "core/formats/exchange/SaveDXF.h"
#include "core/formats/exchange/SaveGBR.h"
#include "core/formats/exchange/SavePS.h"
#include "core/formats/exchange/SaveSTL.h"
#include "core/formats/exchange/SaveTAP.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/OpenCIF.h"
#include "core/formats/stream/OpenOASIS.h"
#include "core/formats/stream/OpenGDS.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/SaveOASIS.h"
#include "core/formats/stream/SaveGDS.h"
#include "core/formats/stream/VorFile.h"
#include "foundation/KtLayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kUnknownType = "Unknown file type!";
const char* const kExportFailed = "Unable to save file! Please try again using a different folder or file name.";

bool Exists(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

// A failure text followed by the system's reason when a file operation of
// the writer failed, e.g. "No space left on device".
// The file a name stands for. A writer puts its new file in place by a
// rename, which gives the name another file: a road that caught a shortage
// from a writer learns so whether the writer had ended its file already
// (and ran short only for its words).
struct TNamedFile {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    explicit TNamedFile(const std::string& path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            exists = true;
            device = st.st_dev;
            inode = st.st_ino;
        }
    }
    bool operator==(const TNamedFile&) const = default;
};

std::string WithSystemText(const std::string& text, const std::string& fileName)
{
    const int error = VorLastFileError();
    return error == 0 ? text : text + "\n\"" + fileName + "\": " + VorErrorText(error);
}

// The host of one load or save: the readers' and writers' texts are shown
// in one box at the end. A load on the main thread shows the wait-and-cancel
// dialog with its progress while a person is there, and lets the user
// interface do its work once per block read and per progress report. A
// reader that asks for its options first shows it at its first report.
class TFileHost : public TFormatHost {
public:
    ~TFileHost() override { EndDialog(); }

    // The wait-and-cancel dialog of a load, or with `writing` of an export.
    void StartDialog(const char* line, bool writing = false)
    {
        if (!Interactive())
            return;
        dialog_ = std::make_unique<TDlgCancel>(KtMainForm());
        dialog_->setWindowTitle(writing ? QStringLiteral("Writing file - please wait")
                                        : QStringLiteral("Reading file - please wait"));
        dialog_->Label1->setText(QString::fromUtf8(line));
        dialog_->Label2->setText(writing ? QStringLiteral("Drawn:") : QStringLiteral("Read:"));
        dialog_->NumObjects->setText(QStringLiteral("0 %"));
        dialog_->OnCancel = [this](TDlgCancel*) {
            RequestCancel();
            dialog_->Label1->setText(QStringLiteral("Cancelling..."));
        };
        // Escape closes the dialog: that cancels the load as well.
        QObject::connect(dialog_.get(), &QDialog::rejected, [this] { RequestCancel(); });
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->show();
        previousHook_ = TVorFile::IdleHook;
        pumping_ = this;
        TVorFile::IdleHook = [] {
            if (pumping_)
                pumping_->Pump();
        };
        // The time shown is the load's own, not a count of timer ticks:
        // a read busy in its threads pumps only now and then.
        dialog_->Timer1->stop();
        started_.start();
        clock_.start();
        Pump(true);
    }

    void StartDialogLater(const char* line, bool writing = false)
    {
        later_ = line;
        writing_ = writing;
    }

    void Progress(int percent, const std::string& text) override
    {
        TFormatHost::Progress(percent, text);
        if (!dialog_ && later_) {
            StartDialog(later_, writing_);
            later_ = nullptr;
        }
        if (!dialog_)
            return;
        dialog_->NumObjects->setText(QString::number(reading_ ? ReadShare(percent) : percent) + QStringLiteral(" %"));
        // Stepped aside, it blocks no input: the user interface waits.
        if (dialog_->isVisible())
            Pump();
    }

    // The reader's part of a load's progress: the passes that complete the
    // layout after its records take the rest. On a file of millions of
    // shapes they take about as long as the read, and each of their steps
    // moves the box.
    static constexpr int kReadShare = 80;
    static int ReadShare(int percent) { return std::clamp(percent, 0, 100) * kReadShare / 100; }

    // The records are read. The box steps aside for the boxes the load may
    // show next (a question, its messages) and comes back for the passes;
    // it keeps counting the load's time, and Cancel still cancels the load.
    void StepAside()
    {
        reading_ = false;
        later_ = nullptr;
        if (dialog_)
            dialog_->hide();
    }
    void StepBack(int percent)
    {
        if (!dialog_)
            return;
        dialog_->show();
        Progress(percent, std::string());
        Pump(true);
    }

    void EndDialog()
    {
        if (!dialog_)
            return;
        TVorFile::IdleHook = previousHook_;
        pumping_ = nullptr;
        dialog_->hide();
        dialog_.reset();
    }

private:
    // At most every 50 ms, so that a fast read is not slowed by the screen.
    void Pump(bool now = false)
    {
        if (!now && clock_.elapsed() < 50)
            return;
        if (dialog_)
            dialog_->Time->setText(
                QString::fromStdString(ElapsedTimeText(static_cast<int32_t>(started_.elapsed() / 1000))));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        clock_.restart();
    }

    static inline TFileHost* pumping_ = nullptr;
    std::unique_ptr<TDlgCancel> dialog_;
    void (*previousHook_)() = nullptr;
    QElapsedTimer clock_, started_;
    const char* later_ = nullptr;
    bool reading_ = true;
    bool writing_ = false;
};

// The passes after the records: each fills a stretch of the box's
// percentage as its walk goes on, told at most every 50 ms so that a walk of
// millions of records is not slowed by the screen.
class TLoadPasses : public TPassProgress {
public:
    explicit TLoadPasses(std::function<void(int)> show) : show_(std::move(show)) {}

    // A pass from `from` to `to` percent begins.
    void Begin(int from, int to)
    {
        from_ = from;
        to_ = to;
        show_(from);
        clock_.start();
    }
    void Step(uint64_t done, uint64_t total) override
    {
        if (clock_.isValid() && clock_.elapsed() < 50)
            return;
        const double share = total ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 0;
        show_(from_ + static_cast<int>(share * (to_ - from_)));
        clock_.start();
    }

private:
    std::function<void(int)> show_;
    int from_ = 0, to_ = 0;
    QElapsedTimer clock_;
};

int64_t WriteTime(const std::string& name)
{
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

std::string TQ5Layout::FileExtension(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return QString::fromStdString(fileName.substr(dot)).toUpper().toStdString();
}

int TQ5Layout::GetLayoutFileType(const std::string& fileName)
{
    if (fileName.empty())
        return 1;
    static const struct {
        const char* ext;
        int type;
    } kTypes[] = {{".CIF", 1}, {".OAS", 2}, {".GDS", 3}, {".DXF", 4}, {".EMK", 5}, {".DWM", 6}, {".MAN", 6},
                  {".GBR", 7}, {".TAP", 8}, {".PS", 9},  {".EPS", 10}, {".BMP", 11}, {".STL", 12},
                  // The names PCB tools give their Gerber layers and drill files.
                  {".GBX", 7}, {".GER", 7}, {".GTL", 7}, {".GBL", 7}, {".GTO", 7}, {".GBO", 7}, {".GTS", 7},
                  {".GBS", 7}, {".DRL", 8}, {".XLN", 8}, {".EXC", 8}, {".NCD", 8}, {".CNC", 8}};
    const std::string ext = FileExtension(fileName);
    for (const auto& t : kTypes)
        if (ext == t.ext)
            return t.type;
    return 0;
}

bool TQ5Layout::CheckFileToLoad(const std::string& fileName)
{
    const std::string quoted = "\"" + fileName + "\"";
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            ShowQ6Error("Unable to read the file " + quoted + ": " + VorErrorText(error));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ShowQ6Error(quoted + " is a folder, not a file.");
        return false;
    }
    // A pipe or a device could keep a reader waiting for ever.
    if (!S_ISREG(st.st_mode)) {
        ShowQ6Error(quoted + " is not a regular file.");
        return false;
    }
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        ShowQ6Error("Unable to read the file " + quoted + ": " + VorErrorText(error));
        return false;
    }
    ::close(fd);
    if (st.st_size == 0) {
        ShowQ6Error("The file " + quoted + " is empty.");
        return false;
    }
    return true;
}

bool TQ5Layout::LoadFile(const std::string& fileName, int options)
{
    if (!CheckFileToLoad(fileName))
        return false;
    if (View)
        Viewer()->SetPaintSuspended(true);
    Clear();
    FileName = fileName;
    FileType = GetLayoutFileType(fileName);
    FileTime = WriteTime(fileName);
    Loading = true;
    Incomplete = false;
    if (OnProgress)
        OnProgress(this, 0);
    if (Symbols)
        Symbols->SetName("");

    bool read = false;
    // A reader that stopped at a hierarchy too deep said so already.
    bool toldTooDeep = false;
    // The reader kept every placed-symbol list as it added the records.
    bool counted = false;
    // Every record of the read lies on a layer of the layout already.
    bool layersMade = false;
    // No record of the read is selected.
    bool selectsNothing = false;
    bool outOfMemory = false;
    TFileHost host;
    // The reader reports its share of the load; the passes after it report
    // the rest.
    const TOnProgressEvent report = OnProgress;
    if (report)
        OnProgress = [report](TQ5Layout* layout, int percent) { report(layout, TFileHost::ReadShare(percent)); };
    const auto progress = [&](int percent) {
        if (report)
            report(this, percent);
        host.Progress(percent, std::string());
    };
    try {
        if (FileType == 1) {
            TOpenCIF reader(this, fileName, options, &host);
            read = reader.Read();
            Incomplete = reader.Incomplete();
            toldTooDeep = reader.TooDeep();
            counted = reader.PlacementsCounted();
        } else if (FileType == 2) {
            // The box first (here and below): the dialog that chose the
            // file is gone from the screen before the reader touches it.
            host.StartDialog("Reading OASIS file...");
            TOpenOASIS reader(this, fileName, &host);
            read = reader.Read();
            Incomplete = reader.Incomplete();
            toldTooDeep = reader.TooDeep();
            counted = reader.PlacementsCounted();
            layersMade = reader.LayersMade();
            selectsNothing = reader.SelectsNothing();
        } else if (FileType == 3) {
            host.StartDialog("Reading GDS-II file...");
            TOpenGDS reader(this, fileName, &host);
            read = reader.Read();
            Incomplete = reader.Incomplete();
            toldTooDeep = reader.TooDeep();
            counted = reader.PlacementsCounted();
            layersMade = reader.LayersMade();
        } else if (FileType == 4) {
            TOpenDXF reader(this, fileName, &host);
            host.StartDialogLater("Reading DXF file...");
            read = reader.Read();
            Incomplete = reader.Incomplete();
        } else if (FileType == 5) {
            TOpenEMK reader(this, fileName, &host);
            host.StartDialogLater("Reading EMK file...");
            read = reader.Read();
        } else if (FileType == 7) {
            host.StartDialog("Reading Gerber file...");
            TOpenGBR reader(this, fileName, &host);
            read = reader.Read();
            Incomplete = reader.Incomplete();
        } else if (FileType == 8) {
            TOpenTAP reader(this, fileName, &host);
            host.StartDialogLater("Reading drill file...");
            read = reader.Read();
            Incomplete = reader.Incomplete();
        } else {
            ShowQ6Error(kUnknownType);
        }
    } catch (const std::bad_alloc&) {
        host.Error(kOasisOutOfMemory);
        read = false;
        outOfMemory = true;
    } catch (const std::exception& e) {
        host.Error(e.what());
        read = false;
    }
    OnProgress = report;
    host.StepAside();
    // A cancelled load keeps nothing of what was read and needs no word:
    // its texts go with the host. A reader that ran out of memory outside
    // its own checks may have left a record half made: nothing of it stays,
    // and its memory goes back for the rest of the session. Cancel in the
    // passes after the records ends the load alike, at the end of the pass
    // under way.
    const auto fail = [&] {
        host.EndDialog();
        const bool cancelled = host.CancelRequested();
        if (cancelled || outOfMemory) {
            Clear();
            FileName.clear();
        }
        if (!cancelled)
            host.ShowMessages();
        Changed = false;
        Loading = false;
        // The caller closes the window it made for this load.
        if (View)
            Viewer()->SetPaintSuspended(false);
        if (OnProgress)
            OnProgress(this, 100);
        return false;
    };
    if (!read || host.CancelRequested() || outOfMemory)
        return fail();

    // What the reader found (a damaged file, a read that stopped early) is
    // said before any question about what it read.
    host.ShowMessages();

    // Memory may run out in the passes after the records, more so after a
    // read that ran out of it. Until the hierarchy is whole (its lists
    // made, loops broken) nothing of the read can be kept; after that the
    // layout is kept as read, marked incomplete, and the editor goes on.
    bool hierarchyKept = false;
    try {
        // Loops are broken before the main symbol is chosen, so that the choice
        // sees the graph that stays; a hierarchy too deep to walk is cut below
        // the main symbol that was chosen. The readers kept the symbol index
        // right, so it is not rebuilt here. Each count of the placements walks
        // every record: it is made where a reader did not keep them, and again
        // only where a loop was broken.
        progress(TFileHost::kReadShare);
        // A list that could not be made whole leaves no hierarchy to keep.
        if (!counted && !UpdateSubsymbolLists(this).Stored())
            throw std::bad_alloc();
        const int32_t dummy = GetFreeSymbolIndex();
        const bool loops = BreakHierarchyLoops(dummy);
        // The symbol the load began with stays main only when no cell of the
        // file was taken (the one taken replaces it while both exist).
        const TQ5Symbol* own = Symbols;
        if (loops && !UpdateSubsymbolLists(this).Stored())
            throw std::bad_alloc();
        LocateMainSymbol();
        MainStandIn = Symbols == own;
        const bool tooDeep = CutDeepHierarchy(dummy);
        TQ5Symbol* main = Symbols;
        if (loops || tooDeep) {
            // A file saved after an earlier repair may hold a "DummySymbol" of
            // its own; that one keeps its contents.
            std::string name = "DummySymbol";
            if (FindSymbol(name))
                name += "_" + std::to_string(dummy);
            if (TQ5Symbol* s = AddSymbol(dummy, name)) {
                s->Clear();
                s->UndoList->SetRecording(true);
            }
        }
        if (loops)
            host.Error("The symbol hierarchy contained an infinite loop!\nOne or more symbol instances were changed and "
                       "now point to a dummy symbol.");
        if (tooDeep) {
            if (!toldTooDeep)
                host.Error(THierarchyDepths(kMaxHierarchyDepth).Text());
            Incomplete = true;
        }
        // The hierarchy is whole: what follows only completes the layout.
        hierarchyKept = true;
        host.ShowMessages();
        if (host.CancelRequested())
            return fail();
        // Each pass takes its stretch of the box, and the long walks tell it
        // how far they are; Cancel is answered between the passes.
        TLoadPasses passes(progress);
        std::optional<TPassProgressScope> passScope(&passes);
        host.StepBack(TFileHost::kReadShare + 2);
        passes.Begin(TFileHost::kReadShare + 2, TFileHost::kReadShare + 8);
        StopThreads();
        UpdateBounds();
        if (LeaveOutPlacementsBeyondRange() > 0) {
            host.Warning(kPlacementsBeyondRange);
            host.ShowMessages();
        }
        if (host.CancelRequested())
            return fail();
        passes.Begin(TFileHost::kReadShare + 8, TFileHost::kReadShare + 10);
        // Each walk over the records of a large layout costs seconds.
        if (!layersMade)
            CheckMissingLayers();
        if (host.CancelRequested())
            return fail();
        passes.Begin(TFileHost::kReadShare + 10, TFileHost::kReadShare + 11);
        // The symbols are new: with nothing selected, only the text of the
        // empty selection is left to show.
        if (main && selectsNothing)
            main->PrintSelectionInfo();
        else if (main)
            main->EvaluateSelection();
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->NumInstances = 0;
        if (TQ5Symbol* active = GetActiveSymbol()) {
            active->CountNumInstances(1);
            active->NumInstances = 1;
        }
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->UndoList.SetRecording(true);
        Changed = false;
        if (Layers)
            Layers = SortLayers(Layers);
        else
            AddFirstLayer();
        SelectLayer(0);
        if (View && Painter) {
            // The drawing lists of the first frame walk every record once more:
            // made here while painting waits, with the box, they are ready for
            // the frame the zoom below starts.
            passes.Begin(TFileHost::kReadShare + 11, 99);
            PreparePaint();
            if (host.CancelRequested())
                return fail();
        }
        passScope.reset();
        Loading = false;
        if (View) {
            progress(99);
            Viewer()->SetPaintSuspended(false);
            Viewer()->ZoomAll();
        }
    } catch (const std::bad_alloc&) {
        // The word needs a little memory too; without it the box of the
        // read and the caption say what there is to say.
        const auto tell = [&host] {
            try {
                host.Error(kOasisOutOfMemory);
            } catch (const std::bad_alloc&) {
            }
        };
        if (!hierarchyKept) {
            outOfMemory = true;
            Clear();
            tell();
            return fail();
        }
        Incomplete = true;
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->UndoList.SetRecording(true);
        Changed = false;
        Loading = false;
        host.EndDialog();
        if (View)
            Viewer()->SetPaintSuspended(false);
        tell();
        try {
            host.ShowMessages();
        } catch (const std::bad_alloc&) {
        }
        if (OnProgress)
            OnProgress(this, 100);
        return true;
    }
    host.EndDialog();
    if (OnProgress)
        OnProgress(this, 100);
    return true;
}

void TQ5Layout::WarnOutsideMask()
{
    double width = 0, height = 0;
    if (!View || !Viewer()->ShownMaskSize(width, height))
        return;
    TQ5Symbol* main = Symbols;
    if (!main || main->IsEmpty())
        return;
    const std::array<double, 4> bounds = main->Bounds();
    if (bounds[0] < -width / 2 || bounds[2] > width / 2 || bounds[1] < -height / 2 || bounds[3] > height / 2)
        ShowQ6Message("The layout contains objects outside the mask dimensions!", 3);
}

bool TQ5Layout::SaveFile(TKtFileDialog* dialog)
{
    // A type without a writer leaves the file alone: no question, no backup.
    if (dialog->FilterIndex < 1 || dialog->FilterIndex > 4) {
        ShowQ6Error(kUnknownType);
        return false;
    }
    // The writers' texts and the outcome come in one box.
    TFileHost host;
    std::string backup;
    bool written = false;
    bool cancelled = false;
    const TNamedFile before(dialog->FileName);
    // Memory that runs out before the new file has its name ends the save:
    // the writer goes with its temporary file, the old file keeps its name
    // and needs no second one.
    try {
        const std::string target = dialog->FileName;
        const bool existed = Exists(target);
        if (existed) {
            if (::access(target.c_str(), W_OK) != 0) {
                ShowQ6Error("The file is readonly! Please try again using a different file name.");
                return false;
            }
            if (target == FileName && WriteTime(target) != FileTime &&
                ShowQ6Question("The file on disk has changed.\nDo you want to save anyway and overwrite its contents?",
                               mtYesNo, mrNo) != mrYes)
                return false;
        }
        if (Incomplete && ShowQ6Question("The layout was not loaded completely.\nDo you want to save it anyway?",
                                         mtYesNo, mrNo) != mrYes)
            return false;
        StopThreads();
        ClearAutoSave();
        if (View && GetActiveSymbol())
            Viewer()->StoreGuides();

        // The backup is a second name for the old file, never its only copy:
        // the writer replaces the target only once the new file is complete.
        if (existed) {
            backup = VorBackupName(target);
            std::remove(backup.c_str());
            if (::link(target.c_str(), backup.c_str()) != 0 &&
                !QFile::copy(QString::fromStdString(target), QString::fromStdString(backup)))
                backup.clear();
        }

        VorClearFileError();
        if (dialog->FilterIndex == 4) {
            TSaveDXF writer(this, dialog);
            written = writer.Save();
            // A refusal was said in a box; another folder would not help.
            cancelled = writer.Cancelled() || writer.Refused();
        } else if (dialog->FilterIndex == 1) {
            TSaveCIF writer(this, dialog, &host);
            written = writer.Save();
            cancelled = writer.Refused();
        } else if (dialog->FilterIndex == 2) {
            TSaveOASIS writer(this, dialog, &host);
            written = writer.Save();
            cancelled = writer.Refused();
        } else {
            TSaveGDS writer(this, dialog, &host);
            written = writer.Save();
            cancelled = writer.Refused();
        }
    } catch (const std::bad_alloc&) {
        if (!written && TNamedFile(dialog->FileName) == before) {
            if (!backup.empty())
                std::remove(backup.c_str());
            TellWriteShortage(host);
            return false;
        }
        written = true;
    }

    const std::string& target = dialog->FileName;
    if (written) {
        if (!backup.empty())
            std::remove(backup.c_str());
        try {
            FileName = target;
            FileType = dialog->FilterIndex;
            FileTime = WriteTime(target);
        } catch (const std::bad_alloc&) {
        }
        // The saved state is the new start: what was done before it cannot
        // be taken back, but what was undone can still be redone on it.
        for (TQ5Symbol* s = Symbols; s; s = s->Next)
            s->UndoList.Clear();
        Changed = false;
        Incomplete = false;
        // The file is whole: a word that finds no memory is only a word.
        try {
            host.ShowMessages();
            WarnOutsideMask();
        } catch (const std::bad_alloc&) {
        }
        return true;
    }
    // A cancelled options dialog or a refused file wrote nothing: the old
    // file is as it was.
    if (cancelled) {
        if (!backup.empty())
            std::remove(backup.c_str());
        host.ShowMessages();
        return false;
    }
    try {
        if (Exists(target) && !backup.empty() && Exists(backup))
            host.Error(WithSystemText("Errors while saving file. A backup copy was kept with extension .vortmp", target));
        else
            host.Error(WithSystemText("Unable to save file! Please try again using a different folder or file name or "
                                      "contact Tarnex software for support.",
                                      target));
    } catch (const std::bad_alloc&) {
    }
    // Words that find no memory are lost; the old file is as it was.
    try {
        host.ShowMessages();
    } catch (const std::bad_alloc&) {
    }
    return false;
}

bool TQ5Layout::ExportLayer(TKtFileDialog* dialog, int layerId)
{
    StopThreads();
    bool written = false;
    // A writer that refused the layout said why; another folder would not
    // help.
    bool refused = false;
    TFileHost host;
    const TNamedFile before(dialog->FileName);
    // A writer short of memory ends with its temporary file; the file of
    // that name stays as it was.
    try {
        // A writer that stopped early (cancelled, refused, failed) leaves its
        // progress open: the busy cursor and the bar end with the export.
        int last = 100;
        const auto report = OnProgress;
        const auto finished = qScopeGuard([this, &last, report] {
            OnProgress = report;
            if (report && last < 100)
                report(this, 100);
        });
        if (report)
            OnProgress = [&last, report](TQ5Layout* layout, int percent) {
                last = percent;
                report(layout, percent);
            };
        if (View && GetActiveSymbol())
            Viewer()->StoreGuides();
        VorClearFileError();
        switch (GetLayoutFileType(dialog->FileName)) {
        case 1: {
            TSaveCIF writer(this, dialog, &host);
            written = writer.Save(layerId);
            refused = writer.Refused();
            break;
        }
        case 2: {
            TSaveOASIS writer(this, dialog, &host);
            written = writer.Save(layerId);
            refused = writer.Refused();
            break;
        }
        case 3: {
            TSaveGDS writer(this, dialog, &host);
            written = writer.Save(layerId);
            refused = writer.Refused();
            break;
        }
        case 4: {
            TSaveDXF writer(this, dialog);
            written = writer.Save(layerId);
            if (writer.Cancelled() || writer.Refused())
                return false;
            break;
        }
        case 8: {
            TSaveTAP writer(this, dialog);
            written = writer.Save(layerId);
            // A refused format or coordinate was reported by the writer.
            if (writer.Refused())
                return false;
            break;
        }
        case 5: ShowQ6Error("Unknown file type: EMK"); break;
        case 6: ShowQ6Error("Unknown file type: MAN"); break;
        case 7: {
            TSaveGBR writer(this, dialog);
            written = writer.Save(layerId);
            // The writer said why; another folder would not help.
            if (writer.Refused())
                return false;
            break;
        }
        case 9:
        case 10: {
            TSavePS writer(this, dialog->FileName, &host);
            written = writer.Save(layerId, GetLayoutFileType(dialog->FileName) == 10);
            // A cancel wrote nothing and is no failure to tell.
            if (writer.Cancelled())
                return false;
            refused = writer.Refused();
            break;
        }
        case 11: {
            // The dialog of the window comes first; the wait dialog with its
            // Cancel once the drawing reports.
            TSaveBMP writer(this, dialog, &host);
            host.StartDialogLater("Writing bitmap file...", true);
            written = writer.Save(layerId, true);
            host.EndDialog();
            // A cancel wrote nothing and is no failure to tell.
            if (writer.Cancelled())
                return false;
            refused = writer.Refused();
            break;
        }
        case 12: {
            TSaveSTL writer(this, dialog);
            written = writer.Save(layerId, true);
            // A layer too large was refused with its reason.
            if (writer.Refused())
                return false;
            break;
        }
        default: ShowQ6Error(kUnknownType); break;
        }
    } catch (const std::bad_alloc&) {
        // Short only of its words, the writer had ended its file.
        if (TNamedFile(dialog->FileName) != before)
            return true;
        TellWriteShortage(host);
        return false;
    }
    // Words that find no memory are lost; the file is whole or as it was.
    try {
        if (!written && !refused)
            host.Error(WithSystemText(kExportFailed, dialog->FileName));
        host.ShowMessages();
    } catch (const std::bad_alloc&) {
    }
    return written;
}

bool TQ5Layout::ExportLayerAsBmp(TKtFileDialog* dialog, int layerId, double x1, double y1, double x2, double y2,
                                 double resolution, bool invert)
{
    StopThreads();
    TFileHost host;
    bool written = false;
    const TNamedFile before(dialog->FileName);
    try {
        if (View && GetActiveSymbol())
            Viewer()->StoreGuides();
        if (GetLayoutFileType(dialog->FileName) != 11) {
            ShowQ6Error("Invalid file type!");
            return false;
        }
        VorClearFileError();
        TSaveBMP writer(this, dialog, &host);
        writer.SetMinMaxRes(x1, y1, x2, y2, resolution, invert);
        host.StartDialogLater("Writing bitmap file...", true);
        written = writer.Save(layerId, false);
        host.EndDialog();
        // A refusal said why; a picture drawn coarsely says so.
        if (!written && !writer.Cancelled() && !writer.Refused())
            host.Error(WithSystemText(kExportFailed, dialog->FileName));
    } catch (const std::bad_alloc&) {
        host.EndDialog();
        if (TNamedFile(dialog->FileName) != before)
            return true;
        TellWriteShortage(host);
        return false;
    }
    try {
        host.ShowMessages();
    } catch (const std::bad_alloc&) {
    }
    return written;
}
