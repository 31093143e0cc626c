#include "core/formats/stream/OpenCIF.h"

#include "components/DlgCancel.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/SaveCIF.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/StoredScript.h"
#include "core/objects/VorBkBitmap.h"
#include "core/objects/VorMatrix.h"
#include "foundation/JoinedThread.h"
#include "foundation/KtLayer.h"
#include "foundation/MainThreadSignal.h"
#include "foundation/LogFont.h"

#include <QLabel>
#include <QString>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kStatementLimit = 524285;   // characters kept after the command
constexpr size_t kCommentLimit = 524288;
constexpr int kMaxShownErrors = 9;
constexpr int kMaxNodes = 7200;
constexpr int32_t kRenumberBase = 268435456;
constexpr double kPi = 3.14159265358979323846;
// Text read is given back to the system in steps of this many bytes. A read
// fault maps a whole folio of the file's cache, up to 2 MB of a file just
// written, and so maps again text given back just before it: each step
// gives back this much before it once more.
constexpr int64_t kReleaseStep = 256 * 1024;
constexpr int64_t kReleaseAgain = 2 * 1024 * 1024;
// Bytes of scanned bodies the parser may keep waiting per worker.
constexpr int64_t kQueuedBytesPerWorker = 1024 * 1024;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string Int(int64_t v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

// Valid UTF-8 with at least one multi-byte sequence.
bool ProvesUtf8(const std::string& s)
{
    bool multi = false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (n < 0 || (n == 1 && c < 0xc2))
            return false;
        if (i + static_cast<size_t>(n) >= s.size() && n > 0)
            return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        multi |= n > 0;
        i += static_cast<size_t>(n) + 1;
    }
    return multi;
}

double FromBits(uint32_t low, uint32_t high)
{
    const uint64_t bits = uint64_t{high} << 32 | low;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

enum TKeyword {
    kwWireStyle, kwVorRing, kwQ5Ring, kwVorArcWire, kwQ5ArcWire, kwQ5Arc, kwQ5RPoly, kwQ5Trapezoid, kwFont,
    kwTransform, kwText, kwScript, kwMLScript, kwLSScript, kwLuaScript, kwPythonScript, kwGroup, kwQ5Array,
    kwVorArray, kwVorMeas, kwQ5Meas, kwSnap, kwVorVGuide, kwQ5VGuide, kwVorHGuide, kwQ5HGuide, kwParam, kwBitmap,
    kwComment, kwDatabaseUnit, kwNone
};

// Matched as prefixes without regard to case, in this order.
const char* const kKeywords[] = {
    "VorWireStyle", "VorRing", "Q5Ring", "VorArcWire", "Q5ArcWire", "Q5Arc", "Q5RPoly", "Q5Trapezoid", "VorFont",
    "VorTransform", "VorText", "VorScript", "VorMLScript", "VorLSScript", "VorLuaScript", "VorPythonScript",
    "VorGroup", "Q5Array", "VorArray", "VorMeas", "Q5Meas", "Q5Snap", "VorVGuide", "Q5VGuide", "VorHGuide",
    "Q5HGuide", "Q5Param", "Q5Bitmap", "Q6Comment", "VorDatabaseUnit",
};

TKeyword MatchKeyword(const char* text, size_t& length)
{
    for (int k = 0; k < kwNone; ++k) {
        if (StartsWithNoCase(text, kKeywords[k])) {
            length = std::strlen(kKeywords[k]);
            return static_cast<TKeyword>(k);
        }
    }
    return kwNone;
}

} // namespace

// ============================================================== parser state

class TReadCIFThread {
public:
    explicit TReadCIFThread(TOpenCIF* owner);
    // A definition worker made from the parser's state at a "DS".
    TReadCIFThread(const TReadCIFThread& parser, bool worker);
    // Gives back the objects taken ahead and not made.
    ~TReadCIFThread();
    TReadCIFThread(const TReadCIFThread&) = delete;
    TReadCIFThread& operator=(const TReadCIFThread&) = delete;

    // The parser thread's whole read.
    void Execute();
    // A worker's read of one body.
    void ExecuteDefinition();

    TJoinedThread Thread;

private:
    enum TEnd { endData, endStopped, endDefinition, endNoMemory };

    // ---- reading
    void Read();
    void SkipBlanks();
    void ReadLine();
    void ReadCommentLine();
    void SkipStatement();
    // The text ends before the statement (or comment) being read does.
    void CutShort(TOpenCIF::TCutInside where);
    void ReadVersionLine();
    // Cancelled by the user (or the parser), or past the object budget.
    bool StopRequested() const;
    bool Cancelled() const;
    // One object of the load's budget, taken in batches so that the workers
    // do not contend for it; false past the bound (reported once).
    bool TakeObject();
    TEnd MainLoop();
    void Dispatch(bool& done, TEnd& end);

    // ---- numbers in the statement or comment buffer
    bool Number(const char*& p, int64_t& v);
    bool Field(const char*& p, int64_t& v, const char* word, const char* label);
    bool Coordinate(const char*& p, double& v, const char* word);
    bool Decimal(const char*& p, double& v);
    bool Hex(const char*& p, uint64_t& v);

    // ---- commands
    void InitializeSymbol();
    void SkipSymbolDef();
    void EndDefinition();
    // `create`: an unknown name makes a layer (parser thread only);
    // `evaluate`: a comment read after it that describes no layer is
    // evaluated here (not while a body is only scanned).
    void SelectLayer(bool create, bool evaluate);
    void GetLayerShortName(std::string& name);
    bool GetLayerLongName(const std::string& shortName);
    int CreateLayer(int number, const std::string& shortName, const std::string& longName, int32_t fill,
                    int32_t line, int fillStyle, int lineStyle, int datatype, bool polarity);
    void InsertBox();
    void InsertRoundFlash();
    void InsertSymbolCall();
    // A label statement "94 string x y [layer or size];" starts here.
    bool AtLabel() const;
    // Reads a label statement: its string (quoted with ' or " when it holds
    // blanks or ";", a backslash taking the next character) into `label`,
    // the rest up to ";" into the statement buffer.
    void ReadLabelStatement(std::string& label);
    // The layer a label statement names after its position: its id, -1
    // when it names none (a number there is a text size). Unknown names
    // make a layer on the parser thread.
    int LabelLayer(const char* p);
    void InsertLabel();
    // Notes, while the parser scans a body, that the symbol being defined
    // calls `index`; false after the depth text when that nests too deep.
    // Calls of the top level are not noted: a single one only names the
    // main symbol, which the layout then takes in the top level's place.
    bool Nest(int64_t index);
    // Names each symbol number that a call uses and no DS defines.
    void WarnUndefinedCalls();
    void ReadPolyData();
    void ReadWireData();
    bool ReadData(const char* word);
    void EvaluateSpecialVorantCommand();
    void ReadDatabaseUnit(const char* p);
    void InsertRing(const char* p);
    void InsertQ5Ring(const char* p);
    void InsertArcWire(const char* p);
    void InsertQ5ArcWire(const char* p);
    void InsertQ5Arc(const char* p);
    void InsertQ5RPoly(const char* p);
    void InsertQ5Trapezoid(const char* p);
    void ReadFont(const char* p);
    void ReadTransform(const char* p);
    void InsertText(const char* p);
    void InsertScript(const char* p, int kind);
    void InsertGroup(const char* p);
    void InsertArray(const char* p);
    void InsertMeasurement(const char* p);
    void InsertSnapNode(const char* p);
    void ReadGuides(const char* p, bool vertical);
    void InsertParameter(const char* p);
    // The record last added stands at `lastAt_` (negative when it was left
    // out); its next `count` records are its members.
    void PendMembers(int count);
    // A record that was to be stored is not: a member of the composites
    // open is gone, unless the statement behind it (`fallback`) stands for it.
    void LeftOut(char fallback = 0);
    // Takes one member place of every open composite; closes those filled.
    void MemberTaken();
    void CloseComposite();
    void InsertBitmap(const char* p);
    void InsertComment(const char* p);
    void DropFallback(char command);

    // ---- records
    TVorObject* Record(uint32_t words);
    // False when the record is not stored. A statement behind it that
    // stands for it (`fallback`) is skipped when it is, read when it is not.
    bool AddObject(const vorrec::TBuilt& built, char fallback = 0);
    std::u16string Wide(const std::string& text);

    // ---- messages
    void Error(const std::string& text);
    void Warning(const std::string& text);
    std::string StatementText() const;
    void SyntaxError();
    void MissingLayerError();
    void NestedDSError();
    void UnexpectedDFError();
    void DoProgress();

    // ---- workers
    // `here`: the body is read on this thread.
    void HandOff(TReadCIFThread* worker, bool here);
    // Ends the workers once every body handed off is read.
    void WaitForWorkers();
    void StopWorkers();
    // A worker thread's life: bodies from the queue until the pool closes.
    void WorkerLoop();
    // Gives back the text read since the last call, once it is at least
    // `step` bytes.
    void ReleaseBehind(int64_t step);
    // Gives back the text up to `to`, and the last stretch given back before.
    void ReleaseUpTo(const char* to);

    TOpenCIF* owner_;
    TQ5Layout* layout_;
    const char* start_;
    const char* cur_;
    const char* end_;
    std::string stmt_;
    int64_t statements_ = 0;
    int errors_ = 0;
    int layer_ = -1;
    int wireStyle_ = 0;
    int codePage_ = 0;
    double scale_ = 10.0;
    TQ5Symbol* symbol_ = nullptr;
    bool inDefinition_ = false;
    // Groups and scripts whose members are being read, outermost first:
    // where the record stands (negative for one left out, whose members
    // stand free), the count of member places taken at which its members
    // end, the count of records left out when it began (those left out
    // since are its losses), the change of its own objects (a group's
    // second count), and the nearest of it and the composites around it
    // whose record stands (-1 for none). Counts, not walks over the open
    // composites: a record costs the same at any depth.
    struct TOpenComposite {
        int64_t at;
        int64_t end;
        int64_t leftBefore;
        int64_t ownObjects = 0;
        int64_t standing = -1;
    };
    std::vector<TOpenComposite> open_;
    int64_t placesTaken_ = 0;
    int64_t leftOut_ = 0;
    int64_t lastAt_ = -1;
    std::vector<uint64_t> record_;
    std::vector<double> points_;
    LOGFONTW font_;
    TVorMatrix matrix_;
    int lastPercent_ = -1;
    std::string progressText_;
    char lookahead_ = 0;
    int version_ = 0;
    bool worker_ = false;
    bool outOfMemory_ = false;
    // The parser met a call that nests deeper than a layout keeps: it reads
    // no further. A worker's body then ends in front of that call.
    bool depthStop_ = false;
    bool cutShort_ = false;
    uint64_t allowance_ = 0;
    // The start of the text this thread read and has not given back: a
    // body's own text for a worker; for the parser, all text before the
    // first body a worker still reads.
    const char* released_;
    // Where this thread's text starts: what lies below is another's.
    const char* releaseFloor_;
    // The length of a worker's body, while it waits in the queue.
    int64_t bodyBytes_ = 0;
    // Set once a worker is done with its body's text.
    std::atomic<bool>* done_ = nullptr;

    // The parser's definition workers: a fixed set of threads, started at
    // the first body, taking bodies from a queue of a few per thread, so
    // that a file of many small symbols does not pay a thread per symbol.
    size_t numWorkers_ = 0;
    std::vector<TJoinedThread> workers_;
    std::deque<std::unique_ptr<TReadCIFThread>> queue_;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;   // a body waits, or the pool closes
    std::condition_variable queueRoom_;    // a body was taken
    bool closing_ = false;
    int64_t queuedBytes_ = 0;   // text of the bodies in the queue
    // The bodies handed to workers, in file order, until the parser sees
    // them done. A read fault maps the file's cache around the page it
    // needs, text of bodies already given back included; the parser sweeps
    // all text before the first body still read, so that no such page stays.
    struct TPendingBody {
        explicit TPendingBody(const char* start) : from(start) {}
        const char* from;
        std::atomic<bool> done{false};
    };
    std::deque<TPendingBody> pending_;
};

