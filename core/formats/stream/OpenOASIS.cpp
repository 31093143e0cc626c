/*
 * Reads an OASIS stream into a layout in one forward pass. An outer loop handles the records at
 * file level. A cell record starts an inner loop, which runs until an id arrives that belongs
 * outside the cell and returns that id to the outer loop. Fields a record leaves out come from
 * modal_, so records must be read completely and in file order. Each shape is built in one scratch
 * buffer and goes through Repeat and Add into the current cell. Names and strings may follow their
 * use, so cells get provisional names and labels are completed at the end. An error sets stop_,
 * which ends both loops.
 */
#include "core/formats/stream/OpenOASIS.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/PathEnds.h"
#include "core/formats/stream/StreamNames.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr int kBufferSize = 262144;
constexpr int kTableBufferSize = 65536;
// Errors past the ninth are still counted and still stop the read, but they are not shown.
constexpr int kShownErrors = 9;
// Layer numbers, datatypes and cell references end up in signed 32-bit fields, so a larger number
// from the file has to be refused before it is narrowed.
constexpr uint64_t kMaxNumber = INT32_MAX;

std::string Number(double v)
{
    // Without a precision to_chars writes the shortest text that reads back to the same double, at
    // most 24 characters, so 32 are enough. It writes no terminating zero, hence the string is
    // made from the two pointers.
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general);
    return std::string(b, r.ptr);
}

// The version string as read: its characters where they are printable,
// else its bytes as numbers, so that a damaged one shows what it holds;
// a long one is cut after 16 bytes.
std::string VersionText(const std::string& version)
{
    constexpr size_t kShown = 16;
    const std::string shown = version.substr(0, kShown);
    const std::string more = version.size() > kShown ? " ..." : "";
    if (version.empty())
        return "none (an empty string)";
    // A byte of 0x80 or more fails this test whether char is signed (it is then negative) or
    // unsigned (it is then above 0x7e), so one such byte among those shown switches the text to
    // numbers.
    if (std::all_of(shown.begin(), shown.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
        return shown + more;
    std::string bytes = "bytes";
    // The cast through unsigned char makes a byte 0xff read 255 and not -1.
    for (const char c : shown)
        bytes += " " + std::to_string(static_cast<unsigned char>(c));
    return bytes + more;
}

std::u16string Utf16(const std::string& utf8)
{
    return StreamTextToUtf16(utf8);
}

// The corners, counter-clockwise, as a trapezoid record's outline: its
// first two and its last two corners lie on parallel axis-parallel sides
// (a triangle has one side of length 0). False when they do not form one.
bool TrapezoidOrder(const double c[8], double out[8])
{
    // q takes the corners without repeats, m counts them. Exact comparison is enough, because
    // equal grid corners went through the same arithmetic in ReadTrapezoid and give equal doubles.
    double q[8];
    int m = 0;
    for (int i = 0; i < 4; ++i) {
        const double x = c[2 * i], y = c[2 * i + 1];
        if (m > 0 && q[2 * m - 2] == x && q[2 * m - 1] == y)
            continue;
        q[2 * m] = x;
        q[2 * m + 1] = y;
        ++m;
    }
    // The outline is a ring, so a last corner equal to the first is a repeat too.
    while (m > 1 && q[0] == q[2 * m - 2] && q[1] == q[2 * m - 1])
        --m;
    // The index wraps round, so that a rotation by r can read past the last corner.
    const auto at = [&](int i, int k) { return q[2 * (i % m) + k]; };
    if (m == 4) {
        // Starting at corner 0 or 1 covers both pairs of opposite sides. For (1,2) (0,0) (4,0)
        // (3,2) the start at 0 fails, since neither y nor x agree along the first side. The start
        // at 1 finds y 0 = 0 and 2 = 2 and gives (0,0) (4,0) (3,2) (1,2).
        for (int r = 0; r < 2; ++r) {
            const bool horizontal = at(r, 1) == at(r + 1, 1) && at(r + 2, 1) == at(r + 3, 1);
            const bool vertical = at(r, 0) == at(r + 1, 0) && at(r + 2, 0) == at(r + 3, 0);
            if (horizontal || vertical) {
                for (int i = 0; i < 4; ++i) {
                    out[2 * i] = at(r + i, 0);
                    out[2 * i + 1] = at(r + i, 1);
                }
                return true;
            }
        }
        return false;
    }
    // One or two distinct corners enclose no area, and the caller then adds nothing.
    if (m != 3)
        return false;
    // Looks for the axis-parallel side. For (0,0) (4,0) (0,3) the first side has equal y, so the
    // result is (0,3) (0,3) (0,0) (4,0), with the opposite corner doubled.
    for (int r = 0; r < 3; ++r) {
        if (at(r, 0) != at(r + 1, 0) && at(r, 1) != at(r + 1, 1))
            continue;
        // The corner opposite the axis-parallel side is the side of length 0.
        const double v[8] = {at(r + 2, 0), at(r + 2, 1), at(r + 2, 0), at(r + 2, 1),
                             at(r, 0),     at(r, 1),     at(r + 1, 0), at(r + 1, 1)};
        std::memcpy(out, v, sizeof v);
        return true;
    }
    return false;
}

// Position (i, j) of a regular array; false when it lies beyond 64 bits.
bool GridPosition(int64_t i, int64_t j, const TOasisDelta& column, const TOasisDelta& row, TOasisDelta* p)
{
    // Computes i times the column step plus j times the row step for each axis, with each product
    // and sum checked. After false the contents of p mean nothing, since one axis may already have
    // been written.
    int64_t a, b, c, d;
    return !__builtin_mul_overflow(i, column.X, &a) && !__builtin_mul_overflow(j, row.X, &b) &&
           !__builtin_mul_overflow(i, column.Y, &c) && !__builtin_mul_overflow(j, row.Y, &d) &&
           !__builtin_add_overflow(a, b, &p->X) && !__builtin_add_overflow(c, d, &p->Y);
}

// "'a' as 'b'" for each pair, with the count of those not shown.
std::string RenamedList(const std::vector<std::pair<std::string, std::string>>& shown, int64_t total)
{
    // Only the inner quotes are added here: "A" read as "A_7" is passed on as A' as 'A_7, and the
    // outer pair is left to QuotedNames.
    std::vector<std::string> names;
    for (const auto& [given, read] : shown)
        names.push_back(given + "' as '" + read);
    return QuotedNames(names, total);
}

} // namespace

TOpenOASIS::TOpenOASIS(TQ5Layout* layout, const std::string& fileName, TFormatHost* host)
    : ReadingReserve(TQ5Symbol::kReadingGrowthReserve)
    , fileName_(fileName)
    , layout_(layout)
    , host_(host)
    , depths_(TQ5Layout::kMaxHierarchyDepth)
{
    const std::u16string path = Utf16(fileName);
    file_ = std::make_unique<TVorFile>(path.c_str(), kBufferSize);
    // Summing has to be switched on before the first byte is read, because ReadEnd compares sums
    // that run from the magic bytes onwards.
    file_->TrackSums();
    // The reader works on file_ and shares its position, so Read can take the magic bytes from one
    // and go on with the other. It also means file_ has to exist first.
    in_ = std::make_unique<TOasisReader>(*file_);
    fileLength_ = file_->Length();
}

TOpenOASIS::~TOpenOASIS() = default;

// Every error ends the read, shown or not: both record loops and the loops in Repeat test stop_. A
// count above 0 later marks the layout incomplete.
void TOpenOASIS::Error(const std::string& text)
{
    if (errorCount_++ < kShownErrors) {
        if (host_)
            host_->Error(text);
        else
            ShowQ6Error(text);
    }
    stop_ = true;
}

// Touches neither stop_ nor errorCount_, so after a warning the read goes on and the layout still
// counts as complete.
void TOpenOASIS::Warning(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, 3, 0);
}

// To be called after fields have been read and before they are used. On false stop_ is set and the
// fields may hold anything.
bool TOpenOASIS::CheckStream()
{
    // Clearing the flag gives one warning for each time it was raised, and a bad float alone does
    // not stop the read.
    if (in_->InvalidFloat) {
        in_->InvalidFloat = false;
        Warning("Invalid floating point value encountered!");
    }
    // Once stopped, the reader's state is not turned into a second error for the same trouble.
    if (stop_)
        return false;
    if (in_->Failed())
        Error(in_->ErrorText());
    else if (in_->Truncated())
        Error(kOasisEndedEarly);
    return !stop_;
}

void TOpenOASIS::Progress()
{
    if ((!layout_->OnProgress && !host_) || fileLength_ <= 0)
        return;
    // With a length of 1000 and 250 bytes remaining, 750 are consumed and 75 percent is reported.
    // The host hears of it only when the whole percent changes, as this runs for every record.
    const int64_t consumed = fileLength_ - in_->Remaining();
    const int percent = static_cast<int>(std::clamp<int64_t>(consumed * 100 / fileLength_, 0, 100));
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (layout_->OnProgress)
            layout_->OnProgress(layout_, percent);
        if (host_)
            host_->Progress(percent, std::string());
    }
}

// Returns 2, the id of END, on any failure, but with stop_ set. Callers have to test stop_ before
// they act on the id. Read does so in its loop condition, so a 2 that reaches its switch is a real
// END record.
uint64_t TOpenOASIS::NextId()
{
    if (stop_)
        return 2;
    Progress();
    // The mask lets the host be asked about cancelling once in 4096 records, not at each one.
    if (host_ && (++records_ & 4095) == 0 && host_->CancelRequested()) {
        Error("Reading was cancelled.");
        return 2;
    }
    // An OASIS file closes with an END record, so running out of bytes where a record should start
    // means the file was cut.
    if (in_->Remaining() == 0) {
        Error(kOasisEndedEarly);
        return 2;
    }
    const uint64_t id = in_->GetUint64();
    return CheckStream() ? id : 2;
}

