/*
 * Turns the text of a Gerber file into objects of a layout. Read pulls one block at a time from
 * NextBlock, and ParseBlock walks its letters, changing the modal settings in state_ that later
 * blocks inherit. Once a block is parsed, ExecuteBlock uses the settings then in force to draw,
 * move or flash, and hands region contours to CloseContour. AddObjectTo charges records to the
 * budget and stores them in a symbol or passes their outlines on as area. Problems are collected
 * as flags and notices along the way, and Report shows them together at the end.
 */
#include "core/formats/exchange/OpenGBRState.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace {

constexpr int kBufferSize = 262144;
// Characters of a block that are kept; the rest of a longer block is dropped.
constexpr size_t kBlockSize = 1999;
// Serves as the limit both for numbers as written in the file and for lengths in nanometres, where
// it is a little under 2.15 metres either side of zero.
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr double kPi = std::numbers::pi;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at p as a number; false when they pass the 32-bit range. `any`
// tells whether there was a digit at all.
bool ReadDigits(const char*& p, const char* end, int64_t& n, bool& any)
{
    // The running value stops growing at the first overflow, so the 64-bit sum cannot overflow
    // itself, but the remaining digits are still consumed and p ends up behind the whole number.
    // With no digit at all the result is true with n at 0, which is why callers that care look at
    // the last argument.
    n = 0;
    any = false;
    bool ok = true;
    while (p < end && IsDigit(*p)) {
        any = true;
        if (ok) {
            n = n * 10 + (*p - '0');
            if (n > kMax32)
                ok = false;
        }
        ++p;
    }
    return ok;
}

} // namespace

// The decimal number at p (spaces and a '+' before it skipped); 0 when there
// is none or it is not finite.
double ReadGbrDecimal(const char*& p, const char* end)
{
    while (p < end && *p == ' ')
        ++p;
    // from_chars accepts a leading minus but not a plus, so the plus has to be stepped over by
    // hand.
    if (p < end && *p == '+')
        ++p;
    double v = 0;
    // The fixed format knows no exponent: "1E5" reads as 1 and leaves p at the E.
    const auto r = std::from_chars(p, end, v, std::chars_format::fixed);
    if (r.ec == std::errc())
        p = r.ptr;
    else if (r.ec == std::errc::result_out_of_range)
        v = std::numeric_limits<double>::infinity();
    // Infinity stands in for an overflow only until here, where it becomes 0. The same test
    // catches the words "inf" and "nan", which from_chars takes as numbers.
    return std::isfinite(v) ? v : 0.0;
}

