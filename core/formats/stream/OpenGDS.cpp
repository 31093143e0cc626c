#include "core/formats/stream/OpenGDS.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/SelectionRange.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/GDSFormat.h"
#include "core/formats/stream/PathEnds.h"
#include "core/formats/stream/StreamNames.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpWire.h"
#include "core/objects/LargePages.h"
#include "core/objects/VorMatrix.h"
#include "foundation/JoinedThread.h"
#include "foundation/KtLayer.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <string_view>
#include <unordered_set>

namespace {

constexpr int kBufferSize = 262144;
// The longest record (a 16-bit length) and zeros behind it, so that a field
// of a record cut short reads as 0 instead of another record's bytes.
constexpr size_t kRecordRoom = 65536 + 16;
// Data bytes from which a record is read in place: more than the widest
// fixed field (8 bytes) and than the zeros behind a copied record.
constexpr size_t kInPlace = 16;
constexpr int kMaxShownErrors = 9;
// Layer ids are 16 bits in the object records.
constexpr int kMaxLayerId = 0xFFFF;
constexpr unsigned kMaxLabel = 63;
// Names a part compares in turn before it hashes them.
constexpr size_t kNamesSearched = 16;
// What a worker takes at a time: small bodies in runs, large ones alone.
constexpr size_t kBodiesPerTurn = 64;
constexpr int64_t kBytesPerTurn = 256 << 10;
// Bodies below this size are parsed by the thread that merges, in turn: a
// worker's part of a tiny body costs more to hand over than to parse.
constexpr int64_t kThreadedBody = 600;
// Placements between a child's box asked for and its use in the merge.
constexpr size_t kBoxesAhead = 8;
// Files below this size are read on one thread: starting workers costs more.
constexpr int64_t kParallelFrom = 4 << 20;
// Distinct layers the threaded read takes; a file with more reads on one
// thread, where the layout's own bound is met record by record.
constexpr size_t kParallelLayers = 4096;
// A read of the file: the longest record fits, and the buffer stays in the
// processor's cache while its records are parsed.
constexpr int kChunk = 256 << 10;

// The processors this process may run on (a process pinned to two runs two
// workers, not one per processor of the machine).
int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::clamp(CPU_COUNT(&set), 1, 16);
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

std::u16string ToU16(const std::string& utf8)
{
    return StreamTextToUtf16(utf8);
}

// A record of the library's frame that the index met (one of the types it
// looks for), or, with length 0, where the records end: one shorter than
// its head, or one the file ends in.
struct TFrameRecord {
    int64_t pos = 0;
    unsigned length = 0;
    uint8_t type = 0;
    uint8_t dataType = 0;
};

// The records of a stretch of the file, followed from a start.
struct TChain {
    std::vector<TFrameRecord> frame;
    // Where its first records begin (at most kSyncRecords).
    std::vector<int64_t> positions;
    // The first record at or past the stretch's end.
    int64_t end = 0;
    // The records ended in the stretch (ENDLIB, or a record cut short).
    bool ended = false;
    bool started = false;
    bool cancelled = false;
};

// Room for the entries of an empty list of the index, which may hold
// millions: the block is asked for large pages before the entries move in,
// as page faults one page at a time cost more than the index's own work.
template <class T> void ReserveLarge(std::vector<T>& list, size_t entries)
{
    list.reserve(entries);
    HintLargePages(list.data());
}

// Appends to a list of the index, each block it grows into taken as above.
template <class T> void AppendLarge(std::vector<T>& list, const T& value)
{
    if (list.size() == list.capacity()) {
        std::vector<T> grown;
        ReserveLarge(grown, std::max<size_t>(64, 2 * list.capacity()));
        grown.insert(grown.end(), list.begin(), list.end());
        list.swap(grown);
    }
    list.push_back(value);
}

// The first records of a stretch that another stretch's records must meet
// for the two to be one sequence.
constexpr size_t kSyncRecords = 64;
// Records that must look well formed one after another at a start found in
// the middle of the file.
constexpr int kProbeRecords = 32;
constexpr uint32_t kIndexCancelStep = 65536;

// The data size the data type allows.
bool DataFits(int dataType, unsigned size)
{
    switch (dataType) {
    case gdNone:
        return size == 0;
    case gdBitArray:
        return size == 2;
    case gdInt2:
        return size % 2 == 0;
    case gdInt4:
    case 4: // four-byte reals
        return size % 4 == 0;
    case gdReal8:
        return size % 8 == 0;
    case gdAscii:
        return true;
    default:
        return false;
    }
}

const char* const kWarnings[] = {
    "Some unrecognized records have been ignored.",
    "The file contains layers with an index higher than 255.",
    "The file contains symbol names with more than 32 characters.\nIf you want to comply with the limits of the "
    "GDS-II file format you need to shorten these symbol names.",
    "The file contains polygons or wires with more than 200 vertices.\nIf you want to comply with the limits of "
    "the GDS-II file format you need to split these objects into smaller ones.",
    "Some polygons with only 1 or 2 vertices have been ignored.",
    "Some wires with only 1 node have been converted into circles.",
    "The file contains absolute angles and magnifications which are not supported!\nSome structures may appear "
    "in the wrong position or with the wrong size.",
    "Some shapes hold values beyond what their records can keep.\nThey were left out.",
    "Some structure references (SREF, AREF) would place their structure beyond the coordinate range.\nThey were "
    "left out.",
    "Some structure references (SREF, AREF) have a magnification (MAG) that is not a positive number.\nThey were "
    "left out.",
};

} // namespace