// ReadLayerInfo sends layer names through UTF-16 in the same way, which lets ApplyLayerLine
// compare a property name with them directly.
std::string TOpenOASIS::NameText(const std::string& bytes) const
{
    return Utf16ToUtf8(StreamTextToUtf16(bytes));
}

std::string TOpenOASIS::CellNameText(const std::string& bytes)
{
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
    // accented letters would count as control characters. The '?' goes only into the copy for the
    // notice; the name returned keeps its characters, so lookups still match.
    if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        std::string shown;
        for (const char c : bytes)
            shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
        if (controlNames_++ < 3)
            controlNamesShown_.push_back(NameText(shown));
    }
    return NameText(bytes);
}

// ---------------------------------------------------------------- Read

bool TOpenOASIS::Read()
{
    // Placements go in as the file gives them: the load repairs the hierarchy.
    const TQ5Layout::TReadScope reading(layout_);
    // TakeObjects draws on this budget for whatever Add and Repeat store, so it must exist before
    // the first record is read.
    budget_ = std::make_unique<TObjectBudget>(fileLength_, ObjectLimit, true);
    // Without its buffer the file reads as empty: memory, not the magic.
    if (file_->ShortOfMemory()) {
        Error(kOasisOutOfMemory);
        return false;
    }
    char magic[13] = {};
    // The magic is 11 characters followed by CR and LF. The line end is compared as well, so a
    // file whose line ends were converted on its way is refused here.
    const int got = file_->ReadBytes(reinterpret_cast<uint8_t*>(magic), 13);
    if (got != 13 || std::memcmp(magic, "%SEMI-OASIS\r\n", 13) != 0) {
        std::string text = kOasisNotOasis;
        text.replace(text.find("%s"), 2, fileName_);
        Error(text);
        return false;
    }
    // The START record, id 1, must follow the magic at once. It holds the version, the unit and
    // possibly the table offsets, in that order.
    if (file_->GetByte() != 1) {
        Error(kOasisMissingStart);
        return false;
    }
    std::string version;
    in_->GetString(&version);
    if (!CheckStream())
        return false;
    if (version != "1.0")
        Warning("Unknown OASIS version: " + VersionText(version));
    const double unit = in_->GetDouble();
    if (!CheckStream())
        return false;
    // The lower bound also keeps out zero and negative units, which would make the scale infinite
    // or mirror the layout.
    if (!std::isfinite(unit) || !(unit >= 1e-6)) {
        Error("Invalid resolution: " + Number(unit));
        return false;
    }
    // The unit counts grid steps per micron, and the layout's coordinates come out in nanometres.
    // With 1000 steps the scale is 1 and a coordinate 250 stays 250; with 2000 steps it is 0.5 and
    // 250 becomes 125.
    scale_ = 1000.0 / unit;
    // A unit finer than the one the writer uses by default is kept, so that
    // the file is written back in it.
    if (1e-6 / unit < 1e-10 * 0.999)
        layout_->DatabaseUnit = 1e-6 / unit;
    // A flag of 0 means that the twelve table numbers, six pairs of strict flag and offset, stand
    // here in START. Otherwise they stand in END, where ReadTextStringsAhead may fetch them early.
    tablesInEnd_ = in_->GetUint64() != 0;
    if (!tablesInEnd_)
        for (uint64_t& offset : tableOffsets_)
            offset = in_->GetUint64();
    if (!CheckStream())
        return false;

    // Cells without a number of their own get the index after the largest one, so symbols already
    // in the layout have to be counted in first.
    for (TQ5Symbol* s = layout_->Symbols; s; s = s->Next)
        largestIndex_ = std::max(largestIndex_, s->Index);
    // Becomes true only at a real END record. The checks after the loop that need every record of
    // the file rely on it.
    bool ended = false;
    // ReadCellName and ReadCell return the id they have already read past their own record; after
    // the other readers the next id is fetched here. Doing both would skip a record.
    uint64_t id = NextId();
    while (!stop_) {
        switch (id) {
        case 0: id = NextId(); break;
        case 2:
            ReadEnd();
            ended = true;
            stop_ = true;
            break;
        case 3:
        case 4: id = ReadCellName(id); break;
        case 5:
        case 6:
            ReadTextString(id);
            id = NextId();
            break;
        case 7:
        case 8:
        case 9:
        case 10:
            // Ids 8 and 10 carry an explicit reference number after the string, 7 and 9 do not.
            SkipString(id % 2 == 0);
            id = NextId();
            break;
        case 11:
        case 12:
            ReadLayerInfo(id);
            id = NextId();
            break;
        case 13:
        case 14: id = ReadCell(id); break;
        case 28:
        case 29:
            ReadProperty(id);
            id = NextId();
            break;
        case 30:
        case 31:
            // These records hold an attribute number, a string and, for id 31, a reference. They
            // are read only to reach the next record.
            in_->GetUint64();
            SkipString(id == 31);
            id = NextId();
            break;
        case 34:
            ReadCBLOCK();
            id = NextId();
            break;
        // Shapes and placements outside a cell land here, and so does a second START.
        default: Error("Invalid top level record: " + std::to_string(id)); break;
        }
    }
    // A read that reached END saw every TEXTSTRING record: each string a
    // text took ahead must have been among them.
    for (auto it = takenAhead_.begin(); ended && !tableDiffers_ && it != takenAhead_.end(); ++it)
        tableDiffers_ = tableStrings_.count(*it) > 0;
    // Labels already made from the table read ahead are not renamed, so a string that differs from
    // its record leaves wrong labels behind. That is why it counts as an error and not as a
    // warning.
    if (tableDiffers_)
        Error(kOasisTextStringTableDiffers);
    // The check above still needed the table. NameLabelsLate looks in textStrings_ only.
    tableStrings_.clear();
    // Has to run before the notice on cut labels, because it can add to labelsCut_.
    NameLabelsLate();
    if (labelsCut_ > 0)
        Warning(LabelsCutNotice(labelsCut_));
    if (wideWires_ > 0)
        Warning("Some paths hold values beyond what their records can keep (a wire's width).\nThey were left out.");
    if (fieldsRefused_ > 0)
        Warning("Some shapes hold values beyond what their records can keep.\nThey were left out.");
    if (placedBeyond_ > 0)
        Warning(kOasisPlacementsBeyondRange);
    for (const std::string& words : refusals_)
        Warning(words);
    if (badPlacements_ > 0)
        Warning(kOasisPlacementsBadMagnification);
    if (vastArrays_ > 0)
        Warning(kOasisPlacementsVastArrays);
    // Has to run before errorCount_ is tested below: records left out for their range become an
    // error only in there.
    ReportDamage(ended && errorCount_ == 0);
    // Where memory ran out, only the flags were set; the message is given once, here, and it
    // counts towards the incomplete mark.
    if (outOfMemory_)
        Error(kOasisOutOfMemory);
    if (errorCount_ > 0) {
        incomplete_ = true;
        layout_->Incomplete = true;
    }
    // Sorting may put another layer at the front, so the list head is taken from the result.
    layout_->Layers = layout_->SortLayers(layout_->Layers);
    // True says that the stream was read as far as it went, even after errors. Whether anything is
    // missing is told by incomplete_ and by the layout's own flag.
    return true;
}

// Fetches the text string table before the main pass reaches it. It opens the file a second time,
// so the position and the sums of the main stream are untouched. On any trouble it returns
// silently and leaves tableStrings_ empty; the labels are then named late.
void TOpenOASIS::ReadTextStringsAhead()
{
    // One try per read: a failed one is not repeated for each label that lacks its string.
    if (std::exchange(readAhead_, true))
        return;
    // END takes the last 256 bytes of the file.
    constexpr int64_t kEndBytes = 256;
    // Taken from the file and not from fileLength_, which grows as compressed blocks are opened.
    const int64_t length = file_->Length();
    const std::u16string path = Utf16(fileName_);
    TVorFile file(path.c_str(), kTableBufferSize);
    TOasisReader in(file);
    const auto failed = [&in] { return in.Failed() || in.Truncated(); };
    uint64_t* offsets = tableOffsets_;
    if (tablesInEnd_) {
        // The END record starts exactly 256 bytes before the end of the file, so the byte there
        // must be its id 2.
        if (length < kEndBytes || !file.Seek(length - kEndBytes) || in.GetUint64() != 2)
            return;
        for (int i = 0; i < 12; ++i)
            offsets[i] = in.GetUint64();
        if (failed())
            return;
    }
    // Only a strict table holds every string, numbered from 0 where the
    // numbers are implicit.
    const bool strict = offsets[2] == 1;
    // The second pair belongs to the text strings. An offset of 0 means that there is no such
    // table, and the bound by the file length makes the cast to a signed position exact.
    const uint64_t at = offsets[3];
    if (!strict || at == 0 || at >= static_cast<uint64_t>(length) || !file.Seek(static_cast<int64_t>(at)))
        return;
    // Filled locally and moved to the member at the end, so that a table which breaks off is not
    // used in part.
    std::unordered_map<uint64_t, std::string> table;
    uint64_t next = 0;
    while (in.Remaining() > 0) {
        const uint64_t id = in.GetUint64();
        if (failed())
            return;
        if (id == 0)
            continue;
        // Opening the block is enough: the reader then delivers the records packed inside it, and
        // they are handled by the next rounds of this loop.
        if (id == 34) {
            uint64_t uncompressed = 0, compressed = 0;
            if (!in.ReadCBlock(&uncompressed, &compressed))
                return;
            continue;
        }
        // The first record of another kind ends the table.
        if (id != 5 && id != 6)
            break;
        std::string text;
        in.GetString(&text);
        // An explicit record brings its number; implicit ones are counted from 0 in the order of
        // the table, as ReadTextString counts them in the main pass.
        const uint64_t reference = id == 6 ? in.GetUint64() : next++;
        if (failed())
            return;
        table[reference] = std::move(text);
    }
    tableStrings_ = std::move(table);
}