// Reads a coordinate as a whole number of the file's smallest step, without applying the unit;
// ToNm does that later. A missing number gives 0 and true, so a bare X means X0. False means the
// number passed the 32-bit range, and value is then 0.
bool ReadGbrCoordinate(const char*& p, const char* end, int integerDigits, int decimalDigits, bool leadingOmitted,
                       int32_t& value, bool& point)
{
    point = false;
    value = 0;
    bool negative = false;
    // A single minus anywhere in this run makes the number negative, so "+-5" and "--5" both read
    // as -5.
    while (p < end && (*p == ' ' || *p == '+' || *p == '-')) {
        if (*p == '-')
            negative = true;
        ++p;
    }
    int64_t v = 0;
    bool ok = true;
    // Counts how many digits of the declared format are still to come; it goes below zero when the
    // file writes more digits than declared.
    int budget = integerDigits + decimalDigits;
    while (p < end && IsDigit(*p)) {
        if (ok) {
            v = v * 10 + (*p - '0');
            if (v > kMax32)
                ok = false;
        }
        --budget;
        ++p;
    }
    // When trailing zeros are the ones left out, the missing places are filled in on the right.
    // With 2 integer and 4 decimal digits, "015" leaves a budget of 3 and becomes 15000, that is
    // 1.5 units. With leading zeros left out, the digits already have their final value.
    if (ok && !leadingOmitted)
        for (; budget > 0 && ok; --budget) {
            v *= 10;
            if (v > kMax32)
                ok = false;
        }
    while (p < end && (IsDigit(*p) || *p == ' ' || *p == '+' || *p == '-'))
        ++p;
    if (p < end && *p == '.') {
        point = true;
        p = end;
    }
    if (!ok)
        return false;
    // The magnitude is at most the 32-bit maximum here, so negating it fits as well.
    value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// Opens the file and sizes the object budget from its length, but reports no failure; Read checks
// for that before it touches the layout.
TOpenGBR::TOpenGBR(TQ5Layout* layout, const std::string& fileName, TFormatHost* host, uint64_t objectLimit)
    : fileName_(fileName), layout_(layout), host_(host), state_(std::make_unique<TState>())
{
    file_ = std::make_unique<TVorFile>(QString::fromStdString(fileName).toStdU16String().c_str(), kBufferSize);
    length_ = file_->Length();
    budget_ = std::make_unique<TObjectBudget>(length_, objectLimit);
    const size_t slash = fileName.find_last_of('/');
    // The folder keeps its closing slash, so "a/b.gbr" gives "a/" and a bare file name gives an
    // empty string.
    folder_ = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

TOpenGBR::~TOpenGBR() = default;

// ---------------------------------------------------------------- tables

int TOpenGBR::GbrAddAperture(int32_t number, char shape, double p1, double p2, double p3, double p4, double p5)
{
    // Defines an aperture or replaces the one with the same number, and returns its position in
    // the table. A replacement keeps its position, so the entry in the index stays valid.
    GbrAperture a;
    a.Number = number;
    a.Shape = shape;
    a.P[0] = p1;
    a.P[1] = p2;
    a.P[2] = p3;
    a.P[3] = p4;
    a.P[4] = p5;
    // What was stored in macroShapes_ under this number belongs to the old definition and must go
    // before the new one is used.
    macroShapes_.erase(number);
    for (size_t i = 0; i < apertures_.size(); ++i)
        if (apertures_[i].Number == number) {
            apertures_[i] = a;
            return static_cast<int>(i);
        }
    if (apertures_.capacity() == 0)
        apertures_.reserve(100);
    // Growing the vector can move its elements, so a pointer obtained from FindAperture must not
    // be kept across this call.
    apertures_.push_back(a);
    state_->index[number] = static_cast<int>(apertures_.size() - 1);
    return static_cast<int>(apertures_.size() - 1);
}

// The table, its index and the stored macro shapes are emptied together; an index entry left
// behind would point past the end of the table.
void TOpenGBR::GbrClearApertures()
{
    apertures_.clear();
    apertures_.shrink_to_fit();
    state_->index.clear();
    macroShapes_.clear();
}

// Returns null for a number that was never defined. The pointer leads into the table itself and
// lasts only until an aperture is added or the table is cleared.
const GbrAperture* TOpenGBR::FindAperture(int32_t number)
{
    const auto it = state_->index.find(number);
    return it == state_->index.end() ? nullptr : &apertures_[static_cast<size_t>(it->second)];
}

// Nodes lie flat as x, y, x, y, so loops over them go in steps of two. The result is the number of
// points, not the position of the new one.
int TOpenGBR::GbrAddPolyNode(int32_t x, int32_t y)
{
    if (nodes_.capacity() == 0)
        nodes_.reserve(200);
    nodes_.push_back(x);
    nodes_.push_back(y);
    return static_cast<int>(nodes_.size() / 2);
}

void TOpenGBR::GbrClearPolyNodes()
{
    nodes_.clear();
}

// ---------------------------------------------------------------- messages

void TOpenGBR::Spoil()
{
    // The first flag makes ParseBlock give up the current block and is reset with each new one;
    // the second lasts until Report mentions the skipped numbers.
    blockSpoiled_ = true;
    spoiled_ = true;
}

// Counts repeated uses under one entry, in the order in which the features first turned up.
void TOpenGBR::Unsupported(const char* what)
{
    for (auto& [name, count] : unsupported_)
        if (name == what) {
            ++count;
            return;
        }
    unsupported_.emplace_back(what, 1);
}

// Groups texts by kind. Each distinct text counts once however often it comes, and only the first
// kListedNotices of a kind are kept for display; the set of seen texts supplies the total.
void TOpenGBR::Notice(const std::string& kind, const std::string& text)
{
    auto known = std::find_if(notices_.begin(), notices_.end(), [&](const TNotices& n) { return n.kind == kind; });
    if (known == notices_.end()) {
        notices_.push_back({kind, {}, {}});
        known = notices_.end() - 1;
    }
    if (known->seen.insert(text).second && known->listed.size() < kListedNotices)
        known->listed.push_back(text);
}

namespace {

// The first few lines, and how many more there were.
std::string Listed(const std::vector<std::string>& lines, size_t all)
{
    // With 3 lines kept out of 10 the text ends in "... and 7 more like these."
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    if (all > lines.size())
        text += "\n... and " + std::to_string(all - lines.size()) + " more like these.";
    return text;
}

} // namespace

// Errors go out first and one by one, while all lesser remarks are joined into a single warning,
// so the user meets at most one. Without a host the same texts appear in dialogs.
void TOpenGBR::Report()
{
    auto error = [this](const std::string& text) {
        if (host_)
            host_->Error(text);
        else
            ShowQ6Error(text, 0);
    };
    auto warning = [this](const std::string& text) {
        if (host_)
            host_->Warning(text);
        else
            ShowQ6Message(text, 3, 0);
    };
    if (!stopText_.empty())
        error(stopText_);
    if (!missing_.empty()) {
        std::vector<std::string> lines;
        for (auto n = missing_.begin(); n != missing_.end() && lines.size() < kListedNotices; ++n)
            lines.push_back("Invalid aperture number: D" + std::to_string(*n));
        error(Listed(lines, missing_.size()));
    }
    std::string notice;
    if (!unsupported_.empty()) {
        notice = "The file uses parts of the Gerber format that are not read (";
        for (size_t i = 0; i < unsupported_.size(); ++i)
            notice += (i ? ", " : "") + unsupported_[i].first +
                      (unsupported_[i].second == 1 ? std::string(" once")
                                                   : " " + std::to_string(unsupported_[i].second) + " times");
        notice += "); they were skipped or read as dark.";
    }
    for (const TNotices& n : notices_)
        notice += std::string(notice.empty() ? "" : "\n") + Listed(n.listed, n.seen.size());
    if (spoiled_)
        notice += std::string(notice.empty() ? "" : "\n") +
                  "The file holds numbers beyond the coordinate range; the blocks or shapes holding them were "
                  "skipped.";
    if (largeRepeat_ > 0)
        notice += std::string(notice.empty() ? "" : "\n") + "A step and repeat of " + std::to_string(largeRepeat_) +
                  " instances was placed only once.";
    if (!notice.empty())
        warning(notice);
}

// Once true it stays true, so nested loops can each ask and unwind. It sets error_ as well, which
// ends the loop in Read and marks the result as incomplete. Without a host, reading cannot be
// cancelled here.
bool TOpenGBR::Cancelled()
{
    if (cancelled_)
        return true;
    if (!host_)
        return false;
    // A few times a second is enough for the dialog and the Cancel button.
    const auto now = std::chrono::steady_clock::now();
    if (now - polled_ < std::chrono::milliseconds(20))
        return false;
    polled_ = now;
    host_->Progress(percent_, std::string());
    if (!host_->CancelRequested())
        return false;
    cancelled_ = true;
    error_ = true;
    stopText_ = "Reading was cancelled.";
    return true;
}

// ---------------------------------------------------------------- blocks

int TOpenGBR::NextByte()
{
    // Carriage returns never count, wherever they stand. An included file
    // ends where its text ends; reading goes on in the file that included it.
    int c;
    do {
        if (!includes_.empty()) {
            // Includes form a stack: the innermost file is read until it ends, then the one that
            // included it carries on from where it stood.
            c = includes_.back()->GetByte();
            if (c < 0) {
                includes_.pop_back();
                // Pretending to have read a carriage return makes the loop go round again, because
                // continue in a do-while jumps to the condition. The end of an included file is
                // therefore never seen by the caller.
                c = '\r';
            }
            continue;
        }
        c = file_->GetByte();
        // Only bytes of the main file count, since the percentage is measured against that file's
        // length.
        if (c >= 0)
            ++bytes_;
    } while (c == '\r');
    return c;
}

// Delivers the text up to the next '*' or '%', without the delimiter. False means nothing was
// left; text cut off by the end of the file is still delivered, and the call after that returns
// false.
bool TOpenGBR::NextBlock(std::string& block)
{
    block.clear();
    int c;
    for (;;) {
        c = NextByte();
        if (c == '%') {
            // A '%' met between blocks takes effect at once. In "%MOMM*%" both signs are met here,
            // because the '*' ends the block before the second one.
            CloseParameter();
        } else if (c != '*' && c != ' ' && c != '\n') {
            break;
        }
    }
    if (c < 0)
        return false;
    while (c >= 0 && c != '*' && c != '%') {
        // A block that is too long is still read to its delimiter, so the next one starts in the
        // right place.
        if (block.size() < kBlockSize)
            block.push_back(static_cast<char>(c));
        c = NextByte();
    }
    if (c == '%') {
        // The delimiter closes the parameter after this block is read.
        pendingClose_ = true;
    }
    return true;
}

// False means that reading never began. After a cancellation or an error in mid-file the result is
// still true, with the objects read so far left in the layout and incomplete_ set.
bool TOpenGBR::Read()
{
    // Placements go in as the file gives them: the load repairs the hierarchy.
    const TQ5Layout::TReadScope reading(layout_);
    if (file_->ShortOfMemory()) {
        if (host_)
            host_->Error(kGbrOutOfMemory);
        else
            ShowQ6Error(kGbrOutOfMemory, 0);
        return false;
    }
    if (!file_->IsOpen() || !layout_) {
        if (host_)
            host_->Error("Error while opening file.");
        else
            ShowQ6Error("Error while opening file.", 0);
        return false;
    }
    TState& s = *state_;
    // Modal settings start afresh for each read, so nothing is inherited from an earlier one.
    s = TState();
    TQ5Layer* layer = layout_->AddLayer(0, 0, u"Layer 0");
    layer_ = layer ? layer->Id : 0;
    layout_->SetSelectedLayer(layout_->Layers);
    main_ = layout_->FindSymbol(-1);
    if (!main_)
        main_ = layout_->AddSymbol(-1, "");
    if (!main_)
        return false;
    current_ = main_;
    // The larger reserve applies while objects pour in; the end of this method trims the memory
    // and puts the normal reserve back, for this symbol and for those made by step and repeat.
    main_->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
    error_ = false;
    countdown_ = -1;

    try {
        std::string block;
        block.reserve(kBlockSize + 1);
        while (!error_) {
            // The countdown starts below zero so that the first pass reports progress at once;
            // after that it happens about every thousand blocks.
            if (countdown_ < 0) {
                percent_ = length_ > 0 ? static_cast<int>(std::min<int64_t>(bytes_ * 100 / length_, 100)) : 0;
                if (layout_->OnProgress && length_ > 0)
                    layout_->OnProgress(layout_, percent_);
                countdown_ = 1000;
            } else {
                --countdown_;
            }
            if (Cancelled())
                break;
            if (!NextBlock(block))
                break;
            // Inside a macro definition blocks are statements of the macro, and letters in them
            // must not be taken for drawing commands.
            if (macro_ >= 0 && inParameter_)
                ReadMacroStatement(block);
            else
                ParseBlock(block);
            // The closing '%' was read together with the block, so it may act only after the block
            // has been handled as part of its parameter.
            if (pendingClose_) {
                pendingClose_ = false;
                CloseParameter();
            }
            // Whatever follows the end command is left unread.
            if (s.end)
                break;
        }
    } catch (const std::bad_alloc&) {
        error_ = true;
        stopText_ = kGbrOutOfMemory;
    }
    if (!error_) {
        // The file is read; what remains is the work on area, which polls
        // at once.
        percent_ = 100;
        polled_ = {};
        if (!s.end) {
            // Like a load that stopped early: a save asks first.
            Notice("The file ends without its end command (M02*): it may have been cut short.");
            incomplete_ = true;
        }
        // Six values are three points, the least that could have made a polygon; shorter leftovers
        // are not worth a notice.
        if (s.region && nodes_.size() >= 6)
            Notice("The file ends inside a region (G36* without G37*); the open region was not drawn.");
        try {
            // Shapes held back as area reach the layout only now. This second try is needed
            // because the work allocates memory outside the reading loop.
            if (active_)
                Finish();
        } catch (const std::bad_alloc&) {
            error_ = true;
            stopText_ = kGbrOutOfMemory;
        }
        canvas_ = TCanvas();
    }
    if (regionWithoutMode_)
        Notice("A region was drawn before any interpolation mode (G01, G02 or G03) was set; its edges were read as "
               "straight lines.");
    if (error_)
        incomplete_ = true;
    nodes_.clear();
    nodes_.shrink_to_fit();
    main_->MinimizeMemory();
    main_->GrowthReserve = TQ5Symbol::kGrowthReserve;
    for (TQ5Symbol* symbol : made_) {
        symbol->MinimizeMemory();
        symbol->GrowthReserve = TQ5Symbol::kGrowthReserve;
    }
    // Comes last so that the notices raised after the reading loop are included.
    Report();
    return true;
}

// Handles all commands of one block. Settings change as soon as they are met, but coordinates and
// offsets are only gathered and carried out once at the end, so "X100Y200D01" and "D01X100Y200" do
// the same. Each case must move p forward or the loop would not end.
void TOpenGBR::ParseBlock(const std::string& block)
{
    TState& s = *state_;
    const char* p = block.data();
    const char* const end = p + block.size();
    // Looks ahead without running past the block; beyond its end there is a null character, which
    // matches no letter.
    auto at = [&](size_t k) { return p + k < end ? p[k] : '\0'; };
    bool coordinate = false;
    bool flash = false;
    int64_t newX = s.x, newY = s.y, offI = 0, offJ = 0;
    blockSpoiled_ = false;
    while (p < end && !blockSpoiled_) {
        switch (*p) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '%':
        case '*':
            ++p;
            break;
        case 'A':
            if (at(1) == 'D') {
                ReadApertureDefinition(p + 2, end);
                p = end;
            } else if (at(1) == 'M') {
                // The statements follow in blocks of their own up to the
                // closing delimiter.
                GbrMacro m;
                for (const char* q = p + 2; q < end; ++q)
                    if (*q != ' ' && *q != '\n' && *q != '\t')
                        m.Name.push_back(*q);
                macros_.push_back(std::move(m));
                // If the name's block was itself ended by '%', no statements follow, and later
                // blocks must not be taken for them.
                macro_ = inParameter_ && !pendingClose_ ? static_cast<int>(macros_.size() - 1) : -1;
                p = end;
            } else if (at(1) == 'S') {
                ReadImageParameter(p, end);
                p = end;
            } else {
                ++p;
            }
            break;
        case 'D': {
            ++p;
            int64_t n = 0;
            bool any = false;
            if (!ReadDigits(p, end, n, any)) {
                Spoil();
                break;
            }
            // Numbers up to 3 are operations and larger ones select an aperture: D03 flashes, D10
            // chooses aperture 10. The operation stays in force, so a later block with coordinates
            // alone repeats it.
            if (n > 3) {
                s.aperture = static_cast<int32_t>(n);
            } else {
                s.operation = static_cast<int>(n);
                flash = n == 3;
            }
            break;
        }
        case 'F':
            if (at(1) == 'S') {
                ReadFormat(p + 2, end);
                p = end;
            } else {
                ++p;
            }
            break;
        case 'G': {
            ++p;
            int64_t n = 0;
            bool any = false;
            if (!ReadDigits(p, end, n, any)) {
                Spoil();
                break;
            }
            if (!any)
                break;
            switch (n) {
            case 1: case 2: case 3: case 6: case 7: case 10: case 11: case 12: case 60:
                s.interpolation = static_cast<int>(n);
                break;
            // The rest of these blocks is dropped, so letters in a comment are not read as
            // commands.
            case 4: case 56: case 57: p = end; break;
            case 36: s.region = true; break;
            case 37:
                s.region = false;
                CloseContour();
                break;
            case 70: s.inch = true; break;
            case 71: s.inch = false; break;
            case 74: s.multiQuadrant = false; break;
            case 75: s.multiQuadrant = true; break;
            case 90: s.absolute = true; break;
            case 91: s.absolute = false; break;
            // Other codes are passed over and parsing goes on behind them, so "G54D10" still
            // selects aperture 10.
            default: break;
            }
            break;
        }
        case 'I':
        case 'J': {
            const bool isI = *p == 'I';
            const char next = at(1);
            if (isI && (next == 'J' || next == 'N' || next == 'O' || next == 'P' || next == 'R' || next == 'F')) {
                if (next == 'F')
                    ReadInclude(p + 2, end);
                else if (next == 'J')
                    ReadJustify(p + 2, end);
                else if (next != 'N')
                    ReadImageParameter(p, end);
                p = end;
                break;
            }
            ++p;
            int32_t v = 0;
            bool point = false;
            const bool ok = isI ? ReadGbrCoordinate(p, end, s.xInt, s.xDec, s.leadingOmitted, v, point)
                                : ReadGbrCoordinate(p, end, s.yInt, s.yDec, s.leadingOmitted, v, point);
            if (!ok) {
                Spoil();
                break;
            }
            (isI ? offI : offJ) = v;
            break;
        }
        case 'X':
        case 'Y': {
            const bool isX = *p == 'X';
            ++p;
            int32_t v = 0;
            bool point = false;
            const bool ok = isX ? ReadGbrCoordinate(p, end, s.xInt, s.xDec, s.leadingOmitted, v, point)
                                : ReadGbrCoordinate(p, end, s.yInt, s.yDec, s.leadingOmitted, v, point);
            if (!ok) {
                Spoil();
                break;
            }
            int64_t& target = isX ? newX : newY;
            // Incremental values count from the point before this block: at x 100, X50 gives 150.
            // The sum is kept in 64 bits, and ExecuteBlock checks its range.
            target = s.absolute ? v : (isX ? s.x : s.y) + v;
            coordinate = true;
            break;
        }
        case 'K':
            if (at(1) == 'O') {
                ReadKnockout(p + 2, end);
                p = end;
            } else {
                ++p;
            }
            break;
        case 'L':
            if (at(1) == 'P') {
                const char* q = p + 2;
                while (q < end && *q == ' ')
                    ++q;
                const bool clear = q < end && *q == 'C';
                if (clear != clear_) {
                    // Polarity applies in file order: each change settles
                    // what came before.
                    Settle(Activate());
                    // The flag may change only after the call above, which still has to deal with
                    // the earlier shapes under the old polarity.
                    clear_ = clear;
                }
                p = end;
            } else if (at(1) == 'N') {
                p = end;
            } else if (at(1) == 'M' || at(1) == 'R' || at(1) == 'S') {
                // Mirroring, rotation and scaling of the apertures that
                // follow.
                ReadLoadParameter(p + 1, end);
                p = end;
            } else {
                ++p;
            }
            break;
        case 'M': {
            if (at(1) == 'O') {
                const char* q = p + 2;
                while (q < end && *q == ' ')
                    ++q;
                // Anything other than "MM" counts as inches.
                s.inch = !(end - q >= 2 && q[0] == 'M' && q[1] == 'M');
                p = end;
                break;
            }
            if (at(1) == 'I') {
                ReadImageParameter(p, end);
                p = end;
                break;
            }
            if (at(1) == '5') {
                p = end;
                break;
            }
            const char* q = p + 1;
            int64_t n = 0;
            bool any = false;
            // M00 and M02 both end the file. A separate pointer is used so that p stays on the M
            // when the number is another one.
            if (ReadDigits(q, end, n, any) && any && (n == 0 || n == 2)) {
                s.end = true;
                p = end;
                break;
            }
            ++p;
            break;
        }
        case 'O':
            if (at(1) == 'F')
                ReadImageParameter(p, end);
            p = at(1) == 'F' ? end : p + 1;
            break;
        case 'P':
            p = at(1) == 'F' ? end : p + 1;
            break;
        case 'R':
            // The layer rotation of older files.
            if (at(1) == 'O')
                ReadImageParameter(p, end);
            p = end;
            break;
        case 'S':
            if (at(1) == 'R') {
                ReadStepAndRepeat(p + 2, end);
                p = end;
            } else if (at(1) == 'F') {
                ReadImageParameter(p, end);
                p = end;
            } else {
                ++p;
            }
            break;
        default:
            p = end;
            break;
        }
    }
    // Dropping the block leaves the current point where it was, but settings read before the bad
    // number stay changed.
    if (blockSpoiled_)
        return;
    // A flash without a coordinate is made at the current point.
    if (coordinate || (flash && s.operation == 3))
        ExecuteBlock(newX, newY, offI, offJ);
}

void TOpenGBR::ReadFormat(const char* p, const char* end)
{
    TState& s = *state_;
    // What the format block leaves out falls back to 3 integer and 4 decimal digits, absolute
    // coordinates and leading zeros omitted, whatever an earlier format said.
    s.xInt = 3;
    s.xDec = 4;
    s.yInt = 3;
    s.yDec = 4;
    s.absolute = true;
    s.leadingOmitted = true;
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case 'A': s.absolute = true; break;
        case 'I': s.absolute = false; break;
        case 'L': s.leadingOmitted = true; break;
        case 'T': s.leadingOmitted = false; break;
        case 'X':
        case 'Y': {
            while (p < end && *p == ' ')
                ++p;
            int& integer = c == 'X' ? s.xInt : s.yInt;
            int& decimals = c == 'X' ? s.xDec : s.yDec;
            if (p < end && IsDigit(*p)) {
                // Each count is a single digit, so "X24" means 2 integer and 4 decimal places. If
                // the second digit is missing, the decimals stay at 4.
                integer = *p++ - '0';
                if (p < end && IsDigit(*p))
                    decimals = *p++ - '0';
            }
            break;
        }
        case 'D':
        case 'G':
        case 'M':
        case 'N':
            while (p < end && IsDigit(*p))
                ++p;
            break;
        default: break;
        }
    }
}

