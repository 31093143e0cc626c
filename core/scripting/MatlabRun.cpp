// Running a MATLAB script object in Octave.
//
// The editor keeps one octave-cli process. For each run it prepares the
// workspace (the structure `Vorant`) and the path (the folder of the
// commands vor_*), creates a shared memory block for the commands' records,
// runs the script from a file while the wait dialog offers Cancel, reads
// Octave's last error and decodes the block into the script's members.

#include "components/DlgCancel.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/files/SafeFile.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpScript.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/scripting/OctaveProcess.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ObjectBuffer.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/JoinedThread.h"
#include "foundation/KtLayer.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <atomic>
#include <new>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ProgramFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string() + "/";
}

std::string LayoutFolder(const TQ5Layout* layout)
{
    if (!layout || layout->FileName.empty())
        return std::string();
    return fs::path(layout->FileName).parent_path().string() + "/";
}

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// A name no other run (of this or another editor) uses at the same time;
// an identifier after the stem, as Octave reads a script only from a file
// named like one.
std::string UniqueName(const char* stem)
{
    static std::atomic<uint64_t> counter{0};
    static std::mt19937_64 random{std::random_device{}()};
    return std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random() & 0xFFFFFF);
}

// The shared block of one run.
class TSharedBlock {
public:
    ~TSharedBlock() { Close(); }
    // 0: ready; 1: cannot be created; 2: cannot be mapped.
    int Create(uint64_t bytes)
    {
        name_ = UniqueName(objbuf::kBlockNameStem);
        fd_ = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return 1;
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
            return 1;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED)
            return 2;
        view_ = static_cast<uint32_t*>(p);
        bytes_ = bytes;
        return 0;
    }
    void Close()
    {
        if (view_)
            ::munmap(view_, bytes_);
        view_ = nullptr;
        if (fd_ >= 0) {
            ::close(fd_);
            ::shm_unlink(name_.c_str());
        }
        fd_ = -1;
    }
    const std::string& Name() const { return name_; }
    uint32_t* Words() const { return view_; }

private:
    std::string name_;
    int fd_ = -1;
    uint32_t* view_ = nullptr;
    uint64_t bytes_ = 0;
};

// The script as a file in the private folder, removed with this.
class TScriptFile {
public:
    ~TScriptFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    bool Write(const char* script)
    {
        const std::string folder = VorPrivateFolder();
        if (folder.empty())
            return false;
        const std::string path = folder + "/" + UniqueName("vorant_script") + ".m";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        path_ = path;
        const std::string text = script ? script : "";
        const char* p = text.data();
        size_t left = text.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return ::close(fd) == 0 && ok;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n");
    const size_t last = s.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

void ShowStatus(TQ5Layout* layout, const char16_t* text)
{
    if (layout && layout->View)
        layout->View->ShowStatusInfo(text);
}

// Octave's process, started when there is none or the last one ended.
TOctaveProcess* Octave()
{
    if (!Engine->MatlabProcess) {
        Engine->MatlabProcess = new TOctaveProcess;
        Engine->DeleteMatlabProcess = [](TOctaveProcess* octave) { delete octave; };
    }
    TOctaveProcess* octave = Engine->MatlabProcess;
    if (!octave->Running() && !octave->Start())
        return nullptr;
    Engine->MatlabStarted = true;
    return octave;
}

// Runs the script command while the wait dialog offers Cancel: Cancel
// interrupts Octave and ends it when it has not answered in time. True when
// Octave answered.
bool RunWaiting(TOctaveProcess* octave, const std::string& command)
{
    if (!octave->Send({command}))
        return false;
    auto* dialog = new TDlgCancel(KtMainForm());
    dialog->setWindowTitle(QStringLiteral("Matlab"));
    dialog->Label2->setText(QString());
    dialog->NumObjects->setText(QString());
    dialog->CallerProcess = octave->Pid();
    std::atomic<bool> answered{false};
    // ReadReply uses only the descriptor and its own buffer; the main thread
    // touches neither until the thread is joined, Kill aside, which makes
    // the read return.
    TJoinedThread reader;
    const bool started = reader.Start([octave, dialog, &answered] {
        // Short of memory the answer is lost, not the box's close.
        try {
            answered = octave->ReadReply(nullptr, -1);
        } catch (const std::bad_alloc&) {
        }
        dialog->PostClose();
    });
    if (!started) {
        // No thread to spare: the caller waits for the answer itself,
        // without the dialog and its Cancel.
        delete dialog;
        return octave->ReadReply(nullptr, -1);
    }
    bool cancelled = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, dialog, [octave, &answered] {
        if (!answered)
            octave->Kill();
    });
    dialog->OnCancel = [octave, &cancelled, &deadline](TDlgCancel* sender) {
        if (cancelled)
            return;
        cancelled = true;
        sender->Time->setText(QStringLiteral("process cancelled."));
        octave->Interrupt();
        deadline.start(TOctaveProcess::kInterruptWaitMs);
    };
    QApplication::restoreOverrideCursor();
    dialog->exec();
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (!answered && reader.Running()) {
        // The dialog closed some other way: the process cannot be left
        // running the script.
        octave->Kill();
    }
    reader.Join();
    delete dialog;
    return answered;
}

} // namespace