void TOpenOASIS::ReadEnd()
{
    // These numbers are read past, not kept: the string table has been fetched by now if a label
    // needed it.
    if (tablesInEnd_)
        for (int i = 0; i < 12; ++i)
            in_->GetUint64();
    std::string padding;
    in_->GetString(&padding);
    const uint64_t scheme = in_->GetUint64();
    // The sums run from the magic bytes through the validation scheme.
    const uint32_t crc = file_->ConsumedCrc32();
    // Both sums have to be taken before the stored value is read, since reading on would add its
    // bytes to them.
    const uint32_t checksum = file_->ConsumedChecksum();
    uint32_t stored = 0;
    // The stored sum is four bytes, lowest first: 78 56 34 12 in hex make 0x12345678. Other
    // schemes store none.
    if (scheme == 1 || scheme == 2)
        for (int i = 0; i < 4; ++i)
            stored |= static_cast<uint32_t>(in_->GetByte() & 0xff) << (8 * i);
    // A cut here is only worth a warning, because everything that fills the layout stands before
    // END. CheckStream is not called, as it would make an error of it.
    if (in_->Truncated() || in_->Failed()) {
        Warning(kOasisEndCut);
        return;
    }
    if (scheme == 1 && stored != crc)
        Warning(kOasisCrcMismatch);
    else if (scheme == 2 && stored != checksum)
        Warning(kOasisChecksumMismatch);
    else if (scheme > 2) {
        std::string text = kOasisUnknownValidation;
        text.replace(text.find("%s"), 2, std::to_string(scheme));
        Warning(text);
    }
}

// Reads and drops the string. The bytes must be consumed even though the text is not used, or the
// next record id would be read from the middle of this one.
void TOpenOASIS::SkipString(bool withReference)
{
    std::string s;
    in_->GetString(&s);
    if (withReference)
        in_->GetUint64();
    CheckStream();
}

// Progress takes the consumed bytes as fileLength_ less what remains. The length therefore grows
// by what the block gains when unpacked: 100 packed bytes that hold 1000 add 900.
void TOpenOASIS::ReadCBLOCK()
{
    uint64_t uncompressed = 0, compressed = 0;
    if (in_->ReadCBlock(&uncompressed, &compressed))
        fileLength_ += static_cast<int64_t>(uncompressed) - static_cast<int64_t>(compressed);
    CheckStream();
}

// ---------------------------------------------------------------- damage

void TOpenOASIS::ReportDamage(bool whole)
{
    // Cells that a number refers to and no CELLNAME record names, and cells
    // placed and never defined: only a read to the end saw every name and
    // every cell.
    std::vector<std::string> unnamed, undefined;
    // The counts cover every cell concerned, while the lists keep the first three names for the
    // notice.
    int64_t unnamedCount = 0, undefinedCount = 0;
    // When the read did not get to the end, the walk starts at null and both counts stay 0. A cell
    // not yet seen is then not called missing.
    for (const TQ5Symbol* s = whole ? layout_->Symbols : nullptr; s; s = s->Next) {
        if (s->Index < 0)
            continue;
        if (Unnamed(s) && unnamedCount++ < 3)
            unnamed.push_back(s->Name);
        if (!defined_.count(s) && undefinedCount++ < 3)
            undefined.push_back(s->Name);
    }
    // Damage read through is said; it leaves the layout complete.
    if (unnamedCount > 0)
        Warning("Damaged file: " + std::to_string(unnamedCount) +
                (unnamedCount == 1 ? " cell is" : " cells are") +
                " referred to by a number that no CELLNAME record names; " + (unnamedCount == 1 ? "it is" : "they are") +
                " called " + QuotedNames(unnamed, unnamedCount) + ".");
    if (namesTaken_ > 0)
        Warning("Damaged file: " + std::to_string(namesTaken_) +
                (namesTaken_ == 1 ? " cell is given a name that another cell" : " cells are given names that other cells") +
                " of the file " + (namesTaken_ == 1 ? "holds" : "hold") + ", which OASIS does not allow. " +
                (namesTaken_ == 1 ? "It is" : "Each is") + " read into a symbol of its own, named with a number added: " +
                RenamedList(namesTakenShown_, namesTaken_) + ".");
    if (controlNames_ > 0)
        Warning("Damaged file: " + std::to_string(controlNames_) +
                (controlNames_ == 1 ? " cell name holds" : " cell names hold") + " control characters (shown as '?'): " +
                QuotedNames(controlNamesShown_, controlNames_) + ".");
    // The names are looked up only now, because a cell defined twice under a provisional name may
    // have been renamed by a later CELLNAME record.
    std::vector<std::string> twice;
    for (const TQ5Symbol* s : twiceDefinedShown_)
        twice.push_back(s->Name);
    if (twiceDefined_ > 0)
        Warning("Damaged file: " + std::to_string(twiceDefined_) + (twiceDefined_ == 1 ? " cell is" : " cells are") +
                " defined more than once, which OASIS does not allow: " + QuotedNames(twice, twiceDefined_) +
                ". The records of each are read into one symbol.");
    // Records left out are missing from the layout: a save would lose them.
    if (farRecords_ > 0)
        Error("Damaged file: " + std::to_string(farRecords_) + (farRecords_ == 1 ? " record lies" : " records lie") +
              " beyond the 32-bit coordinate range of OASIS files and " + (farRecords_ == 1 ? "was" : "were") +
              " left out" + (firstFarCell_.empty() ? std::string() : " (the first in cell '" + firstFarCell_ + "')") +
              ".");
    if (undefinedCount > 0)
        Warning(UndefinedCellsNotice(undefinedCount, undefined, "cell"));
}

// ---------------------------------------------------------------- cells

TQ5Symbol* TOpenOASIS::NewSymbol(int64_t preferredIndex, const std::string& name)
{
    // A wanted index is used when it is free, so the cell of reference 7 becomes symbol 7 where
    // possible. A negative one means no preference. Code that maps numbers to cells must still go
    // through references_, since the index can differ from the reference.
    int32_t index;
    if (preferredIndex >= 0 && preferredIndex <= INT32_MAX &&
        !layout_->FindSymbol(static_cast<int32_t>(preferredIndex))) {
        index = static_cast<int32_t>(preferredIndex);
    } else {
        // The next index would overflow 32 bits.
        if (largestIndex_ == INT32_MAX) {
            Error(kOasisBadNumber);
            return nullptr;
        }
        index = largestIndex_ + 1;
    }
    TQ5Symbol* s = nullptr;
    // A thrown bad_alloc and a null result are treated alike. No message is given here, since Read
    // reports the shortage once at the end.
    try {
        s = layout_->AddSymbol(index, FreeName(name, index));
    } catch (const std::bad_alloc&) {
        s = nullptr;
    }
    if (!s) {
        outOfMemory_ = true;
        stop_ = true;
        return nullptr;
    }
    // A preferred index may lie above all earlier ones, and later automatic indexes must start
    // after it.
    largestIndex_ = std::max(largestIndex_, index);
    return s;
}

// When "A" is taken, a cell of index 7 is tried as "A_7", then "A_7_2", "A_7_3" and so on.
std::string TOpenOASIS::FreeName(const std::string& name, int32_t index) const
{
    if (!layout_->FindSymbol(name))
        return name;
    // Each name tried is held by another symbol: the tries end.
    const std::string numbered = name + "_" + std::to_string(index);
    std::string free = numbered;
    for (int k = 2; layout_->FindSymbol(free); ++k)
        free = numbered + "_" + std::to_string(k);
    return free;
}