// Starts or ends a step and repeat. Outside area mode the objects that follow go into a symbol of
// their own, placed once per copy; in area mode only the list of offsets is kept.
void TOpenGBR::ReadStepAndRepeat(const char* p, const char* end)
{
    TState& s = *state_;
    const char* const block = p;
    double countX = 1, countY = 1, stepI = 0, stepJ = 0;
    while (p < end && *p == ' ')
        ++p;
    if (p < end && *p == 'X') {
        ++p;
        countX = ReadGbrDecimal(p, end);
    }
    auto find = [&](char letter, const char* stops) -> const char* {
        for (const char* q = p; q < end; ++q) {
            if (*q == letter)
                return q + 1;
            for (const char* st = stops; *st; ++st)
                if (*q == *st)
                    return nullptr;
        }
        return nullptr;
    };
    if (const char* q = find('Y', "IJ")) {
        p = q;
        countY = ReadGbrDecimal(p, end);
    }
    if (const char* q = find('I', "J")) {
        p = q;
        stepI = ReadGbrDecimal(p, end);
    }
    if (const char* q = find('J', "")) {
        p = q;
        stepJ = ReadGbrDecimal(p, end);
    }
    // Counts are whole numbers of at least 1; the steps are distances in the
    // current unit, rounded to nanometres.
    if (!(countX >= 1) || !(countY >= 1)) {
        const std::string text(block, std::min(end, block + 60));
        Notice("repeat count", "The step and repeat \"SR" + text + (end - block > 60 ? "..." : "") +
                                   "\" has a repeat count below 1; it was read as 1.");
    }
    // Fractions are cut off, so 2.7 reads as 2. The cap at a thousand million keeps the product of
    // both counts within 64 bits.
    const int64_t nx = countX >= 1 ? static_cast<int64_t>(std::min(countX, 1e9)) : 1;
    const int64_t ny = countY >= 1 ? static_cast<int64_t>(std::min(countY, 1e9)) : 1;
    const double unit = s.inch ? 25400000.0 : 1000000.0;
    const double di = stepI * unit, dj = stepJ * unit;
    // One copy without any step, as a bare SR gives, ends the repeat and sends objects to the main
    // symbol again.
    if (nx == 1 && ny == 1 && di == 0 && dj == 0) {
        repeating_ = false;
        repeatSymbol_ = nullptr;
        current_ = main_;
        copies_.clear();
        return;
    }
    // The farthest copy must stay in range: 3 columns with a step of 5 mm reach 10 mm, the step
    // times one less than the count.
    if (std::fabs(di) * static_cast<double>(nx - 1) > kMax32 || std::fabs(dj) * static_cast<double>(ny - 1) > kMax32 ||
        std::fabs(di) > kMax32 || std::fabs(dj) > kMax32) {
        Spoil();
        return;
    }
    const int64_t stepX = std::llround(di), stepY = std::llround(dj);
    int64_t columns = nx, rows = ny;
    if (nx * ny > kMaxRepeat) {
        largeRepeat_ = std::max(largeRepeat_, nx * ny);
        columns = rows = 1;
    }
    copies_.clear();
    // Copies run along each row first. With 2 by 2 copies and steps of 5 and 4 mm the offsets are
    // (0, 0), (5, 0), (0, 4) and (5, 4) mm, held in nanometres.
    for (int64_t l = 0; l < rows; ++l)
        for (int64_t k = 0; k < columns; ++k)
            copies_.emplace_back(k * stepX, l * stepY);
    repeating_ = true;
    if (active_) {
        // Shapes kept as area: each is drawn at every copy in turn.
        repeatSymbol_ = nullptr;
        current_ = main_;
        return;
    }
    ++repeats_;
    const std::string name = "SR" + std::to_string(repeats_);
    int32_t index = static_cast<int32_t>(repeats_);
    // The running number is only a wish; if the layout already has a symbol with that index, a
    // free one is taken.
    if (layout_->FindSymbol(index))
        index = layout_->GetFreeSymbolIndex();
    TQ5Symbol* symbol = layout_->AddSymbol(index, name);
    if (!symbol) {
        error_ = true;
        stopText_ = "Unable to create the symbol " + name + "; reading stopped.";
        return;
    }
    made_.push_back(symbol);
    symbol->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
    repeatSymbol_ = symbol;
    current_ = symbol;
    // The instances are placed while the symbol is still empty. They refer to it by index, so what
    // is read into it afterwards belongs to every copy.
    for (const auto& [dx, dy] : copies_) {
        // AddObjectTo sets error_ when the budget is used up, and the remaining copies are then
        // pointless.
        if (error_)
            break;
        TVorMatrix m;
        m.dx = static_cast<double>(dx);
        m.dy = static_cast<double>(dy);
        auto* r = static_cast<TDpSymbol*>(scratch_.Pt_obj(TDpSymbol::kLength));
        if (!r) {
            error_ = true;
            stopText_ = kGbrOutOfMemory;
            return;
        }
        // An instance record is about eight times a small shape's.
        AddObjectTo(main_, vorrec::Build([&] {
            r->Assign(index, &m);
            return r;
        }), TDpSymbol::kLength / 3);
    }
}