// ============================================================== TOpenCIF

TOpenCIF::TOpenCIF(TQ5Layout* layout, const std::string& fileName, int options, TFormatHost* host)
    : NumSlots(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u))),
      ReadingReserve(TQ5Symbol::kReadingGrowthReserve), layout_(layout),
      fileName_(fileName), options_(options), host_(host)
{
    if (!host_) {
        ownHost_ = std::make_unique<TFormatHost>();
        host_ = ownHost_.get();
    }
    const size_t slash = fileName.find_last_of('/');
    folder_ = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    for (const TQ5Layer* l = layout ? layout->Layers : nullptr; l; l = l->Next) {
        layerNames_.push_back({l->ShortName, l->LongName, l->Id});
        layerCounter_ = std::max(layerCounter_, l->Id + 1);
    }
    layoutLayers_ = layerNames_.size();
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || ::flock(fd_, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        host_->Error("Error while opening file.");
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = st.st_size;
    if (size_ == 0) {
        // Nothing to read is no layout: say so rather than fail unexplained.
        std::string text = kCIFEmptyFile;
        text.replace(text.find("%s"), 2, fileName);
        host_->Error(text);
        return;
    }
    if (const long page = ::sysconf(_SC_PAGESIZE); page > 0)
        pageSize_ = page;
    void* view = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (view != MAP_FAILED)
        data_ = static_cast<const char*>(view);
    else if (errno == ENOMEM)
        host_->Error("Out of memory! Unable to read entire file.");
    else
        host_->Error("Error while opening file.");
}

TOpenCIF::~TOpenCIF()
{
    if (data_)
        ::munmap(const_cast<char*>(data_), static_cast<size_t>(size_));
    if (fd_ >= 0)
        ::close(fd_);
    if (ownHost_)
        ownHost_->ShowMessages();
}

const char* TOpenCIF::ReleaseText(const char* from, const char* to) const
{
    // The mapping starts on a page; only pages wholly inside the range go,
    // so a page shared with text another thread still reads stays.
    const int64_t first = ((from - data_) + pageSize_ - 1) / pageSize_ * pageSize_;
    const int64_t last = (to - data_) / pageSize_ * pageSize_;
    if (last > first)
        ::madvise(const_cast<char*>(data_ + first), static_cast<size_t>(last - first), MADV_DONTNEED);
    return std::max(from, data_ + last);
}

int TOpenCIF::FindLayer(const std::string& name, bool* longNameOnly)
{
    std::lock_guard<std::mutex> lock(layerMutex_);
    if (longNameOnly)
        *longNameOnly = false;
    for (const TLayerName& l : layerNames_)
        if (l.shortName == name)
            return l.id;
    for (size_t i = 0; i < layerNames_.size(); ++i) {
        if (layerNames_[i].longName == name) {
            if (longNameOnly)
                *longNameOnly = i >= layoutLayers_;
            return layerNames_[i].id;
        }
    }
    return -1;
}

int TOpenCIF::InsertNewLayer(TQ5Layer* layer, bool defaultColours)
{
    std::lock_guard<std::mutex> lock(layerMutex_);
    layer->Id = layerCounter_++;
    // The default colours follow the id, which is known only now: each plain
    // layer of the file gets its own colour.
    if (defaultColours)
        layer->FillColor = layer->LineColor = TQ5Layer::DefaultColor(layer->Id);
    if (layer->LayerNumber < 0 || layout_->LayerExists(layer->LayerNumber, layer->Datatype)) {
        int32_t highest = 0;
        for (const TQ5Layer* l = layout_->Layers; l; l = l->Next)
            highest = std::max(highest, l->LayerNumber);
        layer->LayerNumber = highest + 1;
    }
    TQ5Layer** tail = &layout_->Layers;
    while (*tail)
        tail = &(*tail)->Next;
    *tail = layer;
    layer->Next = nullptr;
    layerNames_.push_back({layer->ShortName, layer->LongName, layer->Id});
    return layer->Id;
}

void TOpenCIF::CancelPressed()
{
    success_ = false;
    stop_ = true;
    if (dialog_)
        dialog_->PostClose();
}

bool TOpenCIF::Read()
{
    // Placements go in as the file gives them: the load repairs the hierarchy.
    const TQ5Layout::TReadScope reading(layout_);
    if (!data_ || !layout_)
        return false;
    success_ = true;
    stop_ = false;
    budget_ = std::make_unique<TObjectBudget>(size_, ObjectLimit, true);
    depths_ = std::make_unique<THierarchyDepths>(TQ5Layout::kMaxHierarchyDepth);
    tooDeep_ = false;
    TReadCIFThread parser(this);
    std::atomic<bool> done{false};
    std::unique_ptr<TDlgCancel> dialog;
    if (host_->Interactive()) {
        dialog = std::make_unique<TDlgCancel>(nullptr);
        dialog->setWindowTitle("Reading file - please wait");
        dialog->Label1->setText("Reading CIF file...");
        dialog->Label2->setText(" ");
        dialog->NumObjects->hide();
        dialog->OnCancel = [this](TDlgCancel*) { CancelPressed(); };
        dialog_ = dialog.get();
    }
    const auto parse = [&] {
        // A shortage on the parser's way out is the load's; the box still
        // hears of the end.
        try {
            parser.Execute();
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
        done = true;
        if (dialog_)
            dialog_->PostClose();
    };
    if (!parser.Thread.Start(parse)) {
        // No thread to spare: the file is read here, without the box.
        dialog_ = nullptr;
        dialog.reset();
        parse();
    }
    if (dialog) {
        dialog->exec();
        if (!done)
            CancelPressed();
    }
    parser.Thread.Join();
    dialog_ = nullptr;
    if (stop_ || host_->CancelRequested())
        success_ = false;
    if (outOfMemory_) {
        host_->Error("Out of memory! Some symbols could not be loaded completely.");
    } else {
        if (const int cut = cutInside_.load(); cut != ciNowhere && success_)
            host_->Error(cut == ciComment ? kCIFCutInComment : kCIFCutInStatement);
        if (wireStylesDropped_)
            host_->Warning("Some wires with flat or extended end-style were changed into rounded end-style.");
        if (labelsCut_ > 0)
            host_->Warning(LabelsCutNotice(labelsCut_));
        if (fieldsTooNarrow_)
            host_->Warning("Some shapes hold values beyond what their records can keep (a regular polygon's "
                           "radius, an arc's points, a wire's width).\nThey were read as the polygons the file "
                           "gives for them, or left out where it gives none.");
        if (badPlacements_)
            host_->Warning(kCIFBadPlacements);
        if (symbolsRenumbered_)
            host_->Error("Syntax error: Duplicate symbol numbers were detected in DS statements.\nSome symbols were "
                         "given a new unique number.");
    }
    if (outOfMemory_)
        incomplete_ = true;
    if (databaseUnit_ > 0)
        layout_->DatabaseUnit = databaseUnit_;
    return success_;
}

// ============================================================== construction

TReadCIFThread::TReadCIFThread(TOpenCIF* owner)
    : owner_(owner), layout_(owner->layout_), start_(owner->data_), cur_(owner->data_),
      end_(owner->data_ + owner->size_), released_(owner->data_), releaseFloor_(owner->data_)
{
    numWorkers_ = static_cast<size_t>(std::max(0, owner->NumSlots));
}

TReadCIFThread::TReadCIFThread(const TReadCIFThread& p, bool worker)
    : owner_(p.owner_), layout_(p.layout_), start_(p.start_), cur_(p.cur_), end_(p.end_),
      statements_(p.statements_), layer_(p.layer_), wireStyle_(p.wireStyle_), codePage_(p.codePage_),
      scale_(p.scale_), symbol_(p.symbol_), inDefinition_(p.inDefinition_), lookahead_(p.lookahead_),
      version_(p.version_), worker_(worker), released_(p.cur_), releaseFloor_(p.cur_)
{
}

// ============================================================== reading

TReadCIFThread::~TReadCIFThread()
{
    if (!workers_.empty())
        StopWorkers();
    owner_->budget_->Give(allowance_);
}

bool TReadCIFThread::Cancelled() const
{
    return owner_->stop_.load(std::memory_order_relaxed) || owner_->host_->CancelRequested();
}

bool TReadCIFThread::StopRequested() const
{
    return Cancelled() || owner_->overBudget_.load(std::memory_order_relaxed);
}

bool TReadCIFThread::TakeObject()
{
    constexpr uint64_t kBatch = 4096;
    if (allowance_ == 0) {
        if (owner_->budget_->Take(kBatch)) {
            allowance_ = kBatch;
        } else if (owner_->budget_->Take(1)) {
            allowance_ = 1;
        } else {
            if (!owner_->overBudget_.exchange(true)) {
                owner_->incomplete_ = true;
                owner_->host_->Error(owner_->budget_->Text());
            }
            return false;
        }
    }
    --allowance_;
    return true;
}

void TReadCIFThread::SkipBlanks()
{
    while (cur_ < end_ && IsBlank(*cur_))
        ++cur_;
    lookahead_ = cur_ < end_ ? *cur_ : 0;
}

void TReadCIFThread::ReadLine()
{
    stmt_.clear();
    const char* semi = static_cast<const char*>(std::memchr(cur_, ';', static_cast<size_t>(end_ - cur_)));
    const char* stop = semi ? semi + 1 : end_;
    const size_t n = static_cast<size_t>(stop - cur_);
    stmt_.assign(cur_, std::min(n, kStatementLimit + 1));
    if (!semi && lookahead_ != 'E')
        CutShort(TOpenCIF::ciStatement);
    cur_ = stop;
    SkipBlanks();
    ++statements_;
}

void TReadCIFThread::SkipStatement()
{
    const char* semi = static_cast<const char*>(std::memchr(cur_, ';', static_cast<size_t>(end_ - cur_)));
    if (!semi)
        CutShort(TOpenCIF::ciStatement);
    cur_ = semi ? semi + 1 : end_;
    SkipBlanks();
    ++statements_;
}

void TReadCIFThread::CutShort(TOpenCIF::TCutInside where)
{
    owner_->incomplete_ = true;
    int none = TOpenCIF::ciNowhere;
    owner_->cutInside_.compare_exchange_strong(none, where);
}

void TReadCIFThread::ReadCommentLine()
{
    stmt_.clear();
    ++cur_;   // "("
    int depth = 1;
    for (; cur_ < end_; ++cur_) {
        const char c = *cur_;
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            break;
        if (c == '\r' || stmt_.size() >= kCommentLimit)
            continue;
        if (c == '\n')
            stmt_ += '\r';
        stmt_ += c;
    }
    if (cur_ >= end_)
        CutShort(TOpenCIF::ciComment);
    // The ";" after a comment may be left out: a statement that starts
    // before it is read as one, not skipped with the comment.
    if (cur_ < end_) {
        ++cur_;
        SkipBlanks();
        if (cur_ < end_ && *cur_ == ';')
            ++cur_;
    }
    SkipBlanks();
    ++statements_;
}

void TReadCIFThread::ReadVersionLine()
{
    SkipBlanks();
    if (lookahead_ != '(')
        return;
    ReadCommentLine();
    struct {
        const char* marker;
        int base;
        int without;
    } const markers[] = {{"Vorant", 0, 0}, {"Ostrada Pro", 200, 200}, {"QZRT", 300, 300}};
    for (const auto& m : markers) {
        const size_t at = stmt_.find(m.marker);
        if (at == std::string::npos)
            continue;
        size_t i = at + std::strlen(m.marker);
        while (i < stmt_.size() && stmt_[i] == ' ')
            ++i;
        if (i >= stmt_.size() || !IsDigit(stmt_[i])) {
            version_ = m.without;
            break;
        }
        int64_t whole = 0;
        for (; i < stmt_.size() && IsDigit(stmt_[i]) && whole < 1000000; ++i)
            whole = whole * 10 + (stmt_[i] - '0');
        int64_t hundredths = 0;
        if (i < stmt_.size() && stmt_[i] == '.') {
            ++i;
            for (int d = 0; d < 2; ++d, ++i)
                hundredths = hundredths * 10 + (i < stmt_.size() && IsDigit(stmt_[i]) ? stmt_[i] - '0' : 0);
        }
        version_ = static_cast<int>(whole * 100 + hundredths + m.base);
        break;
    }
    owner_->version_ = version_;
}

// ============================================================== numbers

bool TReadCIFThread::Number(const char*& p, int64_t& v)
{
    bool negative = false;
    while (*p && !IsDigit(*p)) {
        if (*p == '-')
            negative = true;
        ++p;
    }
    if (!*p)
        return false;
    uint64_t m = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p) {
        const uint64_t d = static_cast<uint64_t>(*p - '0');
        if (m > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            m = m * 10 + d;
    }
    // Whole numbers beyond what a signed 64-bit value holds are no numbers.
    if (overflow || m > static_cast<uint64_t>(INT64_MAX))
        return false;
    v = negative ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
    return true;
}

bool TReadCIFThread::Field(const char*& p, int64_t& v, const char* word, const char* label)
{
    if (Number(p, v))
        return true;
    Error(std::string("Unexpected end of ") + word + " statement# " + Int(statements_) + "\n" + label + " expected");
    return false;
}

bool TReadCIFThread::Coordinate(const char*& p, double& v, const char* word)
{
    int64_t i;
    if (!Number(p, i)) {
        Error(std::string("Unexpected end of ") + word + " statement# " + Int(statements_) +
              "\nCoordinate value expected");
        return false;
    }
    v = static_cast<double>(i) * scale_;
    return true;
}

bool TReadCIFThread::Decimal(const char*& p, double& v)
{
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    const char* first = p;
    if (*p == '+')
        ++first;
    const char* last = first;
    while (*last && (IsDigit(*last) || *last == '.' || *last == 'e' || *last == 'E' || *last == '-' || *last == '+'))
        ++last;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr == first || !std::isfinite(v))
        return false;
    p = r.ptr;
    return true;
}

bool TReadCIFThread::Hex(const char*& p, uint64_t& v)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* first = p;
    while (std::isxdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (p == first || p - first > 16)
        return false;
    std::from_chars(first, p, v, 16);
    return true;
}

// ============================================================== messages

void TReadCIFThread::Error(const std::string& text)
{
    if (errors_++ < kMaxShownErrors)
        owner_->host_->Error(text);
}

void TReadCIFThread::Warning(const std::string& text)
{
    if (errors_ <= kMaxShownErrors)
        owner_->host_->Warning(text);
}

std::string TReadCIFThread::StatementText() const
{
    return stmt_.substr(0, 200);
}

void TReadCIFThread::SyntaxError()
{
    const bool inSymbol = symbol_ && symbol_->Index >= 0;
    Error("Syntax error.\nStatement: " + Int(statements_) + "\n" +
          (inSymbol ? "Symbol: " + Int(symbol_->Index) + "\n" : std::string()) + StatementText());
}

void TReadCIFThread::MissingLayerError()
{
    Error("Missing layer specification.\nStatement: " + Int(statements_) + "\n" + StatementText());
}

void TReadCIFThread::NestedDSError()
{
    Error("Nested symbol definition.\nStatement: " + Int(statements_) + "\n" + StatementText());
}

void TReadCIFThread::UnexpectedDFError()
{
    Error("Unexpected DF statement.\nStatement: " + Int(statements_));
}

void TReadCIFThread::DoProgress()
{
    const int64_t total = end_ - start_;
    if (total < 100)
        return;
    const int percent = static_cast<int>((cur_ - start_) / (total / 100));
    if (percent <= lastPercent_)
        return;
    lastPercent_ = percent;
    owner_->host_->Progress(percent, progressText_);
    if (owner_->dialog_) {
        QLabel* label = owner_->dialog_->Label2;
        const QString text = QString::fromStdString(progressText_);
        SignalMainThread(label, [label, text] { label->setText(text); });
    }
}

// ============================================================== records

TVorObject* TReadCIFThread::Record(uint32_t words)
{
    const size_t n = std::max<size_t>(size_t{words} + 2, 128);
    if (record_.size() < n)
        record_.resize(n);
    std::fill(record_.begin(), record_.begin() + static_cast<std::ptrdiff_t>(n), 0);
    return reinterpret_cast<TVorObject*>(record_.data());
}

bool TReadCIFThread::AddObject(const vorrec::TBuilt& built, char fallback)
{
    lastAt_ = -1;
    const TVorObject* record = built.Record();
    if (!record) {
        LeftOut(fallback);
        return false;
    }
    // A shape its record cannot hold is left out with the notice of the
    // others (the polygon behind its comment stands where there is one).
    if (!built.Holds()) {
        owner_->fieldsTooNarrow_ = true;
        LeftOut(fallback);
        return false;
    }
    if (!symbol_) {
        if (record->Kind() != okSymbol && record->Kind() != okArray)
            SyntaxError();
        return false;
    }
    if (!TakeObject()) {
        LeftOut(fallback);
        return false;
    }
    // A record that holds is refused only for want of memory: the gate
    // lets a read's placements in, and the load leaves out after the read
    // those that reach beyond the range.
    const TStored answer = symbol_->Append(built);
    TVorObject* stored = answer.Record();
    if (!stored) {
        if (answer.Cause() == TStoreCause::NoMemory) {
            outOfMemory_ = true;
            owner_->outOfMemory_ = true;
        } else {
            owner_->fieldsTooNarrow_ = true;
        }
        LeftOut(fallback);
        return false;
    }
    // Counted as they come, not in a walk over the records afterwards.
    if (stored->Kind() == okSymbol || stored->Kind() == okArray) {
        ++symbol_->RefCount;
        if (!symbol_->AddToSubsymbolList(stored->SymbolIndex()).Stored()) {
            outOfMemory_ = true;
            owner_->outOfMemory_ = true;
            return false;
        }
    }
    lastAt_ = static_cast<int64_t>(symbol_->Records().Offset(stored));
    if (!open_.empty()) {
        if (const int64_t standing = open_.back().standing; standing >= 0) {
            stored->SetFlag(ofMember, true);
            // The member of a composite left out is one of its own.
            if (open_.back().at < 0)
                ++open_[static_cast<size_t>(standing)].ownObjects;
        }
        MemberTaken();
    }
    if (fallback)
        DropFallback(fallback);
    return true;
}

std::u16string TReadCIFThread::Wide(const std::string& text)
{
    if (codePage_ == 0 && ProvesUtf8(text))
        codePage_ = 65001;
    const QString s = codePage_ == 65001 ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                         : QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    return s.toStdU16String();
}

// ============================================================== main loop

void TReadCIFThread::Execute()
{
    // A shortage outside a body (sorting layers, the variants) ends the
    // read as any other: said, with the bodies the workers hold finished.
    try {
        Read();
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        owner_->outOfMemory_ = true;
        WaitForWorkers();
    }
}

void TReadCIFThread::Read()
{
    ReadVersionLine();
    symbol_ = layout_->FindSymbol(-1);
    scale_ = 10.0;
    // Past the object budget the read ends as a whole one, with what it has.
    if (MainLoop() == endStopped && Cancelled()) {
        StopWorkers();
        return;
    }
    WaitForWorkers();
    if (Cancelled()) {
        StopWorkers();
        return;
    }
    ReleaseBehind(0);
    progressText_ = "Sorting layers...";
    owner_->host_->Progress(100, progressText_);
    layout_->Layers = layout_->SortLayers(layout_->Layers);
    if (!(owner_->options_ & cifIgnoreExtensions)) {
        progressText_ = "Parameterized symbols...";
        owner_->host_->Progress(100, progressText_);
        std::vector<std::pair<TQ5Symbol*, int32_t>> variants;
        for (TQ5Symbol* s = layout_->Symbols; s; s = s->Next) {
            if (s->Name.rfind("$Q5PSymbol", 0) != 0)
                continue;
            const char* p = s->Name.c_str() + 10;
            int64_t base = 0;
            if (Number(p, base) && base >= 0 && base <= INT32_MAX)
                variants.push_back({s, static_cast<int32_t>(base)});
        }
        for (const auto& [v, base] : variants)
            for (TQ5Symbol* s = layout_->Symbols; s; s = s->Next)
                s->UpdateSymbolInstanceIndices(v->Index, base);
        for (const auto& [v, base] : variants) {
            TQ5Symbol* target = layout_->FindSymbol(base);
            if (!target || target == v) {
                Error("Base symbol of parameterized symbol instance not found!");
                continue;
            }
            target->ImportAsAltData(v);
            // The variant's calls are the target's now.
            if (!target->UpdateSubsymbolList().Stored()) {
                outOfMemory_ = true;
                owner_->outOfMemory_ = true;
            }
            for (TQ5Symbol** link = &layout_->Symbols; *link; link = &(*link)->Next) {
                if (*link == v) {
                    *link = v->Next;
                    break;
                }
            }
            delete v;
        }
    }
    if (TQ5Symbol* main = layout_->FindSymbol(-1); main && !main->UpdateSubsymbolList().Stored()) {
        outOfMemory_ = true;
        owner_->outOfMemory_ = true;
    }
    WarnUndefinedCalls();
    progressText_.clear();
    owner_->host_->Progress(100, progressText_);
}

TReadCIFThread::TEnd TReadCIFThread::MainLoop()
{
    TEnd end = endData;
    bool done = false;
    try {
        while (!done && cur_ < end_) {
            if (StopRequested() || depthStop_)
                return endStopped;
            if (!worker_)
                DoProgress();
            ReleaseBehind(kReleaseStep);
            Dispatch(done, end);
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
        owner_->outOfMemory_ = true;
        // Not the end of the text: a body cut here has no missing DF.
        return endNoMemory;
    } catch (const std::exception& e) {
        Error(e.what());
    }
    return end;
}

void TReadCIFThread::Dispatch(bool& done, TEnd& end)
{
    switch (lookahead_) {
    case '(':
        ReadCommentLine();
        EvaluateSpecialVorantCommand();
        return;
    case '0':
    case '1':
    case '2':
        ReadLine();
        return;
    case '9':
        if (AtLabel())
            InsertLabel();
        else
            ReadLine();
        return;
    case 'B':
        ReadLine();
        if (layer_ < 0)
            MissingLayerError();
        else
            InsertBox();
        return;
    case 'C':
        InsertSymbolCall();
        return;
    case 'D': {
        ReadLine();
        size_t i = 1;
        while (i < stmt_.size() && IsBlank(stmt_[i]))
            ++i;
        const char second = i < stmt_.size() ? stmt_[i] : 0;
        if (second == 'F') {
            if (worker_) {
                EndDefinition();
                done = true;
                end = endDefinition;
            } else if (inDefinition_) {
                // The end of a definition whose symbol was dropped.
                inDefinition_ = false;
                symbol_ = layout_->FindSymbol(-1);
                scale_ = 10.0;
                if (!open_.empty())
                    SyntaxError();
                open_.clear();
            } else {
                UnexpectedDFError();
            }
        } else if (second == 'S') {
            if (worker_ || inDefinition_) {
                NestedDSError();
                if (worker_) {
                    EndDefinition();
                    done = true;
                    end = endDefinition;
                }
            } else {
                inDefinition_ = true;
                InitializeSymbol();
                if (symbol_) {
                    symbol_->GrowthReserve = owner_->ReadingReserve;
                    SkipSymbolDef();
                    inDefinition_ = false;
                    symbol_ = layout_->FindSymbol(-1);
                    scale_ = 10.0;
                }
            }
        } else {
            SyntaxError();
        }
        return;
    }
    case 'E':
        if (worker_) {
            ReadLine();
            SyntaxError();
            EndDefinition();
            done = true;
            end = endDefinition;
        } else {
            while (!open_.empty() && symbol_)
                CloseComposite();
            cur_ = end_;
        }
        return;
    case 'L':
        ReadLine();
        SelectLayer(!worker_, true);
        return;
    case 'P':
        ReadPolyData();
        return;
    case 'W':
        ReadWireData();
        return;
    case 'R':
        ReadLine();
        if (layer_ < 0)
            MissingLayerError();
        else
            InsertRoundFlash();
        return;
    default:
        ReadLine();
        SyntaxError();
        return;
    }
}

// ============================================================== symbols

void TReadCIFThread::InitializeSymbol()
{
    symbol_ = nullptr;
    const char* p = stmt_.c_str() + 2;
    int64_t number;
    if (!Number(p, number) || number > INT32_MAX) {
        Error("Missing symbol number in DS statement# " + Int(statements_));
        return;
    }
    scale_ = 10.0;
    int64_t a, b;
    if (Number(p, a)) {
        if (!Number(p, b)) {
            Error("Missing scaling factor in DS statement# " + Int(statements_));
            return;
        }
        if (a == 0 || b == 0) {
            Error("Invalid scaling factor in DS statement# " + Int(statements_));
            return;
        }
        // A negative factor would mirror the whole symbol without a word.
        if ((a < 0) != (b < 0)) {
            std::string text = kCIFScaleNotPositive;
            text.replace(text.find("%d"), 2, Int(number));
            Error(text);
            return;
        }
        scale_ = static_cast<double>(a) * 10.0 / static_cast<double>(b);
    }
    bool named = false;
    std::string raw;
    if (lookahead_ == '(' && !(end_ - cur_ >= 3 && cur_[1] == 'Q' && cur_[2] == '5'))
        ReadCommentLine();   // "(TESS)" marks symbols of the partner framework; nothing keeps the mark
    if (lookahead_ == '9') {
        ReadLine();
        size_t i = 1;
        while (i < stmt_.size() && IsBlank(stmt_[i]))
            ++i;
        for (; i < stmt_.size() && stmt_[i] != ';' && !IsBlank(stmt_[i]); ++i)
            raw += stmt_[i] == '~' ? ' ' : stmt_[i];
        named = !raw.empty();
    }
    const bool ignore = owner_->options_ & cifIgnoreExtensions;
    if (named && ignore && (raw.rfind("$Vor", 0) == 0 || raw.rfind("$Q5", 0) == 0))
        named = false;
    const std::string text = named ? QString::fromStdU16String(Wide(raw)).toStdString() : std::string();
    const bool q5Auto = named && !ignore && raw.rfind("$Q5Auto", 0) == 0;
    // An automatic symbol of the system is made again from its instances.
    const bool dropped = named && !ignore && (raw.rfind("$VorAuto", 0) == 0 || (q5Auto && version_ > 499));
    const auto nameFor = [&](int32_t index) {
        return !named ? "Symbol" + Int(index) : q5Auto ? "Q5Symbol" + Int(index) : text;
    };
    const auto made = [&](const std::string& name) {
        progressText_ = name.size() > 32 ? name.substr(0, 32) + "..." : name;
    };

    // Most definitions keep their number and name: the layout is asked
    // once whether either is taken, not once for each and again as it adds.
    auto index = static_cast<int32_t>(number);
    if (!dropped) {
        const std::string name = nameFor(index);
        if ((symbol_ = layout_->AddSymbol(index, name))) {
            made(name);
            return;
        }
    }
    if (layout_->FindSymbol(index)) {
        index = kRenumberBase;
        while (layout_->FindSymbol(index))
            ++index;
        owner_->symbolsRenumbered_ = true;
    }
    if (dropped)
        return;
    std::string name = nameFor(index);
    if (named && !q5Auto && layout_->FindSymbol(name)) {
        for (int k = 1;; ++k) {
            const std::string candidate = name + "_" + Int(k);
            if (!layout_->FindSymbol(candidate)) {
                name = candidate;
                break;
            }
        }
    }
    symbol_ = layout_->AddSymbol(index, name);
    made(name);
}

void TReadCIFThread::SkipSymbolDef()
{
    auto worker = std::make_unique<TReadCIFThread>(*this, true);
    const char* body = cur_;
    while (cur_ < end_) {
        if (lookahead_ == 'L') {
            ReadLine();
            SelectLayer(true, false);
        } else if (lookahead_ == '(') {
            ReadCommentLine();
            if (StartsWithNoCase(stmt_.c_str(), "VorWireStyle")) {
                const char* p = stmt_.c_str() + 12;
                int64_t style;
                if (Number(p, style)) {
                    if (owner_->options_ & cifIgnoreWireStyles) {
                        if (style != 0)
                            owner_->wireStylesDropped_ = true;
                    } else {
                        wireStyle_ = static_cast<int>(style);
                    }
                }
            }
        } else if (lookahead_ == 'D') {
            ReadLine();
            size_t i = 1;
            while (i < stmt_.size() && IsBlank(stmt_[i]))
                ++i;
            if (i < stmt_.size() && stmt_[i] == 'F')
                break;
        } else if (AtLabel()) {
            // The layer a label names is made here: workers make none.
            std::string label;
            ReadLabelStatement(label);
            LabelLayer(stmt_.c_str());
        } else if (lookahead_ == 'C') {
            const char* at = cur_;
            ReadLine();
            const char* p = stmt_.c_str() + 1;
            int64_t index;
            if (Number(p, index) && !Nest(index)) {
                // The body is read up to this call.
                cur_ = at;
                worker->end_ = at;
                worker->cutShort_ = true;
                break;
            }
        } else {
            SkipStatement();
        }
    }
    const uint64_t words = static_cast<uint64_t>(cur_ - body) / 8;
    if (words > symbol_->GrowthReserve)
        symbol_->GrowthReserve = words;
    // A body read here is done when the hand-off returns, and its text goes
    // with this reader's next release; one handed to a worker holds this
    // reader's releases back until its worker is done (see ReleaseBehind).
    const bool here = numWorkers_ == 0 || cur_ - body < owner_->InlineBodyBytes;
    worker->bodyBytes_ = cur_ - body;
    HandOff(worker.release(), here);
}

void TReadCIFThread::EndDefinition()
{
    // Fits the placed-symbol list, counted as the records were added, too.
    // Members a composite counts and the definition does not hold are not
    // there: its counts say what it holds.
    if (!open_.empty())
        SyntaxError();
    while (!open_.empty())
        CloseComposite();
    symbol_->MinimizeMemory();
    symbol_->GrowthReserve = TQ5Symbol::kGrowthReserve;
}

void TReadCIFThread::ExecuteDefinition()
{
    if (!symbol_) {
        Error("Unexpected error while reading symbol definition.\nPlease contact Tarnex software for support.");
        return;
    }
    const TEnd end = MainLoop();
    ReleaseBehind(0);
    if (end == endNoMemory) {
        EndDefinition();
        return;
    }
    if (end == endStopped && !Cancelled())
        EndDefinition();
    if (end == endData && cutShort_) {
        EndDefinition();
        return;
    }
    if (end == endData) {
        EndDefinition();
        owner_->incomplete_ = true;
        Error("Unexpected end of file.\nMissing DF statement in symbol \"" + symbol_->Name + "\".");
    }
}

// ============================================================== workers

void TReadCIFThread::HandOff(TReadCIFThread* raw, bool here)
{
    constexpr size_t kQueuedPerWorker = 4;
    std::unique_ptr<TReadCIFThread> worker(raw);
    if (numWorkers_ == 0 || here) {
        worker->ExecuteDefinition();
        return;
    }
    if (workers_.empty()) {
        closing_ = false;
        workers_.reserve(numWorkers_);
        for (size_t i = 0; i < numWorkers_; ++i)
            if (!workers_.emplace_back().Start([this] { WorkerLoop(); })) {
                workers_.pop_back();
                break;
            }
        // Out of threads: the workers there are take the bodies, and
        // without one the parser reads them itself.
        numWorkers_ = workers_.size();
        if (numWorkers_ == 0) {
            worker->ExecuteDefinition();
            return;
        }
    }
    std::unique_lock lock(queueMutex_);
    // A stop (the user's cancel included) raises no signal: it is looked at
    // while the parser waits for room.
    // The text of a queued body stays in memory until its worker is done
    // with it: the queue is bounded in bytes too, though one body always
    // finds room.
    const int64_t bytes = worker->bodyBytes_;
    const int64_t bytesBound = kQueuedBytesPerWorker * static_cast<int64_t>(numWorkers_);
    while ((queue_.size() >= kQueuedPerWorker * numWorkers_ ||
            (!queue_.empty() && queuedBytes_ + bytes > bytesBound)) &&
           !StopRequested())
        queueRoom_.wait_for(lock, std::chrono::milliseconds(10));
    if (StopRequested())
        return;
    worker->done_ = &pending_.emplace_back(worker->released_).done;
    queuedBytes_ += bytes;
    queue_.push_back(std::move(worker));
    queueReady_.notify_one();
}

void TReadCIFThread::WorkerLoop()
{
    for (;;) {
        std::unique_ptr<TReadCIFThread> worker;
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            worker = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= worker->bodyBytes_;
        }
        queueRoom_.notify_one();
        // A body that runs short of memory on the way out is carried back
        // as the load's shortage: this thread has no one else to tell.
        try {
            worker->ExecuteDefinition();
        } catch (const std::bad_alloc&) {
            owner_->outOfMemory_ = true;
        }
        worker->done_->store(true, std::memory_order_release);
    }
}

void TReadCIFThread::ReleaseBehind(int64_t step)
{
    const char* to = cur_;
    if (!worker_) {
        while (!pending_.empty() && pending_.front().done.load(std::memory_order_acquire))
            pending_.pop_front();
        if (!pending_.empty())
            to = std::min(to, pending_.front().from);
    }
    if (to - released_ >= step && to > released_)
        ReleaseUpTo(to);
}

void TReadCIFThread::ReleaseUpTo(const char* to)
{
    const char* from = released_ - std::min<int64_t>(kReleaseAgain, released_ - releaseFloor_);
    released_ = std::max(released_, owner_->ReleaseText(from, to));
}

void TReadCIFThread::WaitForWorkers()
{
    {
        std::lock_guard lock(queueMutex_);
        closing_ = true;
    }
    queueReady_.notify_all();
    for (TJoinedThread& t : workers_)
        t.Join();
    workers_.clear();
}

void TReadCIFThread::StopWorkers()
{
    owner_->stop_ = true;
    WaitForWorkers();
}

// ============================================================== layers

void TReadCIFThread::GetLayerShortName(std::string& name)
{
    size_t i = 1;
    while (i < stmt_.size() && IsBlank(stmt_[i]))
        ++i;
    while (i < stmt_.size() && stmt_[i] != ';' && !IsBlank(stmt_[i]))
        name += stmt_[i++];
    name = QString::fromStdU16String(Wide(name)).toStdString();
}

void TReadCIFThread::SelectLayer(bool create, bool evaluate)
{
    std::string shortName;
    GetLayerShortName(shortName);
    // A name that another layer of this file bears only as its long name
    // is still a layer of its own when a layer-information comment says so.
    bool longNameOnly;
    const int id = owner_->FindLayer(shortName, &longNameOnly);
    if ((id >= 0 && !longNameOnly) || !create) {
        layer_ = id;
        return;
    }
    if (lookahead_ == '(') {
        ReadCommentLine();
        if (GetLayerLongName(shortName))
            return;
        layer_ = id >= 0 ? id : CreateLayer(-1, shortName, std::string(), -1, -1, -1, -1, 0, true);
        if (evaluate)
            EvaluateSpecialVorantCommand();
        return;
    }
    layer_ = id >= 0 ? id : CreateLayer(-1, shortName, std::string(), -1, -1, -1, -1, 0, true);
}

bool TReadCIFThread::GetLayerLongName(const std::string& shortName)
{
    size_t at = stmt_.find("Vorant:");
    size_t skip = 7;
    if (at == std::string::npos) {
        at = stmt_.find("Ostrada:");
        skip = 8;
    }
    if (at == std::string::npos)
        return false;
    const char* p = stmt_.c_str() + at + skip;
    int64_t number = -1;
    if (version_ >= 270) {
        if (!Number(p, number))
            number = -1;
    } else if (!shortName.empty() && IsDigit(shortName[0])) {
        const char* q = shortName.c_str();
        if (!Number(q, number))
            number = -1;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    std::string longName;
    for (; *p && *p != '/' && longName.size() < 127; ++p)
        longName += *p == '~' ? ' ' : *p;
    while (*p && *p != '/')
        ++p;
    if (*p == '/')
        ++p;
    uint64_t fill = 0xffffffff, line = 0xffffffff, datatype = 0, polarity = 1;
    const bool hasFill = Hex(p, fill);
    const bool hasLine = hasFill && Hex(p, line);
    if (hasLine && Hex(p, datatype))
        Hex(p, polarity);
    int fillColor = -1, lineColor = -1, fillStyle = -1, lineStyle = 0;
    if (hasFill) {
        fillColor = static_cast<int>(fill & 0xffffff);
        fillStyle = static_cast<int>((fill >> 24) & 0xf);
        if (fillStyle >= 7)
            fillStyle = -1;
        lineStyle = static_cast<int>((fill >> 28) & 0xf);
        if (lineStyle >= 5)
            lineStyle = 0;
        lineColor = hasLine ? static_cast<int>(line & 0xffffff) : fillColor;
    }
    if (number > INT32_MAX || number < -1)
        number = -1;
    layer_ = CreateLayer(static_cast<int>(number), shortName, QString::fromStdU16String(Wide(longName)).toStdString(),
                         fillColor, lineColor, fillStyle, lineStyle, static_cast<int>(datatype & 0x7fffffff),
                         polarity != 0);
    return true;
}

int TReadCIFThread::CreateLayer(int number, const std::string& shortName, const std::string& longName, int32_t fill,
                                int32_t line, int fillStyle, int lineStyle, int datatype, bool polarity)
{
    if (number < 0 && !shortName.empty() && shortName[0] == 'L' && shortName.size() > 1 && IsDigit(shortName[1])) {
        int n = 0, d = 0;
        const char* first = shortName.c_str() + 1;
        const char* last = shortName.c_str() + shortName.size();
        const auto r = std::from_chars(first, last, n);
        if (r.ec == std::errc() && n >= 0) {
            if (r.ptr < last && *r.ptr == 'D') {
                const auto r2 = std::from_chars(r.ptr + 1, last, d);
                if (r2.ec == std::errc() && r2.ptr == last && d >= 0) {
                    number = n;
                    datatype = d;
                }
            } else if (r.ptr == last) {
                number = n;
            }
        }
    }
    auto* layer = new TQ5Layer(0, number, datatype, longName.empty() ? shortName : longName, fill, line,
                               static_cast<int8_t>(fillStyle), static_cast<uint8_t>(std::max(0, lineStyle)),
                               polarity);
    layer->SetShortName(shortName);
    return owner_->InsertNewLayer(layer, fill == -1);
}

// ============================================================== shapes

void TReadCIFThread::InsertBox()
{
    const char* p = stmt_.c_str() + 1;
    int64_t length, width;
    double x, y;
    if (!Field(p, length, "box", "Length of box") || !Field(p, width, "box", "Width of box") ||
        !Coordinate(p, x, "box") || !Coordinate(p, y, "box"))
        return;
    int64_t dx = 1, dy = 0;
    const bool direction = Number(p, dx) && Number(p, dy);
    const double l = static_cast<double>(length) * scale_;
    const double w = static_cast<double>(width) * scale_;
    if (!direction || dy == 0) {
        auto* r = static_cast<TDpRect*>(Record(8));
        AddObject(vorrec::Build([&] {
            r->Assign(x - l / 2, y - w / 2, x + l / 2, y + w / 2, layer_);
            return r;
        }));
        return;
    }
    const double angle = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / kPi;
    auto* r = static_cast<TDpBox*>(Record(16));
    AddObject(vorrec::Build([&] {
        if (version_ == 200 || version_ == 210)
            r->Assign(x, y, w, l, angle, layer_);
        else
            r->Assign(x, y, l, w, angle, layer_);
        return r;
    }));
}

void TReadCIFThread::InsertRoundFlash()
{
    struct TFlash {
        double r, x, y;
    };
    auto parse = [this](TFlash& f) {
        const char* p = stmt_.c_str() + 1;
        int64_t d, x, y;
        const std::string head = "Unexpected end of RoundFlash statement# " + Int(statements_) + "\n";
        if (!Number(p, d)) {
            Error(head + "Radius of roundflash expected");
            return false;
        }
        if (!Number(p, x)) {
            Error(head + "X coordinate of roundflash expected");
            return false;
        }
        if (!Number(p, y)) {
            Error(head + "Y coordinate of roundflash expected");
            return false;
        }
        f.r = version_ == 200 ? static_cast<double>(d) : static_cast<double>(d) / 2;
        f.x = static_cast<double>(x);
        f.y = static_cast<double>(y);
        return true;
    };
    auto circle = [this](const TFlash& f) {
        auto* c = static_cast<TDpCircle*>(Record(8));
        AddObject(vorrec::Build([&] {
            c->Assign(f.x * scale_, f.y * scale_, f.r * scale_, layer_);
            return c;
        }));
    };
    TFlash flash{};
    if (!parse(flash))
        return;
    for (;;) {
        if (lookahead_ != 'R') {
            circle(flash);
            return;
        }
        const TFlash pending = flash;
        ReadLine();
        if (!parse(flash)) {
            circle(pending);
            return;
        }
        if (pending.x == flash.x && pending.y == flash.y && version_ >= 1 && version_ <= 239) {
            const double mean = (pending.r + flash.r) / 2 * scale_;
            const int nodes = Engine ? Engine->RingNumSegments : 72;
            auto* ring = static_cast<TDpRing*>(Record(16));
            AddObject(vorrec::Build([&] {
                return ring->Assign(flash.x * scale_, flash.y * scale_, flash.x * scale_ + mean, flash.y * scale_,
                                    std::fabs(pending.r - flash.r) * scale_, nodes, layer_)
                           ? ring
                           : nullptr;
            }));
            return;
        }
        circle(pending);
    }
}

bool TReadCIFThread::ReadData(const char* word)
{
    points_.clear();
    bool haveX = false;
    double x = 0;
    while (cur_ < end_ && *cur_ != ';') {
        bool negative = false;
        while (cur_ < end_ && *cur_ != ';' && !IsDigit(*cur_)) {
            if (*cur_ == '-')
                negative = true;
            ++cur_;
        }
        if (cur_ >= end_ || *cur_ == ';')
            break;
        uint64_t m = 0;
        bool overflow = false;
        for (; cur_ < end_ && IsDigit(*cur_); ++cur_) {
            const uint64_t d = static_cast<uint64_t>(*cur_ - '0');
            if (m > (UINT64_MAX - d) / 10)
                overflow = true;
            else
                m = m * 10 + d;
        }
        if (overflow || m > static_cast<uint64_t>(INT64_MAX)) {
            Error(std::string("Unexpected end of ") + word + " statement# " + Int(statements_ + 1) +
                  "\nCannot read nodes");
            points_.clear();
            const char* semi = static_cast<const char*>(std::memchr(cur_, ';', static_cast<size_t>(end_ - cur_)));
            cur_ = semi ? semi : end_;
            break;
        }
        const double v = (negative ? -static_cast<double>(m) : static_cast<double>(m)) * scale_;
        if (!haveX) {
            x = v;
            haveX = true;
        } else {
            try {
                points_.push_back(x);
                points_.push_back(v);
            } catch (const std::bad_alloc&) {
                // The shape is left out for want of memory, which the load
                // says; the read goes on after its statement.
                outOfMemory_ = true;
                owner_->outOfMemory_ = true;
                points_.clear();
                const char* semi = static_cast<const char*>(std::memchr(cur_, ';', static_cast<size_t>(end_ - cur_)));
                cur_ = semi ? semi + 1 : end_;
                SkipBlanks();
                ++statements_;
                return false;
            }
            haveX = false;
        }
    }
    if (cur_ < end_)
        ++cur_;
    else
        CutShort(TOpenCIF::ciStatement);
    SkipBlanks();
    ++statements_;
    return true;
}

void TReadCIFThread::ReadPolyData()
{
    ++cur_;   // "P"
    stmt_ = "P";
    if (!ReadData("polygon") || points_.empty())
        return;
    const auto n = static_cast<unsigned>(points_.size() / 2);
    auto* r = static_cast<TDpPoly*>(Record(TDpPoly::RecordLength(n)));
    AddObject(vorrec::Build([&] {
        r->Assign(points_.data(), n, layer_);
        return r;
    }));
}

void TReadCIFThread::ReadWireData()
{
    ++cur_;   // "W"
    stmt_ = "W";
    // The width is the first number of the statement.
    bool negative = false;
    while (cur_ < end_ && *cur_ != ';' && !IsDigit(*cur_))
        negative |= *cur_++ == '-';
    int64_t width = 0;
    if (cur_ >= end_ || *cur_ == ';') {
        Error("Unexpected end of wire statement# " + Int(statements_ + 1) + "\nWidth of wire expected");
        if (cur_ < end_)
            ++cur_;
        SkipBlanks();
        ++statements_;
        return;
    }
    for (; cur_ < end_ && IsDigit(*cur_) && width < INT64_MAX / 10; ++cur_)
        width = width * 10 + (*cur_ - '0');
    if (!ReadData("wire") || points_.empty())
        return;
    const auto n = static_cast<unsigned>(points_.size() / 2);
    const double w = static_cast<double>(negative ? -width : width) * scale_;
    if (!TDpWire::HoldsWidth(w)) {
        owner_->fieldsTooNarrow_ = true;
        LeftOut();
        return;
    }
    auto* r = static_cast<TDpWire*>(Record(TDpWire::MaxRecordLength(n) + 8));
    AddObject(vorrec::Build([&] {
        r->Assign(points_.data(), n, w, wireStyle_, layer_);
        return r;
    }));
}

void TReadCIFThread::WarnUndefinedCalls()
{
    std::set<int32_t> undefined;
    for (const TQ5Symbol* s = layout_->Symbols; s; s = s->Next) {
        // The placed-symbol list names each child once, without a walk over
        // the records; it stands for them where it holds every call (a
        // list the heap refused holds fewer) and the symbol has no variants
        // (whose calls are not looked at).
        int64_t calls = 0;
        for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
            calls += s->Subsymbols[i].refCount;
        if (calls == s->RefCount && s->CExtra().NumAltData <= 1) {
            for (uint32_t i = 0; i < s->NumSubsymbols; ++i)
                if (!layout_->FindSymbol(s->Subsymbols[i].index))
                    undefined.insert(s->Subsymbols[i].index);
            continue;
        }
        for (const TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            if ((r->Kind() == okSymbol || r->Kind() == okArray) && !layout_->FindSymbol(r->SymbolIndex()))
                undefined.insert(r->SymbolIndex());
    }
    size_t shown = 0;
    for (const int32_t index : undefined) {
        if (shown++ == static_cast<size_t>(kMaxShownErrors)) {
            Warning(Int(static_cast<int64_t>(undefined.size() - kMaxShownErrors)) +
                    " more symbols are called but not defined.");
            break;
        }
        Warning("Symbol " + Int(index) + " is called but not defined.\nIt is replaced by an empty symbol.");
    }
}

bool TReadCIFThread::Nest(int64_t index)
{
    if (index > INT32_MAX || index < INT32_MIN)
        return true;
    if (owner_->depths_->Place(symbol_->Index, static_cast<int32_t>(index)))
        return true;
    depthStop_ = true;
    owner_->tooDeep_ = true;
    owner_->incomplete_ = true;
    Error(owner_->depths_->Text());
    return false;
}

void TReadCIFThread::InsertSymbolCall()
{
    ReadLine();
    const char* p = stmt_.c_str() + 1;
    int64_t index;
    if (!Number(p, index) || index > INT32_MAX) {
        Error("Unexpected end of call statement# " + Int(statements_) + "\nSymbol index expected");
        return;
    }
    const std::string head = "Unexpected end of symbol call statement# " + Int(statements_) + "\n";
    TVorMatrix m;
    for (;;) {
        while (*p && (IsBlank(*p) || IsDigit(*p) || *p == '-' || *p == ','))
            ++p;
        if (!*p || *p == ';')
            break;
        const char c = *p++;
        if (c == 'M') {
            while (IsBlank(*p))
                ++p;
            if (*p == 'X') {
                m.m11 = -m.m11;
                m.m21 = -m.m21;
                m.dx = -m.dx;
            } else if (*p == 'Y') {
                m.m12 = -m.m12;
                m.m22 = -m.m22;
                m.dy = -m.dy;
            } else {
                Error(head + "Mirror direction X or Y expected");
                return;
            }
            ++p;
        } else if (c == 'R') {
            int64_t a, b;
            if (!Number(p, a)) {
                Error(head + "X coordinate for rotation expected");
                return;
            }
            if (!Number(p, b)) {
                Error(head + "Y coordinate for rotation expected");
                return;
            }
            const double len = std::hypot(static_cast<double>(a), static_cast<double>(b));
            if (len == 0) {
                // No direction at all.
                SyntaxError();
                return;
            }
            const double co = static_cast<double>(a) / len, si = static_cast<double>(b) / len;
            auto rotate = [co, si](double& x, double& y) {
                const double nx = co * x - si * y;
                y = si * x + co * y;
                x = nx;
            };
            rotate(m.m11, m.m12);
            rotate(m.m21, m.m22);
            rotate(m.dx, m.dy);
        } else if (c == 'S') {
            double sx, sy;
            if (!Decimal(p, sx)) {
                Error(head + "X factor for scaling expected");
                return;
            }
            if (!Decimal(p, sy)) {
                Error(head + "Y factor for scaling expected");
                return;
            }
            m.m11 *= sx;
            m.m21 *= sx;
            m.dx *= sx;
            m.m12 *= sy;
            m.m22 *= sy;
            m.dy *= sy;
        } else if (c == 'T') {
            int64_t x, y;
            if (!Number(p, x) || !Number(p, y)) {
                Error(head + "X coordinate of translation expected");
                return;
            }
            m.dx += static_cast<double>(x) * scale_;
            m.dy += static_cast<double>(y) * scale_;
        }
    }
    // A call that scales to nothing, or by no number, places nothing a
    // layout can keep: it is left out with its notice (its name statement
    // is read below all the same).
    const double determinant = m.m11 * m.m22 - m.m12 * m.m21;
    const bool placeable = determinant != 0 && std::isfinite(determinant) && std::isfinite(m.dx) && std::isfinite(m.dy);
    if (!placeable)
        owner_->badPlacements_ = true;
    auto& instance = *static_cast<TDpSymbol*>(Record(TDpSymbol::kLength));
    const vorrec::TBuilt built = vorrec::Build([&] {
        instance.Assign(static_cast<int>(index), &m);
        return &instance;
    });
    // A name statement ("91 name" or "9 name") names the instance; labels
    // such as "94 text x y" do not.
    if (lookahead_ == '9' && end_ - cur_ >= 2 && (cur_[1] == '1' || IsBlank(cur_[1]))) {
        ReadLine();
        size_t i = 1;
        if (i < stmt_.size() && stmt_[i] == '1')
            ++i;
        ++i;
        while (i < stmt_.size() && IsBlank(stmt_[i]))
            ++i;
        std::string name;
        while (i < stmt_.size() && stmt_[i] != ';' && name.size() < 63)
            name += stmt_[i++];
        const std::u16string wide = Wide(name);
        instance.SetName(wide.c_str());
    }
    if (placeable)
        AddObject(built);
    else
        LeftOut();
}

// ============================================================== labels

bool TReadCIFThread::AtLabel() const
{
    return lookahead_ == '9' && end_ - cur_ >= 3 && cur_[1] == '4' && IsBlank(cur_[2]);
}

void TReadCIFThread::ReadLabelStatement(std::string& label)
{
    label.clear();
    const char* p = cur_ + 2;
    while (p < end_ && IsBlank(*p))
        ++p;
    if (p < end_ && (*p == '\'' || *p == '"')) {
        const char quote = *p++;
        for (; p < end_ && *p != quote; ++p) {
            if (*p == '\\' && p + 1 < end_)
                ++p;
            // Older files end the lines of a text with a carriage return
            // and a line feed; the text holds the line feed alone.
            else if (*p == '\r' && p + 1 < end_ && p[1] == '\n')
                continue;
            label += *p;
        }
        if (p < end_)
            ++p;
    } else {
        for (; p < end_ && !IsBlank(*p) && *p != ';'; ++p)
            label += *p;
    }
    cur_ = p;
    ReadLine();
}

int TReadCIFThread::LabelLayer(const char* p)
{
    int64_t coordinate;
    if (!Number(p, coordinate) || !Number(p, coordinate))
        return -1;
    while (*p && (IsBlank(*p) || *p == ','))
        ++p;
    if (!std::isalpha(static_cast<unsigned char>(*p)) && *p != '_')
        return -1;
    std::string name;
    while (*p && *p != ';' && !IsBlank(*p))
        name += *p++;
    name = QString::fromStdU16String(Wide(name)).toStdString();
    const int id = owner_->FindLayer(name);
    if (id >= 0 || worker_)
        return id;
    return CreateLayer(-1, name, std::string(), -1, -1, -1, -1, 0, true);
}

void TReadCIFThread::InsertLabel()
{
    std::string raw;
    ReadLabelStatement(raw);
    const char* p = stmt_.c_str();
    double x, y;
    if (!Coordinate(p, x, "label") || !Coordinate(p, y, "label"))
        return;
    const int named = LabelLayer(stmt_.c_str());
    const int layer = named >= 0 ? named : layer_;
    if (layer < 0) {
        MissingLayerError();
        return;
    }
    std::u16string label = Wide(raw);
    if (label.size() > TDpSnapNode::kMaxName) {
        label.resize(TDpSnapNode::kMaxName);
        ++owner_->labelsCut_;
    }
    auto* r = static_cast<TDpSnapNode*>(Record(TDpSnapNode::kLongLength));
    AddObject(vorrec::Build([&] {
        r->AssignLabel(x, y, 0, label.c_str(), 1.0, layer);
        return r;
    }));
}

// ============================================================== extension comments

void TReadCIFThread::DropFallback(char command)
{
    if (lookahead_ == command)
        SkipStatement();
}

void TReadCIFThread::EvaluateSpecialVorantCommand()
{
    const char* text = stmt_.c_str();
    if (StartsWithNoCase(text, "VorWireStyle")) {
        const char* p = text + 12;
        int64_t style;
        if (!Field(p, style, "wire style", "Wire style"))
            return;
        if (owner_->options_ & cifIgnoreWireStyles) {
            if (style != 0)
                owner_->wireStylesDropped_ = true;
        } else {
            wireStyle_ = static_cast<int>(std::clamp<int64_t>(style, 0, 7));
        }
        return;
    }
    if (owner_->options_ & cifIgnoreExtensions)
        return;
    if (!StartsWithNoCase(text, "Vor") && !StartsWithNoCase(text, "Q5") && !StartsWithNoCase(text, "Q6"))
        return;
    size_t length = 0;
    const TKeyword k = MatchKeyword(text, length);
    const char* p = text + length;
    switch (k) {
    case kwVorRing: InsertRing(p); break;
    case kwQ5Ring: InsertQ5Ring(p); break;
    case kwVorArcWire: InsertArcWire(p); break;
    case kwQ5ArcWire: InsertQ5ArcWire(p); break;
    case kwQ5Arc: InsertQ5Arc(p); break;
    case kwQ5RPoly: InsertQ5RPoly(p); break;
    case kwQ5Trapezoid: InsertQ5Trapezoid(p); break;
    case kwFont: ReadFont(p); break;
    case kwTransform: ReadTransform(p); break;
    case kwText: InsertText(p); break;
    case kwScript: InsertScript(p, skC); break;
    case kwMLScript: InsertScript(p, skMatlab); break;
    case kwLSScript: InsertScript(p, skLithoscript); break;
    case kwLuaScript: InsertScript(p, skLua); break;
    case kwPythonScript: InsertScript(p, skPython); break;
    case kwGroup: InsertGroup(p); break;
    case kwQ5Array:
    case kwVorArray: InsertArray(p); break;
    case kwVorMeas:
    case kwQ5Meas: InsertMeasurement(p); break;
    case kwSnap: InsertSnapNode(p); break;
    case kwVorVGuide:
    case kwQ5VGuide: ReadGuides(p, true); break;
    case kwVorHGuide:
    case kwQ5HGuide: ReadGuides(p, false); break;
    case kwParam: InsertParameter(p); break;
    case kwBitmap: InsertBitmap(p); break;
    case kwComment: InsertComment(p); break;
    case kwDatabaseUnit: ReadDatabaseUnit(p); break;
    default: break;
    }
}

void TReadCIFThread::ReadDatabaseUnit(const char* p)
{
    // Only at the top level, where the writer puts it; a value that is no
    // length a layout can have is passed over, as older readers pass over
    // the whole comment.
    if (inDefinition_ || worker_)
        return;
    while (*p == ' ')
        ++p;
    double metres = 0;
    const char* end = p + std::strlen(p);
    const auto r = std::from_chars(p, end, metres);
    if (r.ec == std::errc() && std::isfinite(metres) && metres >= 1e-15 && metres <= 1e-6)
        owner_->databaseUnit_ = metres;
}

void TReadCIFThread::InsertRing(const char* p)
{
    int64_t w, radius;
    double x, y;
    if (!Field(p, w, "ring", "Width of ring") || !Coordinate(p, x, "ring") || !Coordinate(p, y, "ring") ||
        !Field(p, radius, "ring", "Radius of ring"))
        return;
    const double r = static_cast<double>(radius) * scale_;
    auto* ring = static_cast<TDpRing*>(Record(16));
    AddObject(vorrec::Build([&] {
        return ring->Assign(x, y, x + r, y, std::fabs(static_cast<double>(w)) * scale_,
                            Engine ? Engine->RingNumSegments : 72, layer_)
                   ? ring
                   : nullptr;
    }), 'W');
}

void TReadCIFThread::InsertQ5Ring(const char* p)
{
    double x, y, px, py;
    int64_t w, n;
    if (!Coordinate(p, x, "ring") || !Coordinate(p, y, "ring") || !Coordinate(p, px, "ring") ||
        !Coordinate(p, py, "ring") || !Field(p, w, "ring", "Width of ring") ||
        !Field(p, n, "ring", "Ring number of nodes"))
        return;
    // A refused comment leaves the polygon behind it to stand for the ring.
    auto* ring = static_cast<TDpRing*>(Record(16));
    if (n < 0)
        LeftOut('P');
    else
        AddObject(vorrec::Build([&] {
            return ring->Assign(x, y, px, py, std::fabs(static_cast<double>(w)) * scale_,
                                static_cast<int>(std::min<int64_t>(n, TDpRing::kMaxNodes)), layer_)
                       ? ring
                       : nullptr;
        }), 'P');
}

void TReadCIFThread::InsertArcWire(const char* p)
{
    int64_t v;
    double xs, ys, xc, yc, xe, ye;
    if (!Field(p, v, "arcwire", "Width of arcwire") || !Coordinate(p, xs, "arcwire") ||
        !Coordinate(p, ys, "arcwire") || !Coordinate(p, xc, "arcwire") || !Coordinate(p, yc, "arcwire") ||
        !Coordinate(p, xe, "arcwire") || !Coordinate(p, ye, "arcwire"))
        return;
    const uint64_t bits = static_cast<uint64_t>(v < 0 ? -v : v);
    const double width = static_cast<double>(bits & 0x0fffffff) * scale_;
    const unsigned style = static_cast<unsigned>((bits >> 28) & 7);
    const unsigned flags = (v < 0 ? 1u : 0u) | 2u;
    auto* ring = static_cast<TDpRing*>(Record(16));
    AddObject(vorrec::Build([&] {
        return ring->Assign(xc, yc, xs, ys, xe, ye, width, style, flags, Engine ? Engine->ArcNumSegments : 72,
                            layer_)
                   ? ring
                   : nullptr;
    }), 'P');
}

void TReadCIFThread::InsertQ5ArcWire(const char* p)
{
    double xc, yc, xs, ys, xe, ye;
    int64_t w, style, n, flags;
    if (!Coordinate(p, xc, "arcwire") || !Coordinate(p, yc, "arcwire") || !Coordinate(p, xs, "arcwire") ||
        !Coordinate(p, ys, "arcwire") || !Coordinate(p, xe, "arcwire") || !Coordinate(p, ye, "arcwire") ||
        !Field(p, w, "arcwire", "Width of arc-wire") || !Field(p, style, "arcwire", "Arc-wire style") ||
        !Field(p, n, "arcwire", "Arc-wire number of nodes") || !Field(p, flags, "arcwire", "Arc-wire flags"))
        return;
    // A refused comment leaves the polygon behind it to stand for the wire.
    if (!TDpWire::HoldsWidth(std::fabs(static_cast<double>(w)) * scale_)) {
        owner_->fieldsTooNarrow_ = true;
        LeftOut('P');
        return;
    }
    auto* ring = static_cast<TDpRing*>(Record(16));
    if (n < 0)
        LeftOut('P');
    else
        AddObject(vorrec::Build([&] {
            return ring->Assign(xc, yc, xs, ys, xe, ye, std::fabs(static_cast<double>(w)) * scale_,
                                static_cast<unsigned>(style & 7), static_cast<unsigned>(flags & 3),
                                static_cast<int>(std::min<int64_t>(n, TDpRing::kMaxNodes)), layer_)
                       ? ring
                       : nullptr;
        }), 'P');
}

void TReadCIFThread::InsertQ5Arc(const char* p)
{
    double xc, yc, xs, ys, xe, ye;
    int64_t n, cw, fixed;
    if (!Coordinate(p, xc, "arc") || !Coordinate(p, yc, "arc") || !Coordinate(p, xs, "arc") ||
        !Coordinate(p, ys, "arc") || !Coordinate(p, xe, "arc") || !Coordinate(p, ye, "arc") ||
        !Field(p, n, "arc", "Arc number of segments") || !Field(p, cw, "arc", "Arc direction") ||
        !Field(p, fixed, "arc", "Arc-wire radius"))
        return;
    // A count the arc refuses, or points it cannot hold, leave the outline
    // behind the comment as the shape.
    const double points[6] = {xc, yc, xs, ys, xe, ye};
    if (!TDpArc::HoldsPoints(points)) {
        owner_->fieldsTooNarrow_ = true;
        LeftOut('P');
        return;
    }
    auto* arc = static_cast<TDpArc*>(Record(16));
    AddObject(vorrec::Build([&] {
        return arc->Assign(xc, yc, xs, ys, xe, ye,
                           static_cast<int>(std::clamp<int64_t>(n, -1, TDpArc::kMaxNodes)), cw != 0,
                           fixed != 0, layer_)
                   ? arc
                   : nullptr;
    }), 'P');
}

void TReadCIFThread::InsertQ5RPoly(const char* p)
{
    double xc, yc, dx, dy;
    int64_t n;
    if (!Coordinate(p, xc, "regular polygon") || !Coordinate(p, yc, "regular polygon") ||
        !Coordinate(p, dx, "regular polygon") || !Coordinate(p, dy, "regular polygon") ||
        !Field(p, n, "regular polygon", "Regular polygon number of nodes"))
        return;
    // The polygon behind the comment stands for one the record cannot hold.
    if (!TDpRPoly::HoldsOffset(dx, dy)) {
        owner_->fieldsTooNarrow_ = true;
        LeftOut('P');
        return;
    }
    // A count below one, or one that is no whole number (1e309, 2.5: its
    // digits end before the number does), leaves the polygon behind the
    // comment as the shape.
    if (n < TDpRPoly::kMinNodes || *p == '.' || *p == 'e' || *p == 'E') {
        LeftOut('P');
        return;
    }
    auto* r = static_cast<TDpRPoly*>(Record(16));
    AddObject(vorrec::Build([&] {
        return r->Assign(xc, yc, xc + dx, yc + dy, static_cast<int>(std::min<int64_t>(n, kMaxNodes)), layer_)
                   ? r
                   : nullptr;
    }), 'P');
}

void TReadCIFThread::InsertQ5Trapezoid(const char* p)
{
    double v[8];
    for (double& c : v)
        if (!Coordinate(p, c, "trapezoid"))
            return;
    auto* t = static_cast<TDpTrapezoid*>(Record(16));
    AddObject(vorrec::Build([&] {
        t->Assign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], layer_);
        return t;
    }), 'P');
}

void TReadCIFThread::ReadFont(const char* p)
{
    int64_t v[15];
    for (int64_t& x : v) {
        if (!Number(p, x)) {
            Error("Unexpected end of statement# " + Int(statements_) + "\nMissing font information");
            return;
        }
    }
    LOGFONTW f;
    f.lfHeight = static_cast<int32_t>(v[0]);
    f.lfWidth = static_cast<int32_t>(v[1]);
    f.lfEscapement = static_cast<int32_t>(v[2]);
    f.lfOrientation = static_cast<int32_t>(v[3]);
    f.lfWeight = static_cast<int32_t>(v[4]);
    uint8_t bytes[8];
    for (int i = 0; i < 2; ++i) {
        const auto w = static_cast<uint32_t>(v[5 + i]);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    f.lfItalic = bytes[0];
    f.lfUnderline = bytes[1];
    f.lfStrikeOut = bytes[2];
    f.lfCharSet = bytes[3];
    f.lfOutPrecision = bytes[4];
    f.lfClipPrecision = bytes[5];
    f.lfQuality = bytes[6];
    f.lfPitchAndFamily = bytes[7];
    std::string face;
    for (int i = 0; i < 8; ++i) {
        const auto w = static_cast<uint32_t>(v[7 + i]);
        for (int b = 0; b < 4; ++b)
            face += static_cast<char>(w >> (8 * b));
    }
    face.resize(std::strlen(face.c_str()));
    const std::u16string wide = Wide(face);
    std::memset(f.lfFaceName, 0, sizeof f.lfFaceName);
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 31), f.lfFaceName);
    font_ = f;
}