// Keeps small or closely packed numbers in a vector and far ones in a map. A value equal to T{}
// stands for no entry, so setting it clears the number.
template <class T> void TOpenOASIS::TByNumber<T>::Set(uint64_t number, const T& value)
{
    // The vector grows only to numbers below four times the entries plus 1024. With no entries
    // yet, 3000 passes the limit of 4096 and the size doubles from 1024 to 4096. The number
    // 1000000 goes into the map instead, so one wild reference costs a map entry and not a huge
    // vector.
    if (number >= dense_.size() && number < 4 * (entries_ + 1024)) {
        size_t size = std::max<size_t>(dense_.size(), 1024);
        while (size <= number)
            size *= 2;
        dense_.resize(size, T{});
        // Entries the vector now covers move out of the map.
        for (auto it = sparse_.begin(); it != sparse_.end();) {
            // Moved entries were counted when they were first set, so entries_ stays as it is.
            if (it->first < size) {
                dense_[it->first] = it->second;
                it = sparse_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (number < dense_.size()) {
        if (dense_[number] == T{} && value != T{})
            ++entries_;
        dense_[number] = value;
    } else if (value == T{}) {
        sparse_.erase(number);
    } else if (sparse_.insert_or_assign(number, value).second) {
        ++entries_;
    }
}

TQ5Symbol* TOpenOASIS::FindReference(uint64_t reference) const
{
    TQ5Symbol* const* s = references_.Find(reference);
    return s ? *s : nullptr;
}

void TOpenOASIS::SetReference(uint64_t reference, TQ5Symbol* symbol)
{
    references_.Set(reference, symbol);
}

bool TOpenOASIS::Unnamed(const TQ5Symbol* s) const
{
    // The key is the symbol's index and not the file's reference number; the two differ when the
    // wanted index was taken.
    const uint8_t* made = s->Index >= 0 ? numbered_.Find(static_cast<uint64_t>(s->Index)) : nullptr;
    return made && *made == kMadeUnnamed;
}

// True for a cell that some number is bound to, whether a CELLNAME record named it or its name was
// made up here.
bool TOpenOASIS::Numbered(const TQ5Symbol* s) const
{
    return s->Index >= 0 && numbered_.Find(static_cast<uint64_t>(s->Index));
}

void TOpenOASIS::SetNumbered(const TQ5Symbol* s, bool unnamed)
{
    if (s->Index >= 0)
        numbered_.Set(static_cast<uint64_t>(s->Index), unnamed ? kMadeUnnamed : kMadeNamed);
}

void TOpenOASIS::NoteNameTaken(const TQ5Symbol* holder, const std::string& name, const TQ5Symbol* s)
{
    // A name this reader made up for an unnamed number is no name of the
    // file: that damage is said on its own.
    if (Unnamed(holder))
        return;
    // Must be called once s has its final name, as the pair for the notice is copied here. The
    // first three pairs are kept, and all are counted.
    if (namesTaken_++ < 3)
        namesTakenShown_.emplace_back(name, s->Name);
}

// Looks first for a cell bound to the number, then for a name read earlier, and last makes a cell
// under a provisional name. Null comes only with stop_ set, after a bad number or a lack of
// memory.
TQ5Symbol* TOpenOASIS::SymbolByReference(uint64_t reference, const char* unnamedPrefix)
{
    if (TQ5Symbol* s = FindReference(reference))
        return s;
    if (reference > kMaxNumber) {
        Error(kOasisBadNumber);
        return nullptr;
    }
    // A name read before: the cell is made now that a record uses it.
    if (const auto* named = pendingNames_.Find(reference)) {
        // The stored position is one too high, see ReadCellName: three characters noted as (11, 3)
        // start at offset 10. The text is copied before the entry behind the pointer is cleared.
        const std::string name = pendingText_.substr(named->first - 1, named->second);
        pendingNames_.Set(reference, {});
        TQ5Symbol* s = layout_->FindSymbol(name);
        // A cell made by its name is the one the number names; a name that
        // the cell of another number holds leaves this number a cell of its
        // own under a name made free.
        const TQ5Symbol* holder = s && Numbered(s) ? s : nullptr;
        if (!s || holder)
            s = NewSymbol(static_cast<int64_t>(reference), name);
        if (s) {
            if (holder)
                NoteNameTaken(holder, name, s);
            SetReference(reference, s);
            SetNumbered(s, false);
        }
        return s;
    }
    // Reference 12 with the prefix "unnamed" gives "unnamed12". The mark set below lets a later
    // CELLNAME record replace that name.
    TQ5Symbol* s = NewSymbol(static_cast<int64_t>(reference), unnamedPrefix + std::to_string(reference));
    if (s) {
        SetReference(reference, s);
        SetNumbered(s, true);
    }
    return s;
}

// A placement may name a cell that the file defines further on. The symbol is then made empty
// here, and ReadCell finds it by the same name and fills it.
TQ5Symbol* TOpenOASIS::SymbolByName(const std::string& name)
{
    if (TQ5Symbol* s = layout_->FindSymbol(name))
        return s;
    return NewSymbol(-1, name);
}

uint64_t TOpenOASIS::ReadCellName(uint64_t id)
{
    std::string raw;
    in_->GetString(&raw);
    const int mode = id == 4 ? 1 : 0;
    uint64_t reference = 0;
    if (id == 4)
        reference = in_->GetUint64();
    if (!CheckStream())
        return 2;
    // The first record settles whether numbers are explicit (id 4) or counted (id 3). A mix is
    // refused, because counted numbers could meet explicit ones.
    if (cellNameMode_ < 0) {
        cellNameMode_ = mode;
    } else if (cellNameMode_ != mode) {
        Error("File contains both explicit and implicit CELLNAME modes.");
        return 2;
    }
    // Counted only after the stream check, so a record that failed uses up no number.
    if (id == 3)
        reference = nextImplicit_++;
    const std::string name = CellNameText(raw);
    // What follows depends on whether the number already has a cell and whether the name already
    // has one. They may be the same cell, two different ones, just one, or none.
    TQ5Symbol* referenced = FindReference(reference);
    TQ5Symbol* named = layout_->FindSymbol(name);
    if (referenced && referenced == named) {
        // The number's cell already carries the name (one made up alike).
        SetNumbered(referenced, false);
    } else if (referenced) {
        // The cell made for this number before its name came gets it; a
        // number named before keeps its first name.
        if (Unnamed(referenced)) {
            SetNumbered(referenced, false);
            // A cell made as "unnamed5" becomes "TOP", or "TOP_5" if its index is 5 and another
            // cell holds "TOP". The note on the taken name comes after the renaming, since it
            // records the new name.
            referenced->SetNameAsRead(named ? FreeName(name, referenced->Index) : name);
            if (named)
                NoteNameTaken(named, name, referenced);
        }
    } else if (named && !Numbered(named)) {
        // A cell the file made by its name: the number refers to it.
        SetReference(reference, named);
        SetNumbered(named, false);
    } else if (reference <= kMaxNumber) {
        // A name table may name cells that no record defines or places:
        // the cell is made by the first record that uses the reference.
        pendingNames_.Set(reference, {pendingText_.size() + 1, name.size()});
        // The place noted above is the length of pendingText_ before this name is added, plus 1.
        // Without the 1 an empty name at the very start would equal the empty pair, which means no
        // entry.
        pendingText_ += name;
    } else {
        Error(kOasisBadNumber);
    }
    return NextId();
}

// Reads the cell's head and all records in it. The result is the id of the first record after the
// cell, which Read handles next, or 2 with stop_ set.
uint64_t TOpenOASIS::ReadCell(uint64_t id)
{
    TQ5Symbol* s;
    if (id == 13) {
        const uint64_t reference = in_->GetUint64();
        if (!CheckStream())
            return 2;
        s = SymbolByReference(reference, "unnamed");
    } else {
        std::string raw;
        in_->GetString(&raw);
        if (!CheckStream())
            return 2;
        s = SymbolByName(CellNameText(raw));
    }
    if (!s)
        return 2;
    cell_ = s;
    // A failed insert means that the cell was defined before. Its records are then added to the
    // same symbol.
    if (!defined_.insert(s).second && twiceDefined_++ < 3)
        twiceDefinedShown_.push_back(s);
    // These modal values start afresh with each cell, so a first shape without x and y stands at
    // the origin and not where the previous cell left off.
    modal_.Relative = false;
    modal_.PlacementX = modal_.PlacementY = 0;
    modal_.GeometryX = modal_.GeometryY = 0;
    modal_.TextX = modal_.TextY = 0;
    modal_.Width = modal_.Height = 0;
    modal_.Radius = 0;
    modal_.PolygonPoints.Points.clear();
    modal_.PathPoints.Points.clear();
    // The symbol grows by a reserve meant for reading while records stream in. Below, the spare
    // memory is given back and the normal reserve is restored.
    s->GrowthReserve = ReadingReserve;
    for (;;) {
        id = NextId();
        // Names, cells, END and the extension records 30 and 31 close the cell. After an error
        // NextId returns with stop_ set, so this test also ends the loop for a failed record.
        if (stop_ || (id >= 2 && id <= 14) || id == 30 || id == 31)
            break;
        switch (id) {
        case 0: break;
        // Ids 15 and 16 switch between absolute and relative coordinates; ReadXY follows the flag
        // until the next switch or the next cell.
        case 15: modal_.Relative = false; break;
        case 16: modal_.Relative = true; break;
        case 17:
        case 18: ReadPlacement(id); break;
        case 19: ReadText(); break;
        case 20: ReadRectangle(); break;
        case 21: ReadPolygon(); break;
        case 22: ReadWire(); break;
        case 23:
        case 24:
        case 25:
        case 26: ReadTrapezoid(id); break;
        case 27: ReadCircle(); break;
        case 28:
        case 29: ReadProperty(id); break;
        case 32:
            // An extension element: its attribute number and its string are read past.
            in_->GetUint64();
            SkipString(false);
            break;
        case 33: ReadXGeometry(); break;
        case 34: ReadCBLOCK(); break;
        default: Error("Unknown record " + std::to_string(id)); break;
        }
    }
    s->MinimizeMemory();
    s->GrowthReserve = TQ5Symbol::kGrowthReserve;
    // With no current cell, Add and Repeat store nothing.
    cell_ = nullptr;
    return id;
}

// ---------------------------------------------------------------- layers

int TOpenOASIS::LayerIndex()
{
    return LayerIndex(modal_.Layer, modal_.Datatype);
}

int TOpenOASIS::LayerIndex(uint64_t layerNumber, uint64_t type)
{
    // The map spares a search through the layout's layers for every shape. Only pairs that passed
    // the range check get into it. The result is the layer's Id, not its number, and -1 comes with
    // stop_ set.
    const auto key = std::make_pair(layerNumber, type);
    if (auto it = layerIds_.find(key); it != layerIds_.end())
        return it->second;
    if (layerNumber > kMaxNumber || type > kMaxNumber) {
        Error(kOasisBadNumber);
        return -1;
    }
    const auto number = static_cast<int32_t>(layerNumber), datatype = static_cast<int32_t>(type);
    TQ5Layer* l = layout_->LayerExists(number, datatype);
    if (!l) {
        try {
            l = layout_->AddLayer(number, datatype, u"");
        } catch (const std::bad_alloc&) {
            outOfMemory_ = stop_ = true;
            return -1;
        }
    }
    layerIds_[key] = l->Id;
    return l->Id;
}

void TOpenOASIS::ReadLayerInfo(uint64_t id)
{
    std::string raw;
    TOasisInterval layer, datatype;
    in_->GetString(&raw);
    in_->ReadInterval(&layer);
    in_->ReadInterval(&datatype);
    // Only a name for shapes (id 11) whose layer and datatype are both single numbers, interval
    // type 3, fits one layer. Ranges and text layer names are read completely and then dropped.
    if (!CheckStream() || id != 11 || layer.Type != 3 || datatype.Type != 3)
        return;
    if (layer.Low > kMaxNumber || datatype.Low > kMaxNumber) {
        Error(kOasisBadNumber);
        return;
    }
    std::u16string name = StreamTextToUtf16(raw);
    if (name.size() > 127)
        name.resize(127);
    const auto number = static_cast<int32_t>(layer.Low), type = static_cast<int32_t>(datatype.Low);
    // A layer that exists already takes the name, but an empty name does not wipe the one it has.
    if (TQ5Layer* l = layout_->LayerExists(number, type)) {
        if (!name.empty())
            l->SetLongName(Utf16ToUtf8(name));
        return;
    }
    try {
        layout_->AddLayer(number, type, name.c_str());
    } catch (const std::bad_alloc&) {
        outOfMemory_ = stop_ = true;
    }
}

void TOpenOASIS::ReadProperty(uint64_t id)
{
    // Id 29 repeats the last property and has no bytes of its own.
    if (id == 29)
        return;
    // Bit 0x04 says a name follows, bit 0x02 that it is a number and not a string, bit 0x08 that
    // the previous values are used again. The upper four bits count the values, with 15 meaning
    // that the count follows as a number. So 0x24 is a name as a string with two values.
    const int info = in_->GetByte();
    std::string name;
    bool named = false;
    if (info & 0x04) {
        if (info & 0x02) {
            in_->GetUint64();
        } else {
            in_->GetString(&name);
            named = true;
        }
    }
    if (!CheckStream() || (info & 0x08))
        return;
    uint64_t count = static_cast<uint64_t>(info) >> 4;
    if (count == 15)
        count = in_->GetUint64();
    if (!CheckStream())
        return;
    // Every value takes at least one byte.
    if (count > static_cast<uint64_t>(in_->Remaining())) {
        Error(kOasisBadCount);
        return;
    }
    // One object serves for all values, so after the loop it holds the last one, which is the one
    // tested below. Types 10 to 12 are strings written out in place, and a layer line is one that
    // begins with L.
    TOasisPropertyValue value;
    for (uint64_t i = 0; i < count; ++i) {
        in_->GetPropertyValue(&value);
        if (!CheckStream())
            return;
    }
    if (named && count > 0 && value.Type >= 10 && value.Type <= 12 && !value.Text.empty() && value.Text[0] == 'L')
        ApplyLayerLine(NameText(name), value.Text);
}

// The line holds the short name up to a blank or semicolon, then after a tag a number, the long
// name and, behind a slash, hex numbers. "L M1;", the tag and "3 Metal~1/2ff0000 ff" give short
// name M1, long name "Metal 1", fill colour ff0000, fill style 2 and line colour ff.
void TOpenOASIS::ApplyLayerLine(const std::string& propertyName, const std::string& line)
{
    std::string spaced = propertyName;
    std::replace(spaced.begin(), spaced.end(), '~', ' ');
    TQ5Layer* layer = nullptr;
    // The first layer that matches wins. A '~' in the property name may stand for a blank. When no
    // layer matches, the line is dropped.
    for (TQ5Layer* l = layout_->Layers; l && !layer; l = l->Next)
        if (l->LongName == propertyName || l->ShortName == propertyName || l->LongName == spaced)
            layer = l;
    if (!layer)
        return;
    const std::string text = NameText(line);
    size_t p = 1;
    while (p < text.size() && text[p] == ' ')
        ++p;
    size_t e = p;
    while (e < text.size() && text[e] != ';' && text[e] != ' ')
        ++e;
    layer->SetShortName(text.substr(p, e - p));
    const size_t tag = text.find("Vorant:");
    if (tag == std::string::npos)
        return;
    // Steps over the seven characters of the tag and then over the number, which is not used. The
    // long name starts after the blanks behind it.
    p = tag + 7;
    while (p < text.size() && text[p] == ' ')
        ++p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9')
        ++p;
    while (p < text.size() && text[p] == ' ')
        ++p;
    const size_t slash = text.find('/', p);
    std::u16string longName = StreamTextToUtf16(text.substr(p, (slash == std::string::npos ? text.size() : slash) - p));
    if (longName.size() > 127)
        longName.resize(127);
    std::replace(longName.begin(), longName.end(), u'~', u' ');
    layer->SetLongName(Utf16ToUtf8(longName));
    if (slash == std::string::npos)
        return;
    // Up to four hex numbers are read, and n says how many were found. from_chars does not skip
    // blanks itself and stops at the first character that is no hex digit, which ends the list.
    uint64_t values[4] = {};
    int n = 0;
    const char* c = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    while (n < 4 && c < end) {
        while (c < end && *c == ' ')
            ++c;
        const auto r = std::from_chars(c, end, values[n], 16);
        if (r.ec != std::errc())
            break;
        ++n;
        c = r.ptr;
    }
    if (n >= 1) {
        const auto first = static_cast<uint32_t>(values[0]);
        layer->FillColor = static_cast<int32_t>(first & 0xffffff);
        const int fill = static_cast<int>((first >> 24) & 15);
        // Fill styles above 6 are stored as -1. Below, line styles above 4 fall back to 0, and the
        // line style is set only when the second number, the line colour, is there too.
        layer->FillStyle = static_cast<int8_t>(fill > 6 ? -1 : fill);
        if (n >= 2) {
            layer->LineColor = static_cast<int32_t>(values[1] & 0xffffff);
            const int line = static_cast<int>(first >> 28);
            layer->LineStyle = static_cast<uint8_t>(line <= 4 ? line : 0);
        }
    }
    // Polarity is true unless a fourth number is given and is 0.
    layer->Polarity = n < 4 || values[3] != 0;
}

// ---------------------------------------------------------------- geometry

bool TOpenOASIS::ReadXY(bool hasX, bool hasY, int64_t& modalX, int64_t& modalY)
{
    // In the stream x comes before y, and either may be missing, which leaves its modal value.
    // With a modal x of 100, reading -30 gives -30 in absolute mode and 70 in relative mode.
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? hasX : hasY))
            continue;
        int64_t& m = k == 0 ? modalX : modalY;
        const int64_t v = in_->GetInt64();
        if (!modal_.Relative)
            m = v;
        else if (__builtin_add_overflow(m, v, &m)) {
            // The overflow is noted in the reader, so the CheckStream that callers make afterwards
            // reports it even where this result is not looked at.
            in_->Fail(kOasisBadCoordinate);
            return false;
        }
    }
    return true;
}