// ---------------------------------------------------------------- operations

bool TOpenGBR::ToNm(double x, double y, int64_t& nx, int64_t& ny) const
{
    const TState& s = *state_;
    // Applies unit and decimal places together: with 4 decimals, 15000 is 1.5 units, so 1500000 nm
    // in millimetres and 38100000 nm in inches. The settings in force at the time of the call
    // count, because the current point is kept in file numbers.
    const double unit = s.inch ? 25400000.0 : 1000000.0;
    const double vx = x * unit / std::pow(10.0, s.xDec);
    const double vy = y * unit / std::pow(10.0, s.yDec);
    // Written as a negated comparison so that a value that is not a number fails too.
    if (!(std::fabs(vx) <= kMax32) || !(std::fabs(vy) <= kMax32))
        return false;
    nx = std::llround(vx);
    ny = std::llround(vy);
    return true;
}

bool TOpenGBR::ArcPoints(int64_t oldX, int64_t oldY, int64_t newX, int64_t newY, int64_t i, int64_t j,
                         std::vector<int64_t>& xy)
{
    // Turns an arc into a chain of points in nanometres, calculating in file numbers and
    // converting each point at the end. False has two meanings: either the block was spoiled by a
    // value out of range, or the offsets do not describe an arc; callers tell them apart by
    // blockSpoiled_. On false the points must not be used.
    const TState& s = *state_;
    const bool clockwise = s.interpolation == 2;
    const double ox = static_cast<double>(oldX), oy = static_cast<double>(oldY);
    const double ex = static_cast<double>(newX), ey = static_cast<double>(newY);
    const double di = static_cast<double>(i), dj = static_cast<double>(j);
    xy.clear();
    if (i == 0 && j == 0) {
        // No radius: the edge goes straight to the new point.
        int64_t ax = 0, ay = 0, bx = 0, by = 0;
        if (!ToNm(ox, oy, ax, ay) || !ToNm(ex, ey, bx, by)) {
            Spoil();
            return false;
        }
        xy = {ax, ay, bx, by};
        return true;
    }
    double cx, cy, a0, a1, sweep;
    if (s.multiQuadrant) {
        cx = ox + di;
        cy = oy + dj;
        // The offsets lead from the start to the centre, so their negatives give the direction
        // from the centre to the start.
        a0 = std::atan2(-dj, -di);
        a1 = std::atan2(ey - cy, ex - cx);
        if (newX == oldX && newY == oldY) {
            // An arc back to its start is a full circle.
            a1 = clockwise ? a0 - 2 * kPi : a0 + 2 * kPi;
        } else if (clockwise) {
            // Whole turns are taken off until the end lies in the drawing direction. From 0 to 90
            // degrees clockwise, the end becomes -270 and the sweep 270 degrees.
            while (a1 > a0)
                a1 -= 2 * kPi;
        } else {
            while (a0 > a1)
                a1 += 2 * kPi;
        }
    } else {
        // Offsets in single-quadrant mode carry no sign, so a negative one describes no arc.
        if (i < 0 || j < 0)
            return false;
        // The side on which the centre lies follows from the direction of travel. Counterclockwise
        // from (10, 0) to (0, 10) with I10 J0, x falls and y rises, so the centre is at (10 - 10,
        // 0), the origin.
        if (clockwise) {
            cx = ox + (ey < oy ? -di : di);
            cy = oy + (ex < ox ? dj : -dj);
        } else {
            cx = ox + (ey < oy ? di : -di);
            cy = oy + (ex < ox ? -dj : dj);
        }
        a0 = std::atan2(oy - cy, ox - cx);
        a1 = std::atan2(ey - cy, ex - cx);
        if (clockwise) {
            while (a0 < a1)
                a1 -= 2 * kPi;
        } else {
            while (a0 > a1)
                a1 += 2 * kPi;
        }
    }
    sweep = std::fabs(a1 - a0);
    // A single-quadrant arc whose centre is not as far from the end as from
    // the start changes its radius evenly along the way, so that it ends
    // where the file says without a jump; a multi-quadrant one keeps the
    // radius of its offsets.
    const double r0 = std::hypot(di, dj);
    const double r1 = s.multiQuadrant ? r0 : std::hypot(ex - cx, ey - cy);
    // One chord covers about 5 degrees: a quarter circle gets 18 and a full one 72. At least two
    // are made, however short the arc.
    const int n = std::max(2, static_cast<int>(std::lround(sweep / (kPi / 36))));
    xy.reserve(2 * static_cast<size_t>(n + 1));
    for (int k = 0; k <= n; ++k) {
        double px, py;
        // Both ends of a single-quadrant arc are taken from the file itself, so rounding in the
        // sine and cosine cannot open a gap to the neighbouring edges.
        if (!s.multiQuadrant && k == 0) {
            px = ox;
            py = oy;
        } else if (!s.multiQuadrant && k == n) {
            px = ex;
            py = ey;
        } else {
            const double a = k == n ? a1 : a0 + k * (a1 - a0) / n;
            const double r = r0 + (r1 - r0) * k / n;
            px = cx + r * std::cos(a);
            py = cy + r * std::sin(a);
        }
        int64_t nx = 0, ny = 0;
        if (!ToNm(px, py, nx, ny)) {
            Spoil();
            return false;
        }
        xy.push_back(nx);
        xy.push_back(ny);
    }
    return true;
}