TDpScript* TQ5Symbol::AddMatlabScript(const char* script, const TVorMatrix* matrix, int32_t layer,
                                      int32_t textHeight, const LOGFONTW* font, int32_t memberCount,
                                      int32_t objectCount, int32_t bufferKB)
{
    if (!Engine || !Engine->MatlabAvailable)
        return nullptr;
    if (static_cast<uint32_t>(bufferKB) >= objbuf::kMaxBufferKB) {
        ShowQ6Error(u"Invalid buffer size.");
        return nullptr;
    }
    const bool run = memberCount == 0;
    TOctaveProcess* octave = nullptr;
    if (run) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        ShowStatus(Layout, u"Starting MATLAB engine...");
        octave = Octave();
        if (!octave) {
            QApplication::restoreOverrideCursor();
            ShowQ6Error(u"Unable to connect to Matlab.");
            return nullptr;
        }
    }

    // Where a run short of memory goes back to.
    const TQ5UndoList::TMark mark = UndoList->Mark();
    const unsigned len = TDpScript::ScriptLengthWithoutCR(script);
    auto* scratch = static_cast<TDpScript*>(TempMem.Pt_obj(TDpScript::ScriptRecordLength(len)));
    TStored answer = TStored::NoMemory();
    if (scratch)
        answer = AddObject(vorrec::Build([&] {
            scratch->AssignScript(skMatlab, run ? nullptr : matrix, font, textHeight, script, memberCount,
                                  objectCount, bufferKB, layer);
            return scratch;
        }));
    TVorObject* added = answer.Record();
    if (!added) {
        if (run)
            QApplication::restoreOverrideCursor();
        ShowStoreCause(answer);
        return nullptr;
    }
    if (!run)
        return static_cast<TDpScript*>(added);
    // The storage moves while the run adds objects.
    const uint64_t offset = objects_.Offset(added);
    const auto runs = [&]() -> TDpScript* {
        const uint64_t blockBytes = objbuf::BlockBytes(static_cast<uint32_t>(bufferKB));
        const std::string layoutFolder = LayoutFolder(Layout);
        const std::string programFolder = ProgramFolder();
        std::vector<std::string> prepare = {"clear all", "beep_on_error(false);"};
        if (!layoutFolder.empty())
            prepare.push_back("addpath('" + TOctaveProcess::Quoted(layoutFolder) + "');");
        // The layer table is there (empty) also in a layout without layers:
        // the commands insist on three fields.
        prepare.push_back("Vorant = struct('datasize', " + std::to_string(blockBytes) + ", 'layer', " +
                          std::to_string(layer) +
                          ", 'layers', struct('index', {}, 'layerindex', {}, 'datatype', {}, 'name', {}));");
        int element = 0;
        for (const TQ5Layer* l = Layout ? Layout->Layers : nullptr; l; l = l->Next)
            prepare.push_back("Vorant.layers(" + std::to_string(++element) + ") = struct('index', " +
                              std::to_string(l->Id) + ", 'layerindex', " + std::to_string(l->LayerNumber) +
                              ", 'datatype', " + std::to_string(l->Datatype) + ", 'name', '" +
                              TOctaveProcess::Quoted(l->LongName) + "');");
        if (!programFolder.empty()) {
            if (Exists(programFolder + "mltoolbox/vorant/local/voRantRC.m"))
                prepare.push_back("addpath('" + TOctaveProcess::Quoted(programFolder + "mltoolbox/vorant/local") +
                                  "'); if exist('voRantRC'), voRantRC; end");
            prepare.push_back("addpath('" + TOctaveProcess::Quoted(programFolder + "matlab") + "');");
            if (Exists(programFolder + "matlab/obsolete/rectangle.mex"))
                prepare.push_back("addpath('" + TOctaveProcess::Quoted(programFolder + "matlab/obsolete") + "');");
        }
        prepare.push_back("lasterr('VorantOk');");
        bool alive = octave->Execute(prepare);
        if (!alive)
            ShowQ6Error(u"Unable to connect to Matlab.");

        ShowStatus(Layout, u"Executing script...");
        int32_t members = 0, objects = 0;
        TSharedBlock block;
        TScriptFile file;
        const int made = alive ? block.Create(blockBytes) : -1;
        if (made == 1)
            ShowQ6Error(u"Unable to allocate memory buffer.");
        else if (made == 2)
            ShowQ6Error(u"Unable to access memory buffer, probably because it is too large.");
        else if (made == 0 && !file.Write(script))
            ShowQ6Error(u"Unable to write the script file.");
        else if (made == 0) {
            std::vector<std::string> parameters = {"setenv('" + std::string(objbuf::kBlockEnvironment) + "', '" +
                                                   TOctaveProcess::Quoted(block.Name()) + "');"};
            for (const TVorObject* r = GetObjectList(); r && r->Length() && r->Kind() == okParameter;
                 r = r->NextObject()) {
                const auto* p = static_cast<const TDpParameter*>(r);
                const std::u16string name16 = p->Name();
                const std::string name = QString::fromStdU16String(name16).toStdString();
                // A name that is no variable would be an injected command.
                if (TOctaveProcess::IsIdentifier(name))
                    parameters.push_back(name + " = " + TOctaveProcess::Number(p->Value()) + ";");
                else
                    parameters.push_back("lasterr('Invalid parameter name: " + TOctaveProcess::Quoted(name) + "');");
            }
            block.Words()[0] = 0;
            // run sources the file from within its folder, where Octave's
            // parser reports the line of a syntax error (elsewhere it only
            // names the file), and returns to the current folder afterwards.
            alive = octave->Execute(parameters) &&
                    RunWaiting(octave, "run('" + TOctaveProcess::Quoted(file.Path()) + "');");

            std::string lastError;
            alive = alive && octave->Execute("lasterr", &lastError);
            Engine->MatlabScriptFailed = !alive || lastError.find("VorantOk") == std::string::npos;
            if (alive && Engine->MatlabScriptFailed) {
                const size_t eq = lastError.find('=');
                std::string shown = eq == std::string::npos ? lastError : lastError.substr(eq + 1);
                shown = Trimmed(shown);
                ShowQ6Error(shown);
            }
            if (alive)
                octave->Execute("if exist('vorant_end'), vorant_end(); end");
            const uint32_t capacity = static_cast<uint32_t>(blockBytes / 4);
            const std::string error =
                LoadObjectsfromBuffer(block.Words(), capacity, objects, members, textHeight, font);
            if (!error.empty()) {
                if (octave->Running())
                    octave->Execute("lasterr('" + TOctaveProcess::Quoted(error) + "');");
                ShowQ6Error(error);
            }
            block.Close();
        }
        if (!layoutFolder.empty() && octave->Running())
            octave->Execute("rmpath('" + TOctaveProcess::Quoted(layoutFolder) + "');");

        auto* record = static_cast<TDpScript*>(objects_.Object(offset));
        record->SetNumMembers(members);
        record->SetI32(160, objects);
        TVorObject* result = matrix ? TransformObj(record, matrix) : record;
        QApplication::restoreOverrideCursor();
        return static_cast<TDpScript*>(result);
    };
    try {
        return runs();
    } catch (const std::bad_alloc&) {
        QApplication::restoreOverrideCursor();
        ScriptRun::TakeBackShortRun(*this, mark, offset);
        return nullptr;
    }
}