bool TOpenOASIS::ReadRepetition(bool* repeated)
{
    if (!in_->ReadRepetition(&modal_.Repetition))
        return CheckStream();
    // The record asks to use the last repetition again and there has been none. The message is
    // given once per read.
    if (modal_.Repetition.Type < 0) {
        // Read as klayout reads it: the record once.
        if (!noRepetitionReported_)
            Warning(kOasisNoModalRepetition);
        noRepetitionReported_ = true;
        *repeated = false;
    }
    return true;
}

// Hands out the one buffer that all records are built in, or null with stop_ set when memory is
// short. The pointer is good only until the next call, so a record has to be added before another
// is begun.
TVorObject* TOpenOASIS::Scratch(size_t words)
{
    try {
        if (record_.size() < words + 1)
            record_.resize(words + 1);
    } catch (const std::bad_alloc&) {
        outOfMemory_ = stop_ = true;
        return nullptr;
    }
    // Cleared each time, so that nothing of the previous record shows in fields the new one leaves
    // unset.
    std::fill(record_.begin(), record_.begin() + static_cast<ptrdiff_t>(words + 1), 0);
    return reinterpret_cast<TVorObject*>(record_.data());
}

uint64_t TOpenOASIS::Points(const TVorObject* record)
{
    if (record->Kind() == okPoly)
        return static_cast<const TDpPoly*>(record)->GetNumPoints();
    if (record->Kind() == okWire)
        return static_cast<const TDpWire*>(record)->GetNumPoints();
    return 0;
}

// A budget that runs out is an error, so it also ends the read.
bool TOpenOASIS::TakeObjects(uint64_t n)
{
    if (budget_->Take(n))
        return true;
    Error(budget_->Text());
    return false;
}