void TReadCIFThread::ReadTransform(const char* p)
{
    int64_t v[12];
    for (int64_t& x : v) {
        if (!Number(p, x)) {
            Error("Unexpected end of statement# " + Int(statements_) + "\nMissing transformation matrix");
            return;
        }
    }
    double d[6];
    for (int i = 0; i < 6; ++i)
        d[i] = FromBits(static_cast<uint32_t>(v[2 * i]), static_cast<uint32_t>(v[2 * i + 1]));
    matrix_ = TVorMatrix(d[0], d[1], d[2], d[3], d[4], d[5]);
}

void TReadCIFThread::InsertText(const char* p)
{
    double x, y;
    int64_t n, h, len;
    if (!Coordinate(p, x, "text") || !Coordinate(p, y, "text") || !Field(p, n, "text", "Number of polygons") ||
        !Field(p, h, "text", "Height") || !Field(p, len, "text", "Number of characters"))
        return;
    if (*p)
        ++p;
    // A comment's line ends read as a carriage return and a line feed; the
    // count is of the text without carriage returns, which it never holds.
    const std::u16string all = Wide(p);
    const auto want = static_cast<size_t>(std::clamp<int64_t>(len, 0, 65535));
    std::u16string text;
    for (size_t i = 0; i < all.size() && text.size() < want; ++i)
        if (all[i] != u'\r')
            text += all[i];
    auto* r = static_cast<TDpScript*>(Record(TDpScript::TextRecordLength(static_cast<unsigned>(text.size())) + 2));
    AddObject(vorrec::Build([&] {
        r->AssignText(&matrix_, &font_, static_cast<int>(h), text.c_str(),
                      static_cast<int>(std::clamp<int64_t>(n, 0, TDpScript::kMaxMembers)), layer_);
        return r;
    }));
    PendMembers(static_cast<int>(std::clamp<int64_t>(n, 0, TDpScript::kMaxMembers)));
}