class TOpenGDS::TRange {
public:
    TRange(const std::string& path, int64_t begin, int64_t end)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), pos_(begin), end_(end)
    {
        // The reads fill the buffer: it is not cleared first.
        buffer_ = static_cast<uint8_t*>(std::malloc(kChunk));
        if (!buffer_ && fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TRange()
    {
        if (fd_ >= 0)
            ::close(fd_);
        std::free(buffer_);
    }
    TRange(const TRange&) = delete;
    TRange& operator=(const TRange&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int64_t Pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= end_; }
    void Start(int64_t begin, int64_t end)
    {
        pos_ = begin;
        end_ = end;
    }
    // The stretches read next lie before `until`.
    void ReadAhead(int64_t until) { ahead_ = until; }
    // n bytes (n <= kChunk) at the position; null where the stretch or the
    // file ends first.
    const uint8_t* Peek(int n)
    {
        if (n > kChunk || pos_ + n > end_)
            return nullptr;
        if (pos_ < bufferPos_ || pos_ + n > bufferPos_ + bufferLength_) {
            // Up to the stretch's end or further ahead where the bodies
            // that follow are read next: one read for them all.
            const int64_t want = std::min<int64_t>(kChunk, std::max(end_, ahead_) - pos_);
            int64_t got = 0;
            while (got < want) {
                const ssize_t r = ::pread(fd_, buffer_ + got, static_cast<size_t>(want - got), pos_ + got);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += r;
            }
            bufferPos_ = pos_;
            bufferLength_ = got;
            if (got < n)
                return nullptr;
        }
        return buffer_ + (pos_ - bufferPos_);
    }
    void Skip(int64_t n) { pos_ += n; }
    // The bytes at the position that are in the buffer and in the stretch
    // (at least 4 unless null), read in first where fewer than 4 are.
    const uint8_t* Window(int64_t* room)
    {
        const uint8_t* p = Peek(4);
        if (p)
            *room = std::min(bufferPos_ + bufferLength_, end_) - pos_;
        return p;
    }
    // Follows the records from `from` until one begins at or past `until`
    // (the file's end: the stretch's end given to Start), into `chain`: the
    // frame records met (those `stops` marks) and, with `positions`, where
    // the first ones begin. Stops after ENDLIB and where a record is shorter
    // than its head or the file ends in one. Asks `cancel` every 65536
    // records.
    template <class Cancel>
    void Follow(int64_t from, int64_t until, const bool* stops, bool positions, TChain& chain, Cancel&& cancel)
    {
        pos_ = from;
        uint32_t records = 0;
        for (;;) {
            const uint8_t* head = Peek(4);
            if (!head) {
                chain.frame.push_back({pos_, 0, 0, 0});
                chain.ended = true;
                chain.end = pos_;
                return;
            }
            const uint8_t* p = head;
            const uint8_t* const limit = buffer_ + bufferLength_;
            const int64_t base = pos_;
            bool frame = false;
            while (limit - p >= 4) {
                const int64_t at = base + (p - head);
                if (at >= until) {
                    pos_ = chain.end = at;
                    return;
                }
                const unsigned length = (static_cast<unsigned>(p[0]) << 8) | p[1];
                if (length < 4) {
                    chain.frame.push_back({at, 0, 0, 0});
                    chain.ended = true;
                    pos_ = chain.end = at;
                    return;
                }
                if (positions && chain.positions.size() < kSyncRecords)
                    chain.positions.push_back(at);
                if (stops[p[2]]) {
                    frame = true;
                    break;
                }
                p += length;
                if ((++records % kIndexCancelStep) == 0 && cancel()) {
                    chain.cancelled = true;
                    pos_ = chain.end = base + (p - head);
                    return;
                }
            }
            pos_ = base + (p - head);
            if (!frame)
                continue;
            const TFrameRecord r{pos_, (static_cast<unsigned>(p[0]) << 8) | p[1], p[2], p[3]};
            // A name is read again from the file once the structures are
            // known: here it only has to be there.
            if (r.type == grSTRNAME && !Peek(static_cast<int>(r.length))) {
                chain.frame.push_back({pos_, 0, 0, 0});
                chain.ended = true;
                chain.end = pos_;
                return;
            }
            pos_ += r.length;
            const bool last = r.type == grENDLIB;
            AppendLarge(chain.frame, r);
            if (last) {
                chain.ended = true;
                chain.end = pos_;
                return;
            }
        }
    }
    // Whether `at` looks like the start of a record: it and the records
    // behind it up to kProbeRecords (or up to ENDLIB) have a known type, an
    // even length and data their data type allows. A start found this way
    // may still be wrong: it counts only where the records followed from it
    // meet the file's own.
    bool Plausible(int64_t at)
    {
        pos_ = at;
        for (int i = 0; i < kProbeRecords; ++i) {
            const uint8_t* h = Peek(4);
            if (!h)
                return false;
            const unsigned length = (static_cast<unsigned>(h[0]) << 8) | h[1];
            if (length < 4 || (length & 1) != 0 || h[2] >= grFirstUnknown || !DataFits(h[3], length - 4))
                return false;
            if (h[2] == grENDLIB)
                return true;
            pos_ += length;
        }
        return true;
    }

private:
    int fd_;
    int64_t pos_;
    int64_t end_;
    int64_t ahead_ = 0;
    uint8_t* buffer_ = nullptr;
    int64_t bufferPos_ = 0;
    int64_t bufferLength_ = 0;
};

struct TOpenGDS::TPart {
    // The records, their placements with indices into `names` instead of
    // symbol indices, and layers as indices into `layers`.
    TVorObjectList list;
    double box[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
    std::vector<uint64_t> placements;
    std::vector<std::string> names;
    // A body placing many names finds them through this open-addressing
    // table of positions in `names` (plus one; 0 is free): no node and no
    // copy of the name per entry.
    std::vector<uint32_t> nameCells;
    std::vector<std::pair<int, int>> layers;
    // The placed names in the order they were checked for nesting.
    std::vector<int> nests;
    // Objects that count against the load's bound.
    uint64_t taken = 0;
    bool flags[fNumFlags] = {};
    int64_t labelsCut = 0;
    // Nothing in the body depends on what came before it, and nothing
    // stopped the parse: the part stands for what one thread would read.
    bool clean = true;
    TRecordPrefault prefault;

    TPart() = default;
    TPart(const TPart&) = delete;
    TPart& operator=(const TPart&) = delete;
    ~TPart() { list.FreeData(); }

    // Empty again, keeping the room of its lists for the next body.
    void Reset()
    {
        list.FreeData();
        list = TVorObjectList();
        std::fill_n(box, 2, TQ5Symbol::kEmptyMin);
        std::fill_n(box + 2, 2, TQ5Symbol::kEmptyMax);
        placements.clear();
        names.clear();
        nameCells.clear();
        layers.clear();
        nests.clear();
        taken = 0;
        std::fill_n(flags, fNumFlags, false);
        labelsCut = 0;
        clean = true;
        prefault = TRecordPrefault();
    }

    // Appends like a symbol being read: the same growth and end marker.
    TVorObject* Append(const TVorObject* record, uint64_t growthReserve)
    {
        const uint32_t words = record->Length();
        const uint64_t reserve = TVorObjectList::GrowthFor(list.data ? list.used : 0, growthReserve);
        const uint64_t at = list.used;
        if ((!list.data || list.used + words >= list.capacity) && !list.AllocMore(words, reserve))
            return nullptr;
        list.used += words;
        ++list.count;
        list.AddZero();
        prefault.Step(list);
        TVorObject* stored = list.Object(at);
        std::memcpy(stored->Words(), record->Words(), size_t{words} * 8);
        if (stored->Kind() == okSymbol || stored->Kind() == okArray) {
            placements.push_back(at);
        } else {
            double b[4] = {TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMin, TQ5Symbol::kEmptyMax, TQ5Symbol::kEmptyMax};
            stored->GetMinMax(b);
            box[0] = std::min(box[0], b[0]);
            box[1] = std::min(box[1], b[1]);
            box[2] = std::max(box[2], b[2]);
            box[3] = std::max(box[3], b[3]);
        }
        return stored;
    }

    int NameId(const std::string& name)
    {
        // Most bodies place few names: those are compared in turn, and
        // only a longer list is hashed.
        if (names.size() < kNamesSearched) {
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    return static_cast<int>(i);
            names.push_back(name);
            return static_cast<int>(names.size() - 1);
        }
        // At most half full, so that a probe stays short.
        if (nameCells.size() < 2 * (names.size() + 1)) {
            std::vector<uint32_t> cells(std::max<size_t>(64, std::bit_ceil(4 * (names.size() + 1))), 0);
            nameCells.swap(cells);
            for (size_t i = 0; i < names.size(); ++i)
                nameCells[Cell(names[i])] = static_cast<uint32_t>(i + 1);
        }
        uint32_t& cell = nameCells[Cell(name)];
        if (!cell) {
            names.push_back(name);
            cell = static_cast<uint32_t>(names.size());
        }
        return static_cast<int>(cell - 1);
    }

private:
    // The cell that holds `name`, or the free one where it goes.
    size_t Cell(std::string_view name) const
    {
        const size_t mask = nameCells.size() - 1;
        size_t cell = std::hash<std::string_view>()(name) & mask;
        while (nameCells[cell] && names[nameCells[cell] - 1] != name)
            cell = (cell + 1) & mask;
        return cell;
    }
};

struct TOpenGDS::TIndexedStructure {
    std::string name;
    int64_t begin = 0, end = 0;
    // Parsed by a worker; a smaller body by the thread that merges.
    bool ForWorkers() const { return end - begin >= kThreadedBody; }
};

TOpenGDS::TOpenGDS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host)
    : ReadingReserve(TQ5Symbol::kReadingGrowthReserve), layout_(layout), fileName_(fileName), host_(host),
      rec_(ownBuffers_.rec), points_(ownBuffers_.points), depths_(TQ5Layout::kMaxHierarchyDepth),
      scratch_(ownBuffers_.scratch)
{
    file_ = std::make_unique<TVorFile>(ToU16(fileName).c_str(), kBufferSize);
    length_ = file_->Length();
    rec_.assign(kRecordRoom, 0);
    points_.assign(800, 0.0);
}

TOpenGDS::TOpenGDS(const TOpenGDS& owner, TRange* range, TPart* part, TBuffers& buffers)
    : ReadingReserve(owner.ReadingReserve), layout_(nullptr), host_(nullptr), scale_(owner.scale_),
      rec_(buffers.rec), points_(buffers.points), depths_(TQ5Layout::kMaxHierarchyDepth), scratch_(buffers.scratch),
      range_(range), part_(part)
{
    if (rec_.size() < kRecordRoom)
        rec_.assign(kRecordRoom, 0);
    if (points_.size() < 800)
        points_.assign(800, 0.0);
}

TOpenGDS::~TOpenGDS() = default;

void TOpenGDS::Error(const std::string& text)
{
    if (part_) {
        part_->clean = false;
        stop_ = true;
        return;
    }
    if (errors_++ >= kMaxShownErrors)
        return;
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TOpenGDS::Warning(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3, 0);
}

void TOpenGDS::Stop(const std::string& text)
{
    Error(text);
    if (part_)
        return;
    stop_ = true;
    incomplete_ = true;
    if (layout_)
        layout_->Incomplete = true;
}

TOpenGDS::TReadResult TOpenGDS::ReadRecord()
{
    if (range_) {
        if (range_->AtEnd())
            return rrEnd;
        const uint8_t* h = range_->Peek(4);
        const unsigned length = h ? (static_cast<unsigned>(h[0]) << 8) | h[1] : 0;
        const uint8_t* b = length >= 4 ? range_->Peek(static_cast<int>(length)) : nullptr;
        if (!b) {
            Stop(std::string());
            return rrBad;
        }
        if (length % 2 != 0 && !Irregular())
            return rrBad;
        range_->Skip(length);
        consumed_ += length;
        recType_ = b[2];
        recDataType_ = b[3];
        recSize_ = length - 4;
        // A record of at least kInPlace data bytes holds every fixed field
        // a handler reads: it is read where it lies in the buffer (valid up
        // to the next record). A shorter one is copied in front of zeros.
        if (recSize_ >= kInPlace) {
            body_ = b + 4;
            return rrRecord;
        }
        std::memcpy(rec_.data(), b + 2, length - 2);
        std::fill_n(rec_.begin() + (length - 2), 16, 0);
        body_ = rec_.data() + 2;
        return rrRecord;
    }
    const int hi = file_->GetByte();
    if (hi < 0)
        return rrEnd;
    const int lo = file_->GetByte();
    if (lo < 0) {
        Stop("The file ends in the middle of a record.");
        return rrBad;
    }
    const unsigned length = (static_cast<unsigned>(hi) << 8) | static_cast<unsigned>(lo);
    if (length < 4) {
        Stop("Invalid record length " + std::to_string(length) + " at byte " + std::to_string(consumed_) + ".");
        return rrBad;
    }
    if (length % 2 != 0 && Irregular() && oddRecords_++ == 0)
        firstOddRecord_ = consumed_;
    consumed_ += length;
    const int body = static_cast<int>(length) - 2;
    if (file_->ReadBytes(rec_.data(), body) != body) {
        Stop("The file ends in the middle of a record.");
        return rrBad;
    }
    recType_ = rec_[0];
    recDataType_ = rec_[1];
    recSize_ = length - 4;
    std::fill_n(rec_.begin() + body, 16, 0);
    body_ = rec_.data() + 2;
    return rrRecord;
}

bool TOpenGDS::ReadBoundary()
{
    // BOUNDARY, LAYER, DATATYPE and XY with at least kInPlace data bytes,
    // then ENDEL, in the buffer: the state is what the five records leave
    // when they are read and handled one by one.
    int64_t room = 0;
    const uint8_t* p = range_->Window(&room);
    if (!p || room < 40)
        return false;
    // The heads of BOUNDARY and LAYER, the layer (not compared), the head of
    // DATATYPE.
    static constexpr uint8_t kHeads[14] = {0, 4, grBOUNDARY, gdNone, 0, 6, grLAYER, gdInt2, 0, 0, 0, 6, grDATATYPE, gdInt2};
    if (std::memcmp(p, kHeads, 8) != 0 || std::memcmp(p + 10, kHeads + 10, 4) != 0 || p[18] != grXY
        || p[19] != gdInt4)
        return false;
    const unsigned xyLength = (static_cast<unsigned>(p[16]) << 8) | p[17];
    if (xyLength < 4 + kInPlace || xyLength % 2 != 0 || 16 + int64_t{xyLength} + 4 > room)
        return false;
    const uint8_t* e = p + 16 + xyLength;
    if (e[0] != 0 || e[1] != 4 || e[2] != grENDEL || e[3] != gdNone)
        return false;
    started_ = true;
    StartElement(grBOUNDARY);
    layer_ = static_cast<int>(ConvertGDSuint2(p + 8));
    if (layer_ > 255)
        flags_[fLayerAbove255] = true;
    datatype_ = static_cast<int>(ConvertGDSuint2(p + 14));
    recType_ = grXY;
    recDataType_ = gdInt4;
    recSize_ = xyLength - 4;
    body_ = p + 20;
    HandleXY();
    element_ = 0;
    recType_ = grENDEL;
    recDataType_ = gdNone;
    recSize_ = 0;
    body_ = rec_.data() + 2;
    std::fill_n(rec_.begin() + 2, 16, 0);
    const int64_t total = 16 + int64_t{xyLength} + 4;
    range_->Skip(total);
    consumed_ += total;
    return true;
}

bool TOpenGDS::Read()
{
    // Placements go in as the file gives them: the load repairs the hierarchy.
    const TQ5Layout::TReadScope reading(layout_);
    budget_ = std::make_unique<TObjectBudget>(length_, ObjectLimit, true);
    if (file_->ShortOfMemory()) {
        Error("Out of memory! Unable to read entire file.");
        return false;
    }
    uint8_t head[6] = {};
    if (file_->ReadBytes(head, 6) != 6 || head[0] != 0x00 || head[1] != 0x06 || head[2] != 0x00 || head[3] != 0x02) {
        Error("The file " + fileName_ + " is not a valid GDS-II file.");
        return false;
    }
    consumed_ = 6;

    const int hi = file_->GetByte(), lo = file_->GetByte();
    const int bgnlibLength = hi < 0 || lo < 0 ? -1 : (hi << 8 | lo);
    if (bgnlibLength != 28) {
        Error("Illegal size of BGNLIB record: " + std::to_string(bgnlibLength));
        return false;
    }
    consumed_ += 28;
    if (file_->ReadBytes(rec_.data(), 26) != 26 || rec_[0] != grBGNLIB || rec_[1] != gdInt2) {
        Error("Missing BGNLIB record.");
        return false;
    }

    TReadResult r = ReadRecord();
    if (r == rrRecord && recType_ == grLIBNAME && recDataType_ == gdAscii)
        libName_ = std::string(GDSTextOfRecord(rec_.data() + 2, recSize_));
    else if (r == rrRecord)
        Error("Missing LIBNAME record.");
    while (r == rrRecord && !(recType_ == grUNITS && recDataType_ == gdReal8))
        r = ReadRecord();
    if (r != rrRecord) {
        Error("Missing UNITS record.");
        return false;
    }
    const double metresPerDbu = recSize_ < 16 ? 0.0 : ConvertGDSreal8(rec_.data() + 10);
    if (recSize_ < 16 || !GDSScaleFromUnits(metresPerDbu, &scale_)) {
        Error("Invalid UNITS record: the database unit must be a positive length.");
        return false;
    }
    if (layout_)
        layout_->DatabaseUnit = scale_ == 1.0 ? kGDSMetresPerDbu : metresPerDbu;
    // Errors of the head are final; from here on the layout gets what was read.
    stop_ = false;
    if (layout_)
        nextIndex_ = std::max(1, layout_->GetFreeSymbolIndex());

    int threads = Threads;
    if (threads == 0)
        threads = length_ >= kParallelFrom ? UsableCores() : 1;
    bool done = false;
    if (threads > 1 && layout_) {
        try {
            done = ReadParallel(threads);
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
            done = true;
        }
    }

    int lastPercent = -1;
    uint32_t records = 0;
    try {
        for (; !done;) {
            r = ReadRecord();
            if (r == rrEnd) {
                Stop("The file ended without ENDLIB record.");
                break;
            }
            if (r == rrBad)
                break;
            const int percent = length_ > 0 ? static_cast<int>(consumed_ * 100.0 / static_cast<double>(length_)) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                if (layout_ && layout_->OnProgress)
                    layout_->OnProgress(layout_, percent);
                if (host_)
                    host_->Progress(percent, std::string());
            }
            HandleRecord();
            if (outOfMemory_)
                break;
            if (stop_)
                break;
            if (host_ && (++records & 4095) == 0 && host_->CancelRequested()) {
                Stop("Reading was cancelled.");
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        outOfMemory_ = true;
    }
    // A structure left open by an early stop is trimmed like a closed one.
    if (symbol_) {
        FinishStructure();
        symbol_ = nullptr;
    }
    if (outOfMemory_) {
        Stop("Unable to allocate more memory.");
        return true;
    }

    if (layout_)
        layout_->ReadLayerMap(Utf16ToUtf8(LayerMapPath(ToU16(fileName_))));
    for (int f = 0; f < fNumFlags; ++f)
        if (flags_[f])
            Warning(kWarnings[f]);
    for (const std::string& words : refusals_)
        Warning(words);
    if (labelsCut_ > 0)
        Warning(LabelsCutNotice(labelsCut_));
    ReportIrregular();
    return true;
}

bool TOpenGDS::Irregular()
{
    if (!part_)
        return true;
    part_->clean = false;
    stop_ = true;
    return false;
}

void TOpenGDS::ReportIrregular()
{
    if (oddRecords_ > 0)
        Warning(std::to_string(oddRecords_) + (oddRecords_ == 1 ? " record has" : " records have") +
                " an odd length, which GDS-II does not allow (the first at byte " + std::to_string(firstOddRecord_) +
                "); the file may be damaged. " + (oddRecords_ == 1 ? "It was" : "They were") +
                " read as " + (oddRecords_ == 1 ? "it stands." : "they stand."));
    if (emptyArrays_ > 0)
        Warning(std::to_string(emptyArrays_) + (emptyArrays_ == 1 ? " array has" : " arrays have") +
                " no columns or rows, or a negative count of them (COLROW), and " +
                (emptyArrays_ == 1 ? "was" : "were") + " left out: in " +
                QuotedNames(emptyArrayPlaces_, static_cast<int64_t>(emptyArrayPlaces_.size())) + ".");
    // Only a read to the end saw every structure.
    if (!layout_ || incomplete_)
        return;
    std::vector<std::string> undefined;
    int64_t count = 0;
    for (const TQ5Symbol* s = layout_->Symbols; s; s = s->Next)
        if (s->Index >= 0 && !defined_.count(s) && count++ < 5)
            undefined.push_back(s->Name);
    if (count > 0)
        Warning(UndefinedCellsNotice(count, undefined, "structure"));
}

bool TOpenGDS::ReadParallel(int threads)
{
    TRange index(fileName_, consumed_, length_);
    if (!index.IsOpen())
        return false;

    std::mutex mutex;
    std::condition_variable changed;
    // Wakes the merge when the part it waits for (`wanted`) is read.
    std::condition_variable ready;
    size_t wanted = 0;
    std::vector<TIndexedStructure> structures;
    // Null where a body is not (yet) read whole.
    std::vector<std::unique_ptr<TPart>> parts;
    // The structures the workers parse, in file order; `next` and
    // `finished` count these.
    std::vector<size_t> threaded;
    size_t next = 0, finished = 0;
    bool indexed = false;
    std::atomic<bool> abort{false};

    // The index: every structure's name and body. Anything but a plain
    // sequence of structures up to ENDLIB is left to the reading on one
    // thread. The file is cut into one stretch per thread, and each thread
    // follows the records of its stretch from the first place that looks
    // like the start of one (the workers before they parse, this thread
    // from the head). Where the records of one stretch, followed on, meet
    // those found in the next, the two are one sequence; where they do not,
    // this thread follows the next stretch itself.
    // A body ends at ENDSTR; a record of the library's frame inside one is
    // left to the reading on one thread.
    bool stops[256] = {};
    for (const int t : {grENDSTR, grHEADER, grBGNLIB, grLIBNAME, grUNITS, grENDLIB, grBGNSTR, grSTRNAME})
        stops[t] = true;
    const int stretches = static_cast<int>(std::clamp<int64_t>((length_ - consumed_) / (1 << 20), 1, threads));
    std::vector<int64_t> cuts;
    for (int k = 0; k <= stretches; ++k)
        cuts.push_back(consumed_ + (length_ - consumed_) * k / stretches);
    std::vector<TChain> chains(static_cast<size_t>(stretches));
    std::atomic<bool> indexAbort{false};
    std::atomic<int> nextStretch{1};
    int followed = 0;
    auto follow = [&](int k, TRange& range) {
        TChain& chain = chains[static_cast<size_t>(k)];
        const int64_t until = cuts[static_cast<size_t>(k) + 1];
        auto cancel = [&] { return indexAbort.load(std::memory_order_relaxed) || abort.load(std::memory_order_relaxed); };
        range.Start(cuts[static_cast<size_t>(k)], length_);
        try {
            for (int64_t at = cuts[static_cast<size_t>(k)]; at < until && !chain.started; ++at) {
                // A stretch where nothing looks like a record is left to
                // this thread, which looks for a cancel as it goes.
                if ((at & 0xFFFF) == 0 && cancel())
                    return;
                if (range.Plausible(at)) {
                    chain.started = true;
                    range.Follow(at, until, stops, true, chain, cancel);
                }
            }
        } catch (const std::bad_alloc&) {
            chain = TChain();
        }
    };

    // Parses one body into its part; false when a cancel cut it short.
    auto parse = [&](const TIndexedStructure& structure, TPart& target, TRange& range, TBuffers& buffers) {
        TPart* part = &target;
        bool whole = true;
        if (!range.IsOpen()) {
            part->clean = false;
        } else {
            range.Start(structure.begin, structure.end);
            // Room for the records at once, about what the body holds
            // (a rectangle's 68 bytes make 8 words): no copies as the
            // block grows, and large pages from the start. Only what is
            // written becomes resident; the rest goes with the trimming.
            TRecordPrefault::StartBlock(part->list,
                                        static_cast<uint64_t>(structure.end - structure.begin) / 4 + 64);
            part->prefault.Step(part->list);
            try {
                TOpenGDS worker(*this, &range, part, buffers);
                uint32_t records = 0, checked = 0;
                for (;;) {
                    if (worker.ReadBoundary()) {
                        records += 5;
                    } else {
                        const TReadResult r = worker.ReadRecord();
                        if (r != rrRecord)
                            break;
                        worker.HandleRecord();
                        ++records;
                    }
                    if (worker.stop_ || worker.outOfMemory_) {
                        part->clean = false;
                        break;
                    }
                    if (records - checked >= 4096) {
                        checked = records;
                        if (abort.load(std::memory_order_relaxed)) {
                            whole = false;
                            break;
                        }
                    }
                }
                std::copy(worker.flags_, worker.flags_ + fNumFlags, part->flags);
                part->labelsCut = worker.labelsCut_;
                // The merge takes the names from their list: the table goes
                // here, beside the parsing, instead of with the part on the
                // merging thread.
                std::vector<uint32_t>().swap(part->nameCells);
                if (part->list.count == 0) {
                    part->list.FreeData();
                    part->list = TVorObjectList();
                } else if (part->clean) {
                    part->list.Minimize();
                }
            } catch (const std::bad_alloc&) {
                part->clean = false;
            }
        }
        return whole;
    };

    auto work = [&] {
        TRange range(fileName_, 0, 0);
        if (const int k = nextStretch++; k < stretches) {
            if (range.IsOpen())
                follow(k, range);
            {
                const std::lock_guard lock(mutex);
                ++followed;
            }
            changed.notify_all();
        }
        TBuffers buffers;
        std::vector<std::unique_ptr<TPart>> made;
        for (;;) {
            size_t first = 0, last = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return abort || next < threaded.size() || indexed; });
                if (abort || next >= threaded.size())
                    return;
                // A run of bodies per turn: small cells by the ten thousand
                // would otherwise cost a lock and a wake-up each.
                first = next;
                int64_t bytes = 0;
                do {
                    bytes += structures[threaded[next]].end - structures[threaded[next]].begin;
                    ++next;
                } while (next < threaded.size() && next - first < kBodiesPerTurn && bytes < kBytesPerTurn);
                last = next;
            }
            // The parts are made here, beside the parsing, not by the
            // thread that merges them; one a cancel cut short is dropped.
            made.clear();
            range.ReadAhead(structures[threaded[last - 1]].end);
            try {
                for (size_t k = first; k < last && !abort.load(std::memory_order_relaxed); ++k) {
                    made.push_back(std::make_unique<TPart>());
                    if (!parse(structures[threaded[k]], *made.back(), range, buffers)) {
                        made.pop_back();
                        break;
                    }
                }
            } catch (const std::bad_alloc&) {
            }
            const std::lock_guard lock(mutex);
            for (size_t k = 0; k < made.size(); ++k)
                parts[threaded[first + k]] = std::move(made[k]);
            finished += last - first;
            if (finished >= threaded.size())
                changed.notify_all();
            if (finished >= threaded.size() || (threaded[first] <= wanted && wanted <= threaded[last - 1]))
                ready.notify_one();
        }
    };

    std::vector<TJoinedThread> pool;
    auto stop = [&] {
        {
            const std::lock_guard lock(mutex);
            abort = true;
            indexed = true;
        }
        changed.notify_all();
        for (TJoinedThread& t : pool)
            t.Join();
        pool.clear();
    };
    // Every way out, a shortage in the merge above all, ends the workers
    // before what they read goes.
    struct StopOnExit {
        decltype(stop)& stop;
        ~StopOnExit() { stop(); }
    } const stopOnExit{stop};
    pool.resize(static_cast<size_t>(threads));
    for (TJoinedThread& t : pool)
        if (!t.Start(work)) {
            stop();
            return false;
        }

    int lastPercent = -1;
    auto progress = [&](int64_t at) {
        const int percent = length_ > 0 ? static_cast<int>(at * 100.0 / static_cast<double>(length_)) : 0;
        if (percent > lastPercent) {
            lastPercent = percent;
            if (layout_->OnProgress)
                layout_->OnProgress(layout_, percent);
        }
        // Also without news: one big structure gives none for seconds, and
        // the host's box still counts its time and answers Cancel.
        if (host_)
            host_->Progress(lastPercent, std::string());
    };

    bool clean = false;
    bool cancelled = false;
    std::vector<TIndexedStructure> found;
    try {
        auto askCancel = [&] {
            if (!host_ || !host_->CancelRequested())
                return false;
            indexAbort = true;
            return true;
        };
        std::vector<TFrameRecord> frame;
        TChain head;
        index.Follow(consumed_, cuts[1], stops, false, head, askCancel);
        {
            // The workers' stretches, looking for a cancel meanwhile.
            std::unique_lock lock(mutex);
            while (followed < stretches - 1) {
                if (changed.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout) {
                    lock.unlock();
                    cancelled = askCancel() || cancelled;
                    lock.lock();
                }
            }
        }
        cancelled = cancelled || head.cancelled;
        bool ended = head.ended;
        int64_t at = head.end;
        size_t records = head.frame.size() + 1;
        for (const TChain& chain : chains)
            records += chain.frame.size();
        ReserveLarge(frame, records);
        frame.insert(frame.end(), head.frame.begin(), head.frame.end());
        head = TChain();
        for (int k = 1; k < stretches && !ended && !cancelled; ++k) {
            const TChain& next = chains[static_cast<size_t>(k)];
            const int64_t until = cuts[static_cast<size_t>(k) + 1];
            TChain own;
            bool joined = false;
            if (next.started && !next.cancelled && !next.positions.empty()) {
                // The file's records from `at` over the first records of the
                // stretch: the first place both reach is where they meet.
                index.Follow(at, next.positions.back() + 1, stops, true, own, askCancel);
                int64_t meet = -1;
                size_t a = 0, b = 0;
                while (meet < 0 && a < own.positions.size() && b < next.positions.size()) {
                    if (own.positions[a] == next.positions[b])
                        meet = own.positions[a];
                    else if (own.positions[a] < next.positions[b])
                        ++a;
                    else
                        ++b;
                }
                if (own.cancelled) {
                    cancelled = true;
                    break;
                }
                if (own.ended && (meet < 0 || own.end < meet)) {
                    frame.insert(frame.end(), own.frame.begin(), own.frame.end());
                    ended = true;
                    break;
                }
                if (meet >= 0) {
                    for (const TFrameRecord& r : own.frame)
                        if (r.pos < meet)
                            AppendLarge(frame, r);
                    for (const TFrameRecord& r : next.frame)
                        if (r.pos >= meet)
                            AppendLarge(frame, r);
                    ended = next.ended;
                    at = next.end;
                    joined = true;
                }
            }
            if (!joined) {
                own = TChain();
                index.Follow(at, until, stops, false, own, askCancel);
                cancelled = own.cancelled;
                frame.insert(frame.end(), own.frame.begin(), own.frame.end());
                ended = own.ended;
                at = own.end;
            }
        }
        if (!ended && !cancelled)
            frame.push_back({at, 0, 0, 0});

        // A plain sequence: BGNSTR, STRNAME right behind it, the body, ENDSTR,
        // and the next BGNSTR or ENDLIB right behind that.
        int64_t expect = consumed_;
        std::vector<uint8_t> text;
        ReserveLarge(found, frame.size() / 3);
        for (size_t i = 0; !cancelled && i < frame.size();) {
            const TFrameRecord& r = frame[i];
            if (r.pos != expect || r.length == 0)
                break;
            if (r.type == grENDLIB) {
                clean = true;
                break;
            }
            if (r.type != grBGNSTR || i + 2 >= frame.size())
                break;
            const TFrameRecord& name = frame[i + 1];
            const TFrameRecord& close = frame[i + 2];
            if (name.pos != r.pos + r.length || name.length == 0 || name.type != grSTRNAME || name.dataType != gdAscii
                || close.length == 0 || close.type != grENDSTR)
                break;
            index.Start(name.pos, length_);
            const uint8_t* b = index.Peek(static_cast<int>(name.length));
            if (!b)
                break;
            text.assign(b + 4, b + name.length);
            text.resize(text.size() + 16, 0);
            TIndexedStructure structure;
            structure.name = Utf16ToUtf8(GDSReadName(GDSTextOfRecord(text.data(), name.length - 4)));
            structure.begin = name.pos + name.length;
            structure.end = close.pos;
            found.push_back(std::move(structure));
            expect = close.pos + close.length;
            i += 3;
        }
    } catch (const std::bad_alloc&) {
        clean = false;
    }
    if (clean && !cancelled) {
        try {
            // A structure named like a symbol the layout held before would
            // merge into that symbol, which the layout could not take back:
            // such a file is read on one thread.
            std::unordered_set<std::string_view> held;
            for (const TQ5Symbol* s = layout_->Symbols; s; s = s->Next)
                held.insert(s->Name);
            for (const TIndexedStructure& structure : found)
                clean = clean && held.count(structure.name) == 0;
            if (clean) {
                std::vector<std::unique_ptr<TPart>> empty;
                ReserveLarge(empty, found.size());
                empty.resize(found.size());
                std::vector<size_t> big;
                for (size_t k = 0; k < found.size(); ++k)
                    if (found[k].ForWorkers())
                        big.push_back(k);
                const std::lock_guard lock(mutex);
                structures = std::move(found);
                parts = std::move(empty);
                threaded = std::move(big);
            }
        } catch (const std::bad_alloc&) {
            clean = false;
        }
        changed.notify_all();
    }
    if (!cancelled && !clean) {
        stop();
        return false;
    }

    // The merge adds symbols and layers behind these and may have to take
    // them back, with the reader's own state.
    auto last = [](auto* tail, auto* head) {
        if (!tail)
            tail = head;
        while (tail && tail->Next)
            tail = tail->Next;
        return tail;
    };
    TQ5Symbol* const firstTail = last(static_cast<TQ5Symbol*>(nullptr), layout_->Symbols);
    TQ5Layer* const firstLayerTail = last(static_cast<TQ5Layer*>(nullptr), layout_->Layers);
    TQ5Symbol* symbolTail = firstTail;
    TQ5Layer* layerTail = firstLayerTail;
    const THierarchyDepths depthsBefore = depths_;
    const std::map<std::pair<int, int>, int> layersBefore = layers_;
    bool flagsBefore[fNumFlags];
    std::copy(flags_, flags_ + fNumFlags, flagsBefore);
    const int64_t labelsBefore = labelsCut_;
    const int nextBefore = nextIndex_;
    takenAhead_ = 0;
    layout_->ReserveSymbols(structures.size());

    size_t merged = 0;
    TMerge outcome = mMerged;
    // Merges the part that comes next in the file. One refused is taken
    // back at once: a cancelled read ends with the parts before it.
    auto mergeNext = [&](TPart& part) {
        outcome = MergePart(structures[merged].name, part);
        if (outcome == mRefused) {
            layout_->TruncateSymbolsAndLayers(symbolTail, layerTail);
            symbol_ = nullptr;
            inside_ = false;
            return;
        }
        symbolTail = last(symbolTail, layout_->Symbols);
        layerTail = last(layerTail, layout_->Layers);
        if (outcome == mMerged) {
            progress(structures[merged].end);
            ++merged;
        }
    };
    if (!cancelled) {
        // Each part is merged once it and every part before it are read,
        // while the workers read on; the wait looks for a cancel at least
        // every 50 ms. The small bodies no worker takes are parsed here
        // when their turn comes.
        TBuffers buffers;
        // The part of every small body parsed here, its lists kept from
        // one to the next.
        TPart own;
        index.ReadAhead(length_);
        std::unique_lock lock(mutex);
        indexed = true;
        changed.notify_all();
        for (;;) {
            while (!cancelled && outcome == mMerged && merged < parts.size()) {
                std::unique_ptr<TPart> part = std::move(parts[merged]);
                const TIndexedStructure& structure = structures[merged];
                if (!part && structure.ForWorkers())
                    break;
                lock.unlock();
                if (part) {
                    mergeNext(*part);
                    part.reset();
                } else {
                    own.Reset();
                    parse(structure, own, index, buffers);
                    mergeNext(own);
                }
                cancelled = host_ && host_->CancelRequested();
                lock.lock();
            }
            if (cancelled || outcome != mMerged || merged == parts.size())
                break;
            // A body that no worker read whole (out of memory).
            if (finished >= threaded.size()) {
                outcome = mRefused;
                break;
            }
            wanted = merged;
            lock.unlock();
            progress(structures[merged].begin);
            cancelled = host_ && host_->CancelRequested();
            lock.lock();
            if (cancelled)
                break;
            ready.wait_for(lock, std::chrono::milliseconds(50),
                           [&] { return parts[merged] || finished >= threaded.size(); });
        }
    }
    stop();

    if (outcome == mRefused && !cancelled) {
        layout_->TruncateSymbolsAndLayers(firstTail, firstLayerTail);
        budget_->Give(takenAhead_);
        depths_ = depthsBefore;
        layers_ = layersBefore;
        std::copy(flagsBefore, flagsBefore + fNumFlags, flags_);
        labelsCut_ = labelsBefore;
        nextIndex_ = nextBefore;
        return false;
    }
    parallel_ = true;
    // A cancelled read keeps the structures whose bodies were read whole,
    // up to the first that was not, as the reading on one thread keeps what
    // it read before the cancel.
    while (cancelled && outcome == mMerged && merged < parts.size() && parts[merged]) {
        const std::unique_ptr<TPart> part = std::move(parts[merged]);
        mergeNext(*part);
    }
    if (cancelled && !stop_)
        Stop("Reading was cancelled.");
    return true;
}