void TOpenOASIS::Add(const vorrec::TBuilt& built, bool counted)
{
    const TVorObject* record = built.Record();
    // The builder had no buffer: the lack of memory is flagged already.
    if (!record)
        return;
    if (!built.Holds()) {
        ++fieldsRefused_;
        return;
    }
    // A single record is paid for here, one plus its points, so a polygon of 5 points costs 6.
    // Copies from Repeat come with counted set, because they were paid for together in advance.
    if (stop_ || !cell_ || (!counted && !TakeObjects(1 + Points(record))))
        return;
    // A placement whose cell would reach beyond the coordinate range is
    // refused (the gate asks nothing else while a file is read); it is left
    // out with its notice and the file read on.
    const TStored stored = cell_->AddObject(built, modal_.PlacementCell);
    // Only a lack of memory stops the read. The other causes leave out this one record, and Read
    // tells of them at the end.
    switch (stored.Cause()) {
    case TStoreCause::Stored:
        cell_->NoteAppended(stored.Record());
        prefault_.Step(cell_->Records());
        break;
    case TStoreCause::NoMemory: outOfMemory_ = stop_ = true; break;
    case TStoreCause::BeyondRange: ++placedBeyond_; break;
    case TStoreCause::BeyondField: ++fieldsRefused_; break;
    default: refusals_.insert(StoreCauseWords(stored)); break;
    }
}

// Calls build once for each position, with the offset in layout units, and adds the record before
// the next call, as all of them share the scratch buffer. The points argument is what one copy
// holds and only serves the budget.
template <class F>
void TOpenOASIS::Repeat(bool repeated, uint64_t points, F build)
{
    if (!repeated) {
        Add(vorrec::Build([&] { return build(0.0, 0.0); }));
        return;
    }
    const TOasisRepetition& rep = modal_.Repetition;
    int64_t columns = 0, rows = 0;
    TOasisDelta column, row, p;
    const bool array = rep.ArrayShape(&columns, &rows, &column, &row);
    // A listed repetition holds its positions in the file and is made into
    // a list; a regular array is a few numbers for any count, and only the
    // budget bounds what it expands to.
    if (!array && rep.Count() > kMaxRepetitionPositions) {
        Error(kOasisBadCount);
        return;
    }
    // Taken before the positions are made, so that a bomb costs nothing.
    uint64_t objects = 0;
    // A 1000 by 1000 array of shapes with 4 points asks for 5000000. A product beyond 64 bits
    // becomes the largest number, so that it cannot wrap round to a small one and pass.
    if (__builtin_mul_overflow(rep.Count(), 1 + points, &objects))
        objects = UINT64_MAX;
    if (!cell_ || !TakeObjects(objects))
        return;
    if (array) {
        // A regular array is walked, not listed: the list would hold 16
        // bytes per position for the rest of the read. The positions are
        // linear in i and j, so none passes 64 bits when no corner does.
        if (!GridPosition(columns - 1, 0, column, row, &p) || !GridPosition(0, rows - 1, column, row, &p) ||
            !GridPosition(columns - 1, rows - 1, column, row, &p)) {
            Error(kOasisBadCoordinate);
            return;
        }
        for (int64_t j = 0; j < rows; ++j)
            for (int64_t i = 0; i < columns; ++i) {
                // Adding a copy can run out of memory, and the rest would then be pointless work.
                if (stop_)
                    return;
                // The result needs no test, since the corners checked above bound every position
                // between them.
                GridPosition(i, j, column, row, &p);
                Add(vorrec::Build([&] {
                    return build(static_cast<double>(p.X) * scale_, static_cast<double>(p.Y) * scale_);
                }), true);
            }
        return;
    }
    // Irregular repetitions are expanded into a list that is reused from record to record.
    if (!rep.Positions(&positions_, kMaxRepetitionPositions)) {
        Error(kOasisBadCoordinate);
        return;
    }
    for (const TOasisDelta& p : positions_) {
        if (stop_)
            return;
        Add(vorrec::Build([&] {
            return build(static_cast<double>(p.X) * scale_, static_cast<double>(p.Y) * scale_);
        }), true);
    }
}

// Gives the outline moved by an offset. points_ stays as it is, since every copy starts from it.
// Without an offset it is returned itself; otherwise the result lies in a shared buffer that the
// next call overwrites.
const double* TOpenOASIS::Shifted(double dx, double dy)
{
    if (dx == 0 && dy == 0)
        return points_.data();
    shifted_.resize(points_.size());
    for (size_t i = 0; i < points_.size(); i += 2) {
        shifted_[i] = points_[i] + dx;
        shifted_[i + 1] = points_[i + 1] + dy;
    }
    return shifted_.data();
}

// Reads the flag byte and the two fields that come first in the shape records. What the byte
// leaves out keeps its modal value; the caller uses the other bits.
int TOpenOASIS::ReadGeometryInfo()
{
    const int info = in_->GetByte();
    if (info & 0x01)
        modal_.Layer = in_->GetUint64();
    if (info & 0x02)
        modal_.Datatype = in_->GetUint64();
    return info;
}

bool TOpenOASIS::ReadGeometryPlacement(int info, bool* repeated)
{
    // Position and repetition come last in a shape record, so callers must have read all their own
    // fields before. On false the shape is left out, but its modal values have moved on as the
    // file demands.
    ReadXY(info & 0x10, info & 0x08, modal_.GeometryX, modal_.GeometryY);
    *repeated = info & 0x04;
    // The repetition is read in any case, so that the stream stays in step.
    return CheckStream() && (!*repeated || ReadRepetition(repeated)) &&
           Near(modal_.GeometryX, modal_.GeometryY);
}

// Tests a point and the corner at width and height from it against plus and minus INT32_MAX. A
// failure does not stop the read at once: it is counted, and ReportDamage turns the count into one
// error.
bool TOpenOASIS::Near(int64_t x, int64_t y, uint64_t width, uint64_t height)
{
    const auto within = [](int64_t v) { return v >= -INT32_MAX && v <= INT32_MAX; };
    // The order matters: the sums come after the single values have passed, so they cannot
    // overflow 64 bits.
    const bool near = within(x) && within(y) && width <= INT32_MAX && height <= INT32_MAX &&
                      within(x + static_cast<int64_t>(width)) && within(y + static_cast<int64_t>(height));
    if (!near && farRecords_++ == 0 && cell_)
        firstFarCell_ = cell_->Name;
    return near;
}

void TOpenOASIS::ReadRectangle()
{
    const int info = ReadGeometryInfo();
    if (info & 0x40)
        modal_.Width = in_->GetUint64();
    if (info & 0x20)
        modal_.Height = in_->GetUint64();
    // A square takes its height from the width. It is stored as the modal height, so a later
    // rectangle that gives none inherits it.
    if (info & 0x80)
        modal_.Height = modal_.Width;
    bool repeated = false;
    if (!ReadGeometryPlacement(info, &repeated))
        return;
    const int layer = LayerIndex();
    if (layer < 0)
        return;
    if (!Near(modal_.GeometryX, modal_.GeometryY, modal_.Width, modal_.Height))
        return;
    const double x = static_cast<double>(modal_.GeometryX) * scale_, y = static_cast<double>(modal_.GeometryY) * scale_;
    const double w = static_cast<double>(modal_.Width) * scale_, h = static_cast<double>(modal_.Height) * scale_;
    Repeat(repeated, 0, [&](double dx, double dy) {
        TVorObject* r = Scratch(5);
        if (r)
            static_cast<TDpRect*>(r)->Assign(x + dx, y + dy, x + dx + w, y + dy + h, layer);
        return r;
    });
}

// Turns a start point and a list of offsets from it into scaled x, y pairs in points_, with the
// start point first. On false points_ must not be used, and the record is left out.
bool TOpenOASIS::PlacePoints(const TOasisPointList& list, int64_t x, int64_t y)
{
    try {
        points_.resize(2 * (list.Points.size() + 1));
    } catch (const std::bad_alloc&) {
        outOfMemory_ = stop_ = true;
        return false;
    }
    for (const TOasisDelta& d : list.Points) {
        int64_t px, py;
        // A sum beyond 64 bits is replaced by a value that Near is sure to refuse, so it is
        // counted like any other far point.
        if (__builtin_add_overflow(x, d.X, &px) || __builtin_add_overflow(y, d.Y, &py))
            px = py = INT64_MAX;
        if (!Near(px, py))
            return false;
    }
    // All values have passed the range check, so the sums are exact in a double and only the
    // scaling rounds. With x 100, an offset of 50 and a scale of 0.5 the point is 75.
    const double x0 = static_cast<double>(x), y0 = static_cast<double>(y);
    points_[0] = x0 * scale_;
    points_[1] = y0 * scale_;
    for (size_t i = 0; i < list.Points.size(); ++i) {
        points_[2 * i + 2] = (x0 + static_cast<double>(list.Points[i].X)) * scale_;
        points_[2 * i + 3] = (y0 + static_cast<double>(list.Points[i].Y)) * scale_;
    }
    return true;
}

void TOpenOASIS::ReadPolygon()
{
    const int info = ReadGeometryInfo();
    if (info & 0x20)
        in_->ReadPointList(&modal_.PolygonPoints, true);
    bool repeated = false;
    if (!ReadGeometryPlacement(info, &repeated))
        return;
    // The start point is not in the list, hence the 1. Fewer than three corners make no area. The
    // test comes after the position is read, so the stream and the modal values are already in
    // step.
    const size_t n = modal_.PolygonPoints.Points.size() + 1;
    if (n < 3)
        return;
    const int layer = LayerIndex();
    if (layer < 0 || !PlacePoints(modal_.PolygonPoints, modal_.GeometryX, modal_.GeometryY))
        return;
    Repeat(repeated, n, [&](double dx, double dy) {
        TVorObject* r = Scratch(TDpPoly::RecordLength(static_cast<unsigned>(n)));
        if (r)
            static_cast<TDpPoly*>(r)->Assign(Shifted(dx, dy), static_cast<unsigned>(n), layer);
        return r;
    });
}