void TReadCIFThread::InsertScript(const char* p, int kind)
{
    double x, y;
    int64_t g, m, h, max, len;
    if (!Coordinate(p, x, "script") || !Coordinate(p, y, "script") ||
        !Field(p, g, "script", "Number of generated objects") ||
        !Field(p, m, "script", "Number of generated objects") || !Field(p, h, "script", "Text height") ||
        !Field(p, max, "script", "Maximum number of objects") || !Field(p, len, "script", "Number of characters"))
        return;
    const char* nl = std::strchr(p, '\n');
    const char* s = nl ? nl + 1 : p + std::strlen(p);
    std::string script;
    const int64_t want = std::max<int64_t>(0, len);
    while (*s && static_cast<int64_t>(script.size()) < want) {
        if (*s != '\r')
            script += *s;
        ++s;
    }
    // When the count does not end at the comment's end or at a ")" the
    // writer added for balance, the text runs on to the next ")".
    if (*s && *s != ')')
        for (; *s && *s != ')'; ++s)
            if (*s != '\r')
                script += *s;
    auto* r = static_cast<TDpScript*>(Record(TDpScript::ScriptRecordLength(static_cast<unsigned>(script.size())) + 2));
    const int members = static_cast<int>(std::clamp<int64_t>(m, 0, TDpScript::kMaxMembers));
    AddObject(vorrec::Build([&] {
        r->AssignScript(kind, &matrix_, &font_, static_cast<int>(h), script.c_str(), members,
                        static_cast<int>(std::clamp<int64_t>(g, 0, INT32_MAX)),
                        static_cast<int>(std::clamp<int64_t>(max, 0, INT32_MAX)), layer_);
        // A script from a file runs only once the user has let it.
        if (kind != skText)
            r->SetFlag(ofStoredScript, true);
        return r;
    }));
    PendMembers(members);
}