TOpenGDS::TMerge TOpenGDS::MergePart(const std::string& name, TPart& part)
{
    if (!part.clean)
        return mRefused;
    for (const std::string& n : part.names)
        if (n == name)
            return mRefused;
    size_t newLayers = 0;
    for (const auto& l : part.layers)
        newLayers += layers_.count(l) == 0 ? 1 : 0;
    if (layers_.size() + newLayers > kParallelLayers || !budget_->Take(part.taken))
        return mRefused;
    takenAhead_ += part.taken;
    OpenStructure(name);
    if (stop_)
        return mStopped;
    // Each name is looked up once: the placements take their symbols from here.
    std::vector<int32_t>& indices = mergeIndices_;
    std::vector<TQ5Symbol*>& children = mergeChildren_;
    indices.clear();
    children.clear();
    for (const std::string& n : part.names) {
        TQ5Symbol* child = nullptr;
        indices.push_back(ReferencedSymbol(n, &child));
        children.push_back(child);
        if (stop_)
            return mStopped;
    }
    for (const int n : part.nests)
        if (!depths_.Place(symbol_->Index, indices[static_cast<size_t>(n)]))
            return mRefused;
    std::vector<int>& ids = mergeLayerIds_;
    ids.clear();
    bool renumber = false;
    for (const auto& [number, datatype] : part.layers) {
        layer_ = number;
        datatype_ = datatype;
        const int id = LayerId();
        if (id < 0)
            return mStopped;
        renumber = renumber || id != static_cast<int>(ids.size());
        ids.push_back(id);
    }
    TVorObjectList& list = part.list;
    if (renumber) {
        for (uint64_t at = 0; list.data && at < list.used;) {
            TVorObject* r = list.Object(at);
            const uint32_t length = r->Length();
            if (length == 0)
                break;
            if (r->NeedsLayer())
                r->SetLayer(ids[static_cast<size_t>(r->GetLayer())]);
            at += length;
        }
    }

    TQ5Symbol* s = symbol_;
    // What each placement puts down, now that its structure is known: one
    // that reaches beyond the coordinate range is left out, which the block
    // taken whole cannot do.
    const std::vector<uint64_t>& placements = part.placements;
    std::vector<std::array<double, 4>>& boxes = mergeBoxes_;
    boxes.resize(placements.size());
    bool beyond = false;
    for (size_t i = 0; i < placements.size() && !beyond; ++i) {
        // The box of each child lies somewhere in a large heap: it is
        // asked for a few placements ahead of its use.
        if (i + kBoxesAhead < placements.size()) {
            const auto ahead = static_cast<size_t>(list.Object(placements[i + kBoxesAhead])->SymbolIndex());
            if (const TQ5Symbol* child = children[ahead])
                __builtin_prefetch(&child->Xmin);
        }
        const TVorObject* r = list.Object(placements[i]);
        double* box = boxes[i].data();
        PlacementBounds(r, children[static_cast<size_t>(r->SymbolIndex())], box);
        beyond = box[0] <= box[2] && box[1] <= box[3] && !WithinCoordinateRange(box, 4);
    }
    // Each placement names its symbol as the layout numbers it before the
    // block is taken: the slot of its child is kept for the entries.
    std::vector<size_t>& childSlots = mergeSlots_;
    childSlots.resize(placements.size());
    for (size_t i = 0; i < placements.size(); ++i) {
        TVorObject* r = list.Object(placements[i]);
        childSlots[i] = static_cast<size_t>(r->SymbolIndex());
        r->SetSymbolIndex(indices[childSlots[i]]);
    }
    if (!beyond && s->TakeReadBlock(list)) {
        // The worker's block became the symbol's, as if each record had
        // been added to it.
        s->AdjustMinMax(part.box);
        const TRecordsView records = s->Records();
        for (size_t i = 0; i < placements.size(); ++i) {
            const int32_t index = records.Object(placements[i])->SymbolIndex();
            s->AdjustMinMax(boxes[i].data());
            if (!s->AddToSubsymbolList(index, children[childSlots[i]]).Stored()) {
                Stop("Unable to allocate more memory.");
                return mStopped;
            }
            ++s->RefCount;
        }
        if (s->UndoList.Made() || s->UndoList.IsRecording()) {
            for (uint64_t at = 0; at < records.Used();) {
                const uint32_t length = records.Object(at)->Length();
                if (length == 0)
                    break;
                s->UndoList.ObjectAdded(at);
                at += length;
            }
        } else {
            s->RecordsChanged();
        }
    } else {
        for (uint64_t at = 0; list.data && at < list.used;) {
            const TVorObject* r = list.Object(at);
            const uint32_t length = r->Length();
            if (length == 0)
                break;
            const TStored stored = s->AddObject(vorrec::Build([r] { return r; }));
            if (stored.Cause() == TStoreCause::NoMemory) {
                Stop("Unable to allocate more memory.");
                return mStopped;
            }
            if (!stored.Stored())
                LeftOut(stored);
            at += length;
        }
    }
    for (int f = 0; f < fNumFlags; ++f)
        flags_[f] = flags_[f] || part.flags[f];
    labelsCut_ += part.labelsCut;
    CloseStructure();
    return mMerged;
}