// Makes a polygon of the nodes gathered so far and leaves the list empty. It is called at G37 and
// at each move inside a region, so one region can hold several contours.
void TOpenGBR::CloseContour()
{
    std::vector<int64_t> xy;
    xy.reserve(nodes_.size());
    for (size_t k = 0; k + 1 < nodes_.size(); k += 2) {
        const size_t m = xy.size();
        // Equal neighbours are dropped, for example where an arc's first point repeats the node
        // before it.
        if (m >= 2 && xy[m - 2] == nodes_[k] && xy[m - 1] == nodes_[k + 1])
            continue;
        xy.push_back(nodes_[k]);
        xy.push_back(nodes_[k + 1]);
    }
    // A contour closed by its last draw keeps its start once.
    while (xy.size() >= 4 && xy[0] == xy[xy.size() - 2] && xy[1] == xy[xy.size() - 1])
        xy.resize(xy.size() - 2);
    // Emptied even when the contour is too small to draw; otherwise its points would run into the
    // next one. The polygon is made from the local copy.
    GbrClearPolyNodes();
    // Fewer than three points enclose no area.
    if (xy.size() >= 6)
        AddPolygon(xy);
}

// Carries out the current operation from the old point to the new one. The point moves only at the
// very end, so each early return leaves it in place for the next block.
void TOpenGBR::ExecuteBlock(int64_t newX, int64_t newY, int64_t offI, int64_t offJ)
{
    TState& s = *state_;
    // Incremental moves can add up beyond 32 bits; this check keeps the stored point within them.
    if (std::llabs(newX) > kMax32 || std::llabs(newY) > kMax32) {
        Spoil();
        return;
    }
    int64_t ax = 0, ay = 0, bx = 0, by = 0;
    if (!ToNm(static_cast<double>(s.x), static_cast<double>(s.y), ax, ay) ||
        !ToNm(static_cast<double>(newX), static_cast<double>(newY), bx, by)) {
        Spoil();
        return;
    }
    const bool arc = s.interpolation == 2 || s.interpolation == 3;
    switch (s.operation) {
    case 1:
        if (s.region) {
            if (s.interpolation < 0)
                regionWithoutMode_ = true;
            // A contour begins where the last move ended, so that point goes in before the first
            // edge.
            if (nodes_.empty())
                GbrAddPolyNode(static_cast<int32_t>(ax), static_cast<int32_t>(ay));
            std::vector<int64_t> xy;
            if (arc && ArcPoints(s.x, s.y, newX, newY, offI, offJ, xy)) {
                for (size_t k = 0; k + 1 < xy.size(); k += 2)
                    GbrAddPolyNode(static_cast<int32_t>(xy[k]), static_cast<int32_t>(xy[k + 1]));
            } else {
                // An arc that failed for its range drops the block, while one whose offsets make
                // no sense is replaced by a straight edge to the new point.
                if (blockSpoiled_)
                    return;
                GbrAddPolyNode(static_cast<int32_t>(bx), static_cast<int32_t>(by));
            }
        } else if (s.interpolation == 6 || s.interpolation == 7) {
        } else if (arc) {
            std::vector<int64_t> xy;
            if (ArcPoints(s.x, s.y, newX, newY, offI, offJ, xy))
                ArcStroke(xy);
            else if (blockSpoiled_)
                return;
        } else {
            Stroke(ax, ay, bx, by, newX == s.x, newY == s.y);
        }
        break;
    case 2:
        // A move ends the contour before it; the next draw starts a new one from the new point.
        if (s.region)
            CloseContour();
        break;
    case 3: Flash(bx, by); break;
    default: break;
    }
    s.x = newX;
    s.y = newY;
}