void TReadCIFThread::InsertGroup(const char* p)
{
    double origin[2];
    int64_t e, m;
    if (!Coordinate(p, origin[0], "group") || !Coordinate(p, origin[1], "group") ||
        !Field(p, e, "group", "Number of elements") || !Field(p, m, "group", "Number of objects"))
        return;
    auto* g = static_cast<TDpGroup*>(Record(8));
    AddObject(vorrec::Build([&] {
        g->Assign(origin, static_cast<unsigned>(std::clamp<int64_t>(e, 0, INT32_MAX)),
                  static_cast<unsigned>(std::clamp<int64_t>(m, 0, INT32_MAX)));
        return g;
    }));
    PendMembers(static_cast<int>(std::clamp<int64_t>(e, 0, INT32_MAX)));
}

void TReadCIFThread::InsertArray(const char* p)
{
    int64_t s, c, r;
    double v[6];
    if (!Field(p, s, "array", "Symbol index") || !Field(p, c, "array", "Number of columns") ||
        !Field(p, r, "array", "Number of rows"))
        return;
    for (double& x : v)
        if (!Coordinate(p, x, "array"))
            return;
    int64_t bits[4];
    const char* labels[4] = {"Magnification factor", "Magnification factor", "Rotation angle", "Rotation angle"};
    for (int i = 0; i < 4; ++i)
        if (!Field(p, bits[i], "array", labels[i]))
            return;
    // The magnification's sign is the mirror; one of 0 or of no number, or
    // an angle of no number, places nothing: the array is left out with its
    // notice, and the call behind it stands for it as for other readers.
    const double magnification = FromBits(static_cast<uint32_t>(bits[0]), static_cast<uint32_t>(bits[1]));
    const double angle = FromBits(static_cast<uint32_t>(bits[2]), static_cast<uint32_t>(bits[3]));
    if (magnification == 0 || !std::isfinite(magnification) || !std::isfinite(angle)) {
        owner_->badPlacements_ = true;
        LeftOut('C');
        return;
    }
    auto* a = static_cast<TDpArray*>(Record(16));
    AddObject(vorrec::Build([&] {
        a->Assign(static_cast<int>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX)),
                  static_cast<int>(std::clamp<int64_t>(c, 1, INT32_MAX)),
                  static_cast<int>(std::clamp<int64_t>(r, 1, INT32_MAX)), v[0], v[1], v[2], v[3], v[4], v[5],
                  magnification, angle);
        return a;
    }), 'C');
}