void TOpenGDS::StartElement(int type)
{
    element_ = type;
    layer_ = -1;
    datatype_ = -1;
    width_ = 1;
    xyGiven_ = false;
    if (type == grPATH) {
        pathType_ = 0;
        bgnExt_ = endExt_ = 0;
    }
    if (type == grSREF || type == grAREF || type == grTEXT) {
        reflect_ = absMag_ = absAngle_ = false;
        mag_ = 1;
        angle_ = 0;
        refGiven_ = false;
    }
    if (type == grAREF)
        columns_ = rows_ = -1;
}

void TOpenGDS::HandleRecord()
{
    const uint8_t* d = body_;
    // A worker's body starts without the element state the structure before
    // it left: a record that would read that state makes the part unclean.
    if (part_ && !started_) {
        switch (recType_) {
        case grBOUNDARY:
        case grPATH:
        case grNODE:
        case grBOX:
        case grSREF:
        case grTEXT:
        case grAREF:
            started_ = true;
            break;
        case grENDEL:
        case grPROPATTR:
        case grPROPVALUE:
            break;
        default:
            if (recType_ < grFirstUnknown) {
                Stop(std::string());
                return;
            }
            break;
        }
    }
    switch (recType_) {
    case grHEADER:
        Stop("Unexpected HEADER record.");
        break;
    case grBGNLIB:
        Stop("Unexpected BGNLIB record.");
        break;
    case grLIBNAME:
        Stop("Unexpected LIBNAME record.");
        break;
    case grUNITS:
        Stop("Unexpected UNITS record.");
        break;
    case grENDLIB:
        stop_ = true;
        break;
    case grBGNSTR:
        if (inside_) {
            Stop("Missing ENDSTR record.");
            break;
        }
        inside_ = true;
        break;
    case grSTRNAME:
        if (recDataType_ != gdAscii) {
            Stop("STRNAME record without data.");
            break;
        }
        OpenStructure(Utf16ToUtf8(GDSReadName(GDSTextOfRecord(d, recSize_))));
        break;
    case grENDSTR:
        if (!inside_) {
            Stop("ENDSTR record without BGNSTR.");
            break;
        }
        CloseStructure();
        break;
    case grBOUNDARY:
    case grPATH:
    case grNODE:
    case grBOX:
    case grSREF:
    case grTEXT:
    case grAREF:
        StartElement(recType_);
        break;
    case grLAYER:
        if (layer_ != -1) {
            Stop("Duplicate LAYER record.");
            break;
        }
        layer_ = static_cast<int>(ConvertGDSuint2(d));
        if (layer_ > 255)
            flags_[fLayerAbove255] = true;
        break;
    case grDATATYPE:
    case grTEXTTYPE:
    case grNODETYPE:
    case grBOXTYPE:
        if (datatype_ != -1) {
            const char* name = recType_ == grDATATYPE ? "DATATYPE" : recType_ == grTEXTTYPE ? "TEXTTYPE"
                : recType_ == grNODETYPE                ? "NODETYPE"
                                                        : "BOXTYPE";
            Stop(std::string("Duplicate ") + name + " record.");
            break;
        }
        datatype_ = static_cast<int>(ConvertGDSuint2(d));
        break;
    case grWIDTH: {
        // A negative width is absolute (not magnified); the outline is the same.
        const double w = std::fabs(ConvertGDSint4(d) * scale_);
        // A unit finer than a nanometre keeps its fractions, as coordinates do.
        width_ = scale_ < 1.0 ? w : static_cast<double>(std::min(std::llround(w), static_cast<long long>(INT32_MAX)));
        break;
    }
    case grPATHTYPE:
        pathType_ = static_cast<int>(ConvertGDSuint2(d));
        break;
    case grBGNEXTN:
        bgnExt_ = ConvertGDSint4(d) * scale_;
        break;
    case grENDEXTN:
        endExt_ = ConvertGDSint4(d) * scale_;
        break;
    case grCOLROW:
        columns_ = static_cast<int>(ConvertGDSuint2(d));
        rows_ = static_cast<int>(ConvertGDSuint2(d + 2));
        break;
    case grSTRANS:
        reflect_ = (d[0] & 0x80) != 0;
        absMag_ = (d[1] & 0x04) != 0;
        absAngle_ = (d[1] & 0x02) != 0;
        break;
    case grMAG:
        mag_ = ConvertGDSreal8(d);
        break;
    case grANGLE:
        angle_ = ConvertGDSreal8(d);
        break;
    case grSNAME:
        if (recDataType_ != gdAscii) {
            Stop("SNAME record without data.");
            break;
        }
        refIndex_ = ReferencedSymbol(Utf16ToUtf8(GDSReadName(GDSTextOfRecord(d, recSize_))));
        break;
    case grXY:
        HandleXY();
        break;
    case grENDEL:
        element_ = 0;
        break;
    case grSTRING:
        if (!symbol_ && !part_)
            break;
        if (part_ && element_ != grTEXT && !xySeen_) {
            Stop(std::string());
            break;
        }
        if (element_ == grTEXT && !xyGiven_) {
            Stop("TEXT record with too few XY points.");
            break;
        }
        if (!AddLabel(std::string(GDSTextOfRecord(d, recSize_))))
            outOfMemory_ = true;
        break;
    case grPROPVALUE:
        if (nodeLast_ && recDataType_ == gdAscii)
            LabelSnapNode(std::string(GDSTextOfRecord(d, recSize_)));
        break;
    default:
        if (recType_ >= grFirstUnknown)
            flags_[fUnrecognized] = true;
        break;
    }
}