void TOpenOASIS::ReadWire()
{
    const int info = ReadGeometryInfo();
    // The half width has to be read before the extensions, since one kind of extension is defined
    // by it.
    if (info & 0x40)
        modal_.HalfWidth = in_->GetUint64();
    if (info & 0x80) {
        // Two bits each for start and end: 0 keeps the modal value, 1 means none, 2 the half
        // width, 3 a number that follows. Scheme 11 is binary 1011, so the start takes the half
        // width and the end is read. The start must be handled first, because its number comes
        // first.
        const uint64_t scheme = in_->GetUint64();
        const auto extension = [&](int kind, int64_t& modal) {
            if (kind == 1)
                modal = 0;
            else if (kind == 2)
                modal = static_cast<int64_t>(modal_.HalfWidth);
            else if (kind == 3)
                modal = in_->GetInt64();
        };
        extension(static_cast<int>((scheme >> 2) & 3), modal_.StartExtension);
        extension(static_cast<int>(scheme & 3), modal_.EndExtension);
    }
    if (info & 0x20)
        in_->ReadPointList(&modal_.PathPoints, false);
    bool repeated = false;
    if (!ReadGeometryPlacement(info, &repeated))
        return;
    const size_t n = modal_.PathPoints.Points.size() + 1;
    if (n < 2)
        return;
    const int layer = LayerIndex();
    if (layer < 0 || !PlacePoints(modal_.PathPoints, modal_.GeometryX, modal_.GeometryY))
        return;
    const auto half = static_cast<int64_t>(modal_.HalfWidth);
    int style = weFlat;
    // When both ends reach out by the half width, the wire's own style says so and the points stay
    // as they are. Any other extension, for example 50 at the start and 0 at the end, is worked
    // into the end points of a flat wire.
    if (modal_.StartExtension == half && modal_.EndExtension == half && half != 0) {
        style = weExtended;
    } else if (modal_.StartExtension != 0 || modal_.EndExtension != 0) {
        ExtendPathEnds(points_.data(), n, static_cast<double>(modal_.StartExtension) * scale_,
                       static_cast<double>(modal_.EndExtension) * scale_);
    }
    // The stream gives half the width and the wire record takes the whole: 50 at scale 1 becomes
    // 100.
    const double width = 2.0 * static_cast<double>(modal_.HalfWidth) * scale_;
    // A wire cannot hold every width a path may have: such a path is left
    // out, with a notice.
    if (!TDpWire::HoldsWidth(width)) {
        ++wideWires_;
        return;
    }
    Repeat(repeated, n, [&](double dx, double dy) {
        TVorObject* r = Scratch(TDpWire::MaxRecordLength(static_cast<unsigned>(n)));
        if (r)
            static_cast<TDpWire*>(r)->Assign(Shifted(dx, dy), static_cast<unsigned>(n), width, style, layer);
        return r;
    });
}

void TOpenOASIS::ReadTrapezoid(uint64_t id)
{
    const int info = ReadGeometryInfo();
    // Bit 0x80 has two meanings: for id 26 a type number follows, for ids 23 to 25 it gives the
    // orientation that is passed on below. The type is checked before it is stored, so the modal
    // one stays in range.
    if (id == 26 && (info & 0x80)) {
        const uint64_t type = in_->GetUint64();
        if (!CheckStream())
            return;
        if (type > 25) {
            Error("Invalid trapezoid type: " + std::to_string(type));
            return;
        }
        modal_.CTrapezoidType = static_cast<int>(type);
    }
    if (info & 0x40)
        modal_.Width = in_->GetUint64();
    if (info & 0x20)
        modal_.Height = in_->GetUint64();
    // Id 23 gives both slants, 24 only the first and 25 only the second; the one not given is 0.
    int64_t a = 0, b = 0;
    if (id == 23 || id == 24)
        a = in_->GetInt64();
    if (id == 23 || id == 25)
        b = in_->GetInt64();
    // Some types fix one dimension by the other. The modal values themselves are passed, so later
    // records inherit the result, and it must be done before the range check and the corners.
    if (id == 26)
        OasisCTrapezoidImpliedSize(modal_.CTrapezoidType, &modal_.Width, &modal_.Height);
    bool repeated = false;
    if (!ReadGeometryPlacement(info, &repeated))
        return;
    // The two slants are passed as if they were a point, which holds each of them to the same
    // range.
    if (!Near(modal_.GeometryX, modal_.GeometryY, modal_.Width, modal_.Height) || !Near(a, b))
        return;
    const auto w = static_cast<double>(modal_.Width), h = static_cast<double>(modal_.Height);
    double c[8];
    if (id == 26) {
        if (!OasisCTrapezoidCorners(modal_.CTrapezoidType, w, h, c)) {
            Error("Invalid trapezoid type: " + std::to_string(modal_.CTrapezoidType));
            return;
        }
    } else {
        OasisTrapezoidCorners(info & 0x80, w, h, static_cast<double>(a), static_cast<double>(b), c);
    }
    const double x = static_cast<double>(modal_.GeometryX), y = static_cast<double>(modal_.GeometryY);
    // The corners come relative to the shape's position. They are moved on the grid first and
    // scaled after, so equal grid values remain equal for TrapezoidOrder.
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = (x + c[2 * i]) * scale_;
        c[2 * i + 1] = (y + c[2 * i + 1]) * scale_;
    }
    const int layer = LayerIndex();
    if (layer < 0)
        return;
    double v[8];
    // A shape that has shrunk to a line or a point, or has no pair of parallel axis-parallel
    // sides, is dropped.
    if (!TrapezoidOrder(c, v))
        return;
    Repeat(repeated, 0, [&](double dx, double dy) {
        TVorObject* r = Scratch(9);
        if (r)
            static_cast<TDpTrapezoid*>(r)->Assign(v[0] + dx, v[1] + dy, v[2] + dx, v[3] + dy, v[4] + dx, v[5] + dy,
                                                  v[6] + dx, v[7] + dy, layer);
        return r;
    });
}

void TOpenOASIS::ReadCircle()
{
    const int info = ReadGeometryInfo();
    // Without the bit the radius of the last circle in this cell holds, or 0 if there was none.
    if (info & 0x20)
        modal_.Radius = in_->GetUint64();
    bool repeated = false;
    if (!ReadGeometryPlacement(info, &repeated))
        return;
    const int layer = LayerIndex();
    if (layer < 0)
        return;
    const double x = static_cast<double>(modal_.GeometryX) * scale_, y = static_cast<double>(modal_.GeometryY) * scale_;
    if (!Near(modal_.GeometryX, modal_.GeometryY, modal_.Radius, modal_.Radius))
        return;
    const double radius = static_cast<double>(modal_.Radius) * scale_;
    Repeat(repeated, 0, [&](double dx, double dy) {
        TVorObject* r = Scratch(5);
        if (r)
            static_cast<TDpCircle*>(r)->Assign(x + dx, y + dy, radius, layer);
        return r;
    });
}

void TOpenOASIS::ReadTextString(uint64_t id)
{
    std::string text;
    in_->GetString(&text);
    const uint64_t reference = id == 6 ? in_->GetUint64() : nextTextString_++;
    if (!CheckStream())
        return;
    // Takes the entry out of the table read ahead. What is left there at the end has had no record
    // in the main pass.
    auto ahead = tableStrings_.extract(reference);
    if (takenAhead_.count(reference)) {
        // Labels were made with the string read ahead, so the record must agree with it. When the
        // number was already seen, the entry has left the table and the string kept since then is
        // compared.
        const std::string& taken = ahead ? ahead.mapped() : textStrings_[reference];
        tableDiffers_ = tableDiffers_ || taken != text;
    }
    // The table's entry moves over whole: no string is made twice.
    if (ahead && ahead.mapped() == text && textStrings_.insert(std::move(ahead)).inserted)
        return;
    // Reached when nothing was read ahead, when the record differs from it, or when the number
    // already has a string. The later record wins.
    textStrings_[reference] = std::move(text);
}