void TReadCIFThread::InsertMeasurement(const char* p)
{
    double v[4];
    for (double& x : v)
        if (!Coordinate(p, x, "measurement"))
            return;
    auto* m = static_cast<TDpMeasurement*>(Record(8));
    AddObject(vorrec::Build([&] {
        m->Assign(v[0], v[1], v[2], v[3]);
        return m;
    }));
}

void TReadCIFThread::InsertSnapNode(const char* p)
{
    double x, y, a;
    if (!Coordinate(p, x, "snap node") || !Coordinate(p, y, "snap node"))
        return;
    if (!Decimal(p, a)) {
        Error("Unexpected end of snap node statement# " + Int(statements_) + "\nAngle expected");
        return;
    }
    auto* s = static_cast<TDpSnapNode*>(Record(64));
    AddObject(vorrec::Build([&] {
        s->Assign(x, y, a, layer_);
        return s;
    }));
}

void TReadCIFThread::ReadGuides(const char* p, bool vertical)
{
    const char* word = vertical ? "vertical guides" : "horizontal guides";
    int64_t count;
    if (!Field(p, count, word, "Guideline information") || !symbol_)
        return;
    std::vector<double> values;
    for (int64_t i = 0; i < count; ++i) {
        int64_t v;
        if (!Field(p, v, word, "Guideline information"))
            return;
        values.push_back(static_cast<double>(v) * (version_ >= 500 ? scale_ : 1.0));
    }
    const double* x;
    const double* y;
    int32_t nx, ny;
    symbol_->GetGuideLines(x, nx, y, ny);
    std::vector<double> vx(x, x + nx), vy(y, y + ny);
    (vertical ? vx : vy).insert((vertical ? vx : vy).end(), values.begin(), values.end());
    symbol_->SetGuideLines(vx.data(), static_cast<int32_t>(vx.size()), vy.data(), static_cast<int32_t>(vy.size()));
}