TQ5Symbol* TOpenGDS::SymbolNamed(const std::string& name, bool* created)
{
    *created = false;
    TQ5Symbol* s = layout_ ? layout_->FindOrAddSymbol(name, nextIndex_, created) : nullptr;
    if (*created)
        ++nextIndex_;
    return s;
}

void TOpenGDS::OpenStructure(const std::string& name)
{
    if (name.size() > 32)
        flags_[fLongName] = true;
    bool created;
    TQ5Symbol* s = SymbolNamed(name, &created);
    if (!s) {
        Stop("Unable to create symbol " + name);
        return;
    }
    if (symbol_ && symbol_ != s)
        FinishStructure();
    if (symbol_ != s)
        hadRecords_ = s->Records().Data() && s->Records().Used() > 0;
    symbol_ = s;
    defined_.insert(s);
    symbol_->GrowthReserve = ReadingReserve;
}

void TOpenGDS::FinishStructure()
{
    symbol_->MinimizeMemory();
    symbol_->GrowthReserve = TQ5Symbol::kGrowthReserve;
    // A walk over every record of a big structure costs as much as a good
    // part of its read: done only where the list may not be whole.
    if (hadRecords_ && !symbol_->UpdateSubsymbolList().Stored())
        outOfMemory_ = true;
}