// ---------------------------------------------------------------- records

void TOpenGBR::AddObjectTo(TQ5Symbol* symbol, const vorrec::TBuilt& built, uint64_t points)
{
    const TVorObject* record = built.Record();
    // After an error nothing more is added, which lets callers finish their loops without testing
    // for it each time.
    if (error_ || !symbol || !record)
        return;
    if (!built.Holds()) {
        spoiled_ = true;
        return;
    }
    // The budget is charged before it is known whether the record is stored or becomes area, and
    // each record costs at least one point. Running out stops the reading with the budget's own
    // text.
    if (!budget_->Take(std::max<uint64_t>(points, 1))) {
        error_ = true;
        stopText_ = budget_->Text();
        return;
    }
    // While shapes are collected as area, the outline is taken from the record and the record
    // itself is not stored. Symbol instances are exempt, and emitting_ switches the diversion off.
    if (!emitting_ && record->Kind() != okSymbol && (capture_ || NeedsArea())) {
        const TVorObject* polygon = record->Polygon();
        if (!polygon)
            return;
        const auto* poly = static_cast<const TDpPoly*>(polygon);
        const unsigned n = poly->GetNumPoints();
        vorclip::Path64 path;
        path.reserve(n);
        for (unsigned k = 0; k < n; ++k)
            path.push_back({std::llround(poly->Points()[2 * k]), std::llround(poly->Points()[2 * k + 1])});
        // A capture collects outlines for its owner instead of adding them to the drawing. The
        // union under the even-odd rule first resolves an outline that crosses itself into simple
        // parts.
        if (capture_) {
            vorclip::Paths64 parts;
            vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::EvenOdd, {path}, {}, parts);
            capture_->insert(capture_->end(), parts.begin(), parts.end());
            return;
        }
        AddShape(std::move(path), record->Kind() == okPoly);
        return;
    }
    // A shape or a step-and-repeat copy is refused only for a value past
    // its field or the range (the gate asks nothing else of a placement
    // while a file is read), left out like the numbers beyond the range, or
    // for want of memory, the one cause that stops the reading.
    const TStored stored = symbol->AddObject(built);
    if (stored.Stored())
        return;
    if (stored.Cause() != TStoreCause::NoMemory) {
        spoiled_ = true;
        return;
    }
    error_ = true;
    stopText_ = kGbrOutOfMemory;
}