void TReadCIFThread::InsertParameter(const char* p)
{
    auto* r = static_cast<TDpParameter*>(Record(16));
    bool read = false;
    const vorrec::TBuilt built = vorrec::Build([&] {
        read = r->Assign(p);
        return r;
    });
    if (!read) {
        SyntaxError();
        return;
    }
    AddObject(built);
}

// The members of a composite are records that follow it, and so are those
// of a composite among them: a nested count lies within the outer one.
void TReadCIFThread::PendMembers(int count)
{
    if (count <= 0)
        return;
    TOpenComposite c{lastAt_, placesTaken_ + count, leftOut_};
    c.standing = lastAt_ >= 0 ? static_cast<int64_t>(open_.size()) : open_.empty() ? -1 : open_.back().standing;
    // A nested count lies within the outer one: members it claims beyond
    // are not there.
    if (!open_.empty() && c.end > open_.back().end) {
        c.leftBefore -= c.end - open_.back().end;
        c.end = open_.back().end;
    }
    open_.push_back(c);
}

void TReadCIFThread::LeftOut(char fallback)
{
    if (open_.empty() || (fallback && lookahead_ == fallback))
        return;
    // Every composite around it loses a member; the one it belongs to
    // directly, one of its own objects (where that one was left out too,
    // the record would have been one of the next one's).
    ++leftOut_;
    if (open_.back().at >= 0)
        --open_.back().ownObjects;
    MemberTaken();
}