void TOpenGDS::CloseStructure()
{
    if (symbol_)
        FinishStructure();
    inside_ = false;
    symbol_ = nullptr;
    nodeLast_ = false;
}

int TOpenGDS::ReferencedSymbol(const std::string& name, TQ5Symbol** symbol)
{
    if (part_) {
        refGiven_ = true;
        return part_->NameId(name);
    }
    bool created;
    TQ5Symbol* s = SymbolNamed(name, &created);
    if (!s) {
        Stop("Unable to create symbol call");
        return 0;
    }
    refGiven_ = true;
    if (symbol)
        *symbol = s;
    return s->Index;
}

void TOpenGDS::HandleXY()
{
    const int n = static_cast<int>(recSize_ / 8);
    if (n > 200)
        flags_[fOver200] = true;
    if (points_.size() < 2 * static_cast<size_t>(n) + 2)
        points_.resize(2 * static_cast<size_t>(n) + 2);
    const uint8_t* d = body_;
    for (int i = 0; i < 2 * n; ++i)
        points_[i] = ConvertGDSint4(d + 4 * i) * scale_;
    if (!symbol_ && !part_) {
        Stop("XY record outside symbol definition");
        return;
    }
    xySeen_ = true;
    const double* p = points_.data();
    bool ok = true;
    switch (element_) {
    case grBOUNDARY: {
        const int count = GDSBoundaryCount(p, n);
        double x0, y0, x2, y2;
        if (count < 3)
            flags_[fShortPolygon] = true;
        else if (count == 4 && GDSIsRectangle(p, x0, y0, x2, y2))
            ok = AddRectangle(x0, y0, x2, y2);
        else
            ok = AddPolygon(p, count);
        break;
    }
    case grPATH:
        if (n > 0) {
            if (pathType_ == 4 && !ExtendedByHalfWidth())
                ExtendPathEnds(points_.data(), static_cast<size_t>(n), bgnExt_, endExt_);
            ok = AddWire(p, n);
        }
        break;
    case grSREF: {
        if (n < 1) {
            Stop("SREF record with too few XY points.");
            return;
        }
        if (!refGiven_) {
            Stop("SREF record without SNAME record.");
            return;
        }
        if (absMag_ || absAngle_)
            flags_[fAbsolute] = true;
        if (!PositiveMagnification())
            break;
        if (!Nest())
            return;
        TVorMatrix m;
        m.Scale(0, 0, mag_, reflect_ ? -mag_ : mag_);
        m.Rotate(0, 0, angle_);
        m.dx = p[0];
        m.dy = p[1];
        ok = AddInstance(m);
        break;
    }
    case grAREF:
        if (n < 3) {
            Stop("AREF record with too few XY points.");
            return;
        }
        if (!refGiven_) {
            Stop("AREF record without SNAME record.");
            return;
        }
        if (columns_ < 0 || rows_ < 0) {
            Stop("AREF record without COLROW record.");
            return;
        }
        // No column or row places nothing; a count above the format's
        // 32767 is a negative one, written by mistake or damaged.
        if (columns_ == 0 || rows_ == 0 || columns_ > 32767 || rows_ > 32767) {
            if (Irregular() && emptyArrays_++ < 3 && symbol_ &&
                std::find(emptyArrayPlaces_.begin(), emptyArrayPlaces_.end(), symbol_->Name) ==
                    emptyArrayPlaces_.end())
                emptyArrayPlaces_.push_back(symbol_->Name);
            break;
        }
        if (absMag_ || absAngle_)
            flags_[fAbsolute] = true;
        if (!PositiveMagnification())
            break;
        if (!Nest())
            return;
        nodeLast_ = false;
        ok = AddArray(p);
        break;
    case grNODE:
        ok = AddSnapNodes(p, n);
        break;
    case grBOX: {
        if (n < 4) {
            Stop("BOX record with too few XY points.");
            return;
        }
        const TGDSBoxShape b = GDSBoxShape(p);
        ok = b.Rectangle ? AddRectangle(b.X1, b.Y1, b.X2, b.Y2) : AddBox(b.Cx, b.Cy, b.Length, b.Width, b.Angle);
        break;
    }
    case grTEXT:
        if (n < 1) {
            Stop("TEXT record with too few XY points.");
            return;
        }
        xyGiven_ = true;
        break;
    default:
        break;
    }
    if (!ok)
        outOfMemory_ = true;
}