void TOpenOASIS::ReadText()
{
    const int info = in_->GetByte();
    // Bit 0x40 brings a new string, given by number when 0x20 is set too. Otherwise the text of
    // the last label is used again, so both forms are kept between records.
    if (info & 0x40) {
        modalText_.clear();
        modalTextReference_ = info & 0x20;
        if (modalTextReference_)
            modalTextNumber_ = in_->GetUint64();
        else
            in_->GetString(&modalText_);
    }
    // Texts have a layer, type and position of their own among the modal values, apart from those
    // of the shapes.
    if (info & 0x01)
        modal_.TextLayer = in_->GetUint64();
    if (info & 0x02)
        modal_.TextType = in_->GetUint64();
    ReadXY(info & 0x10, info & 0x08, modal_.TextX, modal_.TextY);
    bool repeated = info & 0x04;
    if (!CheckStream() || (repeated && !ReadRepetition(&repeated)) || !cell_ || !Near(modal_.TextX, modal_.TextY))
        return;
    const int layer = LayerIndex(modal_.TextLayer, modal_.TextType);
    if (layer < 0)
        return;
    // A string of the table may follow the texts that use it: the table
    // read ahead gives it, or else such labels are named when the file has
    // been read.
    bool late = false;
    std::u16string label;
    // The string is sought in the record itself, then among the records already read, then in the
    // table read ahead. If all fail, the label is stored empty for now.
    if (!modalTextReference_) {
        label = StreamTextToUtf16(modalText_);
    } else if (const auto it = textStrings_.find(modalTextNumber_); it != textStrings_.end()) {
        label = StreamTextToUtf16(it->second);
    } else {
        ReadTextStringsAhead();
        if (const auto ahead = tableStrings_.find(modalTextNumber_); ahead != tableStrings_.end()) {
            label = StreamTextToUtf16(ahead->second);
            // Noted so that ReadTextString can hold the string used against the real record when
            // it comes.
            takenAhead_.insert(modalTextNumber_);
        } else {
            late = true;
        }
    }
    // A label longer than the node can hold is cut and counted for one notice at the end.
    if (label.size() > TDpSnapNode::kMaxName) {
        label.resize(TDpSnapNode::kMaxName);
        ++labelsCut_;
    }
    const double x = static_cast<double>(modal_.TextX) * scale_, y = static_cast<double>(modal_.TextY) * scale_;
    // The fill level before and after the call marks off the records this text adds, which is all
    // NameLabelsLate needs to find them.
    const uint64_t first = cell_->Records().Used();
    // A label whose string comes later is named in place once the file is read.
    Repeat(repeated, 0, [&](double dx, double dy) {
        // Labels are made at the long length even when the text is short or still unknown, so a
        // name can be put in later without changing the record's size.
        auto* r = static_cast<TDpSnapNode*>(Scratch(TDpSnapNode::kLongLength));
        if (r)
            r->AssignLabel(x + dx, y + dy, 0, label.c_str(), 1.0, layer);
        return r;
    });
    // Nothing is noted if no copy was stored. If only some were, the end mark covers just those.
    if (late && cell_ && cell_->Records().Used() > first)
        lateLabels_.push_back({cell_, first, cell_->Records().Used(), modalTextNumber_});
}

void TOpenOASIS::NameLabelsLate()
{
    bool undefined = false;
    for (const TLateLabels& late : lateLabels_) {
        // By now all string records that could be read are in. A number still without a string
        // leaves its labels empty and leads to a single warning.
        const auto it = textStrings_.find(late.Reference);
        if (it == textStrings_.end()) {
            undefined = true;
            continue;
        }
        std::u16string label = StreamTextToUtf16(it->second);
        if (label.size() > TDpSnapNode::kMaxName) {
            label.resize(TDpSnapNode::kMaxName);
            ++labelsCut_;
        }
        for (uint64_t at = late.First; at < late.End;) {
            const TVorObject* node = late.Symbol->Records().Object(at);
            // The walk relies on each record in the range being a label of the long length. Should
            // one not be, it stops and does not guess where the next begins.
            if (!node || node->Kind() != okSnapNode || node->Length() != TDpSnapNode::kLongLength)
                break;
            // The same fields but the name: nothing the gate weighs can fail.
            (void)late.Symbol->RewriteObj(node, [&](TVorObject* r) {
                auto* n = static_cast<TDpSnapNode*>(r);
                n->Assign(n->X(), n->Y(), n->Angle(), n->Tag(), label.c_str(), n->GetLayer());
                return r;
            });
            // The rewritten record keeps its length, so the next label starts exactly this much
            // further on.
            at += TDpSnapNode::kLongLength;
        }
    }
    lateLabels_.clear();
    if (undefined)
        Warning(kOasisUndefinedTextString);
}

// An extension shape adds nothing to the cell. It is read field by field because its layer,
// datatype, position and repetition become the modal values of the shapes after it.
void TOpenOASIS::ReadXGeometry()
{
    const int info = in_->GetByte();
    in_->GetUint64();
    if (info & 0x01)
        modal_.Layer = in_->GetUint64();
    if (info & 0x02)
        modal_.Datatype = in_->GetUint64();
    std::string s;
    in_->GetString(&s);
    ReadXY(info & 0x10, info & 0x08, modal_.GeometryX, modal_.GeometryY);
    bool repeated = info & 0x04;
    if (CheckStream() && repeated)
        ReadRepetition(&repeated);
}

// ---------------------------------------------------------------- placements

void TOpenOASIS::ReadPlacement(uint64_t id)
{
    const int info = in_->GetByte();
    TQ5Symbol* symbol = modal_.PlacementCell;
    // Bit 0x80 says that a cell is named, by number when 0x40 is set too. Otherwise the cell of
    // the last placement is meant. A cell not defined yet is made here and filled when its own
    // record comes.
    if (info & 0x80) {
        if (info & 0x40) {
            const uint64_t reference = in_->GetUint64();
            if (!CheckStream())
                return;
            symbol = SymbolByReference(reference, "unnamedinstance");
        } else {
            std::string raw;
            in_->GetString(&raw);
            if (!CheckStream())
                return;
            symbol = SymbolByName(CellNameText(raw));
        }
        modal_.PlacementCell = symbol;
    }
    double magnification = 1, angle = 0;
    // The flag is set aside so that it speaks of the two reals below only. Afterwards it is joined
    // with the old state, and CheckStream still gives its warning.
    const bool invalidBefore = in_->InvalidFloat;
    in_->InvalidFloat = false;
    if (id == 17) {
        // Id 17 counts quarter turns in two bits: an info byte of 0x06 gives 3, that is 270
        // degrees.
        angle = 90.0 * ((info >> 1) & 3);
    } else {
        // A NaN the reader had to make a number of is no magnification: the
        // placement goes like one of an infinity. A NaN angle counts as none.
        if (info & 0x04) {
            magnification = in_->GetDouble();
            if (in_->InvalidFloat)
                magnification = std::numeric_limits<double>::quiet_NaN();
        }
        if (info & 0x02) {
            // The flag is cleared between the two reals, so that a bad magnification does not make
            // the angle look bad as well.
            const bool invalidMagnification = in_->InvalidFloat;
            in_->InvalidFloat = false;
            angle = in_->GetDouble();
            if (in_->InvalidFloat || std::isnan(angle))
                angle = 0;
            in_->InvalidFloat = in_->InvalidFloat || invalidMagnification;
        }
    }
    in_->InvalidFloat = in_->InvalidFloat || invalidBefore;
    // The bits differ from those of the shapes: here x is 0x20, y is 0x10 and the repetition 0x08.
    ReadXY(info & 0x20, info & 0x10, modal_.PlacementX, modal_.PlacementY);
    bool repeated = info & 0x08;
    if (!CheckStream() || (repeated && !ReadRepetition(&repeated)) || !Near(modal_.PlacementX, modal_.PlacementY))
        return;
    // Tested only after the whole record is read, so the next one is found. A NaN fails the first
    // comparison, which is why it is written with a negation.
    if (!(magnification > 0) || !std::isfinite(magnification) || !std::isfinite(angle)) {
        ++badPlacements_;
        return;
    }
    // Either no placement has named a cell so far, or the cell could not be made. In the second
    // case the read has stopped with its own cause.
    if (!symbol) {
        if (!stop_)
            Error("A placement names no cell.");
        return;
    }
    // Set only when ArrayShape returns true, so they are used only under that condition.
    int64_t columns, rows;
    TOasisDelta column, row;
    const bool array = repeated && modal_.Repetition.ArrayShape(&columns, &rows, &column, &row);
    // An array record counts its columns and rows in 32 bits: one that
    // repeats further is left out with a word, and the read goes on.
    if (array && (columns > INT32_MAX || rows > INT32_MAX)) {
        ++vastArrays_;
        return;
    }
    // Notes which cell holds which by index. A hierarchy deeper than the layout allows ends the
    // read before the placement is stored.
    if (cell_ && !depths_.Place(cell_->Index, symbol->Index)) {
        tooDeep_ = true;
        Error(depths_.Text());
        return;
    }
    // The array record takes the mirroring as a negative magnification, the single placement as a
    // negative y scale in its matrix.
    const bool flip = info & 0x01;
    const double x = static_cast<double>(modal_.PlacementX) * scale_;
    const double y = static_cast<double>(modal_.PlacementY) * scale_;
    if (array) {
        TVorObject* r = Scratch(11);
        if (!r)
            return;
        // The array record takes the points one step past the last column and row: 3 columns 100
        // apart from x 0 end at 300, though the last stands at 200. The counts become doubles
        // first, so the products cannot overflow 64 bits.
        const auto c = static_cast<double>(columns), k = static_cast<double>(rows);
        Add(vorrec::Build([&] {
            static_cast<TDpArray*>(r)->Assign(symbol->Index, static_cast<int>(columns), static_cast<int>(rows), x,
                                              y, x + c * static_cast<double>(column.X) * scale_,
                                              y + c * static_cast<double>(column.Y) * scale_,
                                              x + k * static_cast<double>(row.X) * scale_,
                                              y + k * static_cast<double>(row.Y) * scale_,
                                              flip ? -magnification : magnification, angle);
            return r;
        }));
        return;
    }
    // The order counts: OASIS mirrors and scales a cell about its origin before turning it.
    TVorMatrix m;
    m.Scale(0, 0, magnification, flip ? -magnification : magnification);
    m.Rotate(0, 0, angle);
    Repeat(repeated, 0, [&](double dx, double dy) {
        TVorObject* r = Scratch(TDpSymbol::kLength);
        if (r) {
            // Copies differ only in their offset, so the matrix is built once and just its
            // translation is set for each.
            m.dx = x + dx;
            m.dy = y + dy;
            static_cast<TDpSymbol*>(r)->Assign(symbol->Index, &m);
        }
        return r;
    });
}