void TReadCIFThread::MemberTaken()
{
    ++placesTaken_;
    while (!open_.empty() && open_.back().end <= placesTaken_)
        CloseComposite();
}

// Writes what a composite lost into its counts. A group left without
// members is the last record (every one behind it was left out) and goes
// too, which the composites around it lose in turn.
void TReadCIFThread::CloseComposite()
{
    const TOpenComposite c = open_.back();
    open_.pop_back();
    // Places still open at the end of a definition are members not there.
    const int64_t lost = leftOut_ - c.leftBefore + std::max<int64_t>(0, c.end - placesTaken_);
    if (c.at < 0 || (lost == 0 && c.ownObjects == 0))
        return;
    const TVorObject* owner = symbol_->Records().Object(static_cast<uint64_t>(c.at));
    const int64_t members = std::max<int64_t>(0, owner->NumObjects() - lost);
    // Same length, no coordinate moved: the gate has no cause to refuse it.
    if (owner->Kind() == okScript) {
        (void)symbol_->RewriteObj(owner, [&](TVorObject* r) {
            static_cast<TDpScript*>(r)->SetNumMembers(static_cast<int>(members));
            return r;
        });
        return;
    }
    (void)symbol_->RewriteObj(owner, [&](TVorObject* r) {
        auto* group = static_cast<TDpGroup*>(r);
        const int64_t own = std::clamp<int64_t>(group->NumGrouped() + c.ownObjects, 0, members);
        group->SetCounts(static_cast<unsigned>(members), static_cast<unsigned>(own));
        return r;
    });
    if (members > 0 || !symbol_->DropLastRecord(static_cast<uint64_t>(c.at)))
        return;
    ++leftOut_;
    if (!open_.empty() && open_.back().standing >= 0)
        --open_[static_cast<size_t>(open_.back().standing)].ownObjects;
}

void TReadCIFThread::InsertBitmap(const char* p)
{
    uint64_t words[12];
    for (uint64_t& w : words)
        if (!Hex(p, w))
            return;
    if (*p == ' ')
        ++p;
    std::string path = CIFCommentNameText(p);
    if (path.size() > 260)
        path.resize(260);
    path = QString::fromStdU16String(Wide(path)).toStdString();
    std::string found;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        found = path;
    else {
        const size_t slash = path.find_last_of("/\\");
        const std::string other = owner_->folder_ + (slash == std::string::npos ? path : path.substr(slash + 1));
        if (::stat(other.c_str(), &st) == 0)
            found = other;
    }
    float pixels[6];
    double xy[6];
    for (int i = 0; i < 6; ++i) {
        if (words[i] > 0xFFFFFFFFu) {
            SyntaxError();
            return;
        }
        pixels[i] = std::bit_cast<float>(static_cast<uint32_t>(words[i]));
        xy[i] = std::bit_cast<double>(words[6 + i]);
    }
    // Pins on one line or values that are no numbers give no placement.
    if (!TDpBitmap::PixelPointsValid(pixels) || !std::all_of(xy, xy + 6, [](double v) { return std::isfinite(v); })) {
        SyntaxError();
        return;
    }
    if (!found.empty() && !TDpBitmap::FileNameFits(QString::fromStdString(found).toStdU16String())) {
        Warning("Bitmap file name too long:\n" + found + "\nImage object ignored.");
        return;
    }
    std::unique_ptr<TVorBkBitmap> picture;
    if (!found.empty())
        picture = std::make_unique<TVorBkBitmap>(found);
    if (!picture || !picture->Loaded()) {
        Warning(std::string(picture && picture->NotRegular ? TVorBkBitmap::kNotRegularText : "Bitmap file not found:") +
                "\n" + path + "\nImage object ignored.");
        return;
    }
    if (!layout_ || !symbol_) {
        Error("Error storing bitmap data\nStatement: " + Int(statements_));
        return;
    }
    std::copy(pixels, pixels + 6, picture->source);
    std::copy(xy, xy + 6, picture->target);
    const std::u16string file = QString::fromStdString(found).toStdU16String();
    auto* r = static_cast<TDpBitmap*>(Record(91));
    AddObject(vorrec::Build([&] {
        r->Assign(picture->Id, picture->width, picture->height, pixels, xy, file.c_str());
        return r;
    }));
    // Definition workers read pictures at the same time.
    static std::mutex linking;
    std::lock_guard guard(linking);
    layout_->LinkBackgroundBitmap(picture.release());
}

void TReadCIFThread::InsertComment(const char* p)
{
    double x, y;
    if (!Coordinate(p, x, "comment") || !Coordinate(p, y, "comment"))
        return;
    uint64_t when = 0;
    Hex(p, when);
    double time;
    std::memcpy(&time, &when, sizeof time);
    // Author and text: a UTF-16 length, one blank and the text, each on a
    // line of its own.
    auto take = [this](const char*& q, const char* label, std::u16string& out) {
        const char* nl = std::strchr(q, '\n');
        if (!nl) {
            Error("Unexpected end of comment statement# " + Int(statements_) + "\n" + label + " expected");
            return false;
        }
        q = nl + 1;
        int64_t len;
        const char* digits = q;
        if (!Number(digits, len) || len < 0) {
            Error("Unexpected end of comment statement# " + Int(statements_) + "\n" + label + " expected");
            return false;
        }
        q = digits;
        if (*q == ' ')
            ++q;
        std::string rest(q);
        const std::u16string wide = Wide(rest);
        out = wide.substr(0, static_cast<size_t>(std::min<int64_t>(len, static_cast<int64_t>(wide.size()))));
        // Advance past the bytes of what was taken.
        q += QString::fromStdU16String(out).toUtf8().size();
        return true;
    };
    std::u16string author, text;
    if (!take(p, "Author name", author) || !take(p, "Comment", text))
        return;
    auto* c = static_cast<TDpComment*>(
        Record(TDpComment::RecordLength(static_cast<unsigned>(author.size()), static_cast<unsigned>(text.size())) + 2));
    AddObject(vorrec::Build([&] {
        c->Assign(x, y, time, author.c_str(), text.c_str());
        return c;
    }));
}