int TOpenGDS::LayerId()
{
    if (datatype_ == -1)
        datatype_ = 0;
    // An element without LAYER goes to layer 0 of its datatype.
    const int number = layer_ < 0 ? 0 : layer_;
    const auto key = std::make_pair(number, datatype_);
    if (const auto it = layers_.find(key); it != layers_.end())
        return it->second;
    if (part_) {
        const int local = static_cast<int>(part_->layers.size());
        part_->layers.push_back(key);
        layers_.emplace(key, local);
        return local;
    }
    TQ5Layer* l = layout_->LayerExists(number, datatype_);
    if (!l)
        l = layout_->AddLayer(number, datatype_, u"");
    if (!l || l->Id > kMaxLayerId || l->Id < 0) {
        Stop("The file contains more layers than a layout can hold.");
        return -1;
    }
    layers_.emplace(key, l->Id);
    return l->Id;
}

bool TOpenGDS::Add(const vorrec::TBuilt& built)
{
    nodeLast_ = false;
    const TVorObject* record = built.Record();
    if (!record)
        return false;
    if (!built.Holds()) {
        flags_[fFieldsRefused] = true;
        return true;
    }
    if (part_) {
        ++part_->taken;
        return part_->Append(record, ReadingReserve) != nullptr;
    }
    // Past the bound the read stops with its own text, not as out of memory.
    if (!budget_->Take(1)) {
        if (!stop_)
            Stop(budget_->Text());
        return true;
    }
    const TStored stored = symbol_->AddObject(built);
    if (stored.Cause() == TStoreCause::NoMemory)
        return false;
    if (!stored.Stored()) {
        budget_->Give(1);
        LeftOut(stored);
        return true;
    }
    prefault_.Step(symbol_->Records());
    return true;
}

void TOpenGDS::LeftOut(const TStored& answer)
{
    // A placement whose structure would reach beyond the coordinate range
    // is refused (the gate asks nothing else while a file is read).
    switch (answer.Cause()) {
    case TStoreCause::BeyondRange: flags_[fPlacedBeyond] = true; break;
    case TStoreCause::BeyondField: flags_[fFieldsRefused] = true; break;
    default: refusals_.insert(StoreCauseWords(answer)); break;
    }
}

bool TOpenGDS::PositiveMagnification()
{
    // A placement of no size, turned inside out or of no number places
    // nothing a layout can keep.
    if (mag_ > 0 && std::isfinite(mag_))
        return true;
    flags_[fBadMagnification] = true;
    return false;
}

bool TOpenGDS::AddRectangle(double x1, double y1, double x2, double y2)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpRect*>(scratch_.Pt_obj(8));
    if (!r)
        return false;
    return Add(vorrec::Build([&] {
        r->Assign(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), layer);
        return r;
    }));
}

bool TOpenGDS::AddPolygon(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpPoly*>(scratch_.Pt_obj(TDpPoly::RecordLength(static_cast<unsigned>(n))));
    if (!r)
        return false;
    return Add(vorrec::Build([&] {
        r->Assign(xy, static_cast<unsigned>(n), layer);
        return r;
    }));
}

bool TOpenGDS::ExtendedByHalfWidth() const
{
    return pathType_ == 4 && width_ > 0 && bgnExt_ == width_ * 0.5 && endExt_ == width_ * 0.5;
}

bool TOpenGDS::AddWire(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    if (n == 1) {
        flags_[fOnePointWire] = true;
        auto* c = static_cast<TDpCircle*>(scratch_.Pt_obj(8));
        if (!c)
            return false;
        return Add(vorrec::Build([&] {
            c->Assign(xy[0], xy[1], width_ * 0.5, layer);
            return c;
        }));
    }
    auto* w = static_cast<TDpWire*>(scratch_.Pt_obj(TDpWire::MaxRecordLength(static_cast<unsigned>(n))));
    if (!w)
        return false;
    return Add(vorrec::Build([&] {
        w->Assign(xy, static_cast<unsigned>(n), width_, ExtendedByHalfWidth() ? weExtended : WireEndStyle(pathType_),
                  layer);
        return w;
    }));
}

bool TOpenGDS::Nest()
{
    if (part_) {
        part_->nests.push_back(refIndex_);
        return true;
    }
    if (depths_.Place(symbol_->Index, refIndex_))
        return true;
    tooDeep_ = true;
    Stop(depths_.Text());
    return false;
}

bool TOpenGDS::AddArray(const double* corners)
{
    uint64_t words[32] = {};
    auto* array = reinterpret_cast<TDpArray*>(words);
    return Add(vorrec::Build([&] {
        array->Assign(refIndex_, columns_, rows_, corners[0], corners[1], corners[2], corners[3], corners[4],
                      corners[5], reflect_ ? -mag_ : mag_, angle_);
        return array;
    }));
}

bool TOpenGDS::AddInstance(const TVorMatrix& m)
{
    auto* r = static_cast<TDpSymbol*>(scratch_.Pt_obj(TDpSymbol::kLength));
    if (!r)
        return false;
    return Add(vorrec::Build([&] {
        r->Assign(refIndex_, &m);
        return r;
    }));
}

bool TOpenGDS::AddSnapNodes(const double* xy, int n)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    for (int i = 0; i < n; ++i) {
        auto* r = static_cast<TDpSnapNode*>(scratch_.Pt_obj(24));
        if (!r)
            return false;
        const vorrec::TBuilt built = vorrec::Build([&] {
            r->Assign(xy[2 * i], xy[2 * i + 1], 0, 0, nullptr, layer);
            return r;
        });
        if (!built.Holds()) {
            flags_[fFieldsRefused] = true;
            continue;
        }
        if (part_) {
            ++part_->taken;
            TVorObject* added = part_->Append(r, ReadingReserve);
            if (!added)
                return false;
            nodeOffset_ = part_->list.Offset(added);
            nodeLast_ = true;
            continue;
        }
        if (!budget_->Take(1)) {
            if (!stop_)
                Stop(budget_->Text());
            return true;
        }
        TVorObject* added = symbol_->AddObject(built).Record();
        if (!added)
            return false;
        nodeSymbol_ = symbol_;
        nodeOffset_ = symbol_->Records().Offset(added);
        nodeLast_ = true;
    }
    return true;
}

bool TOpenGDS::AddBox(double cx, double cy, double length, double width, double angle)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    auto* r = static_cast<TDpBox*>(scratch_.Pt_obj(8));
    if (!r)
        return false;
    return Add(vorrec::Build([&] {
        r->Assign(cx, cy, length, width, angle, layer);
        return r;
    }));
}

bool TOpenGDS::AddLabel(const std::string& text)
{
    const int layer = LayerId();
    if (layer < 0)
        return true;
    std::u16string t = StreamTextToUtf16(text);
    if (t.size() > TDpSnapNode::kMaxName) {
        t.resize(TDpSnapNode::kMaxName);
        ++labelsCut_;
    }
    auto* r = static_cast<TDpSnapNode*>(scratch_.Pt_obj(TDpSnapNode::kMagnifiedLength));
    if (!r)
        return false;
    const double mag = reflect_ ? -std::fabs(mag_) : std::fabs(mag_);
    // A property behind a label belongs to the label, not to a node before it.
    return Add(vorrec::Build([&] {
        r->AssignLabel(points_[0], points_[1], angle_, t.c_str(), mag, layer);
        return r;
    }));
}

void TOpenGDS::LabelSnapNode(const std::string& value)
{
    // The node lies in the worker's block, or in the symbol's list.
    const TVorObject* at = nullptr;
    if (part_)
        at = nodeOffset_ < part_->list.used ? part_->list.Object(nodeOffset_) : nullptr;
    else if (nodeSymbol_ && nodeOffset_ < nodeSymbol_->Records().Used())
        at = nodeSymbol_->Records().Object(nodeOffset_);
    const auto* node = static_cast<const TDpSnapNode*>(at);
    // Renamed in place: only a node of the plain long form has the room.
    if (!node || node->Kind() != okSnapNode || node->Length() != TDpSnapNode::kLongLength)
        return;
    std::u16string label = node->Name();
    if (!label.empty())
        label += u", ";
    label += StreamTextToUtf16(value);
    if (label.size() > kMaxLabel)
        label.resize(kMaxLabel);
    if (part_) {
        static_cast<TDpSnapNode*>(part_->list.Object(nodeOffset_))
            ->Assign(node->X(), node->Y(), node->Angle(), node->Tag(), label.c_str(), node->GetLayer());
        return;
    }
    // The same fields but the name: nothing the gate weighs can fail.
    (void)nodeSymbol_->RewriteObj(node, [&](TVorObject* r) {
        auto* n = static_cast<TDpSnapNode*>(r);
        n->Assign(n->X(), n->Y(), n->Angle(), n->Tag(), label.c_str(), n->GetLayer());
        return r;
    });
}
