#include "core/formats/exchange/OpenTAP.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "core/geometry/BooleanFlatten.h"
#include "core/geometry/clipper/VorClipper.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"
#include "foundation/KtNumberText.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <new>

namespace {

constexpr const char16_t* kSection = u"Tap";
// Tool numbers stop growing here: a larger one is no hole anyway.
constexpr double kMaxToolNumber = 1e15;
// Most holes one repeat command (R) makes: a few bytes must not stand for
// a layout no memory holds.
constexpr int64_t kMaxRepeat = 100000;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the line at `first` begins with a coordinate that is no number:
// X or Y, then "nan" or "inf" in any case, with or without a sign.
bool NotANumberCoordinate(const std::string& line, size_t first)
{
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[first])));
    if (letter != 'X' && letter != 'Y')
        return false;
    size_t at = first + 1;
    if (at < line.size() && (line[at] == '-' || line[at] == '+'))
        ++at;
    std::string word;
    for (; at < line.size() && word.size() < 3; ++at)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[at])));
    return word == "nan" || word == "inf";
}

// What a comment says of the format: nothing, or ;FILE_FORMAT=4:3 (integer
// and decimal digits), or such a comment whose numbers cannot be used.
enum class TFormatComment { kNone, kUsable, kUnusable };

TFormatComment FileFormat(const std::string& line, int& integers, int& decimals)
{
    const size_t key = line.find("FILE_FORMAT");
    if (line.empty() || line[0] != ';' || key == std::string::npos)
        return TFormatComment::kNone;
    size_t at = key + 11;
    auto spaces = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    };
    auto digits = [&](int64_t& out) {
        const size_t from = at;
        out = 0;
        while (at < line.size() && IsDigit(line[at]))
            out = std::min<int64_t>(out * 10 + (line[at++] - '0'), 1000000);
        return at > from;
    };
    spaces();
    if (at >= line.size() || line[at] != '=')
        return TFormatComment::kUnusable;
    ++at;
    spaces();
    int64_t i = 0, d = 0;
    if (!digits(i))
        return TFormatComment::kUnusable;
    spaces();
    if (at >= line.size() || line[at] != ':')
        return TFormatComment::kUnusable;
    ++at;
    spaces();
    if (!digits(d))
        return TFormatComment::kUnusable;
    spaces();
    if ((at < line.size() && line[at] != '\r') || i + d == 0 || i > 999 || d > 9)
        return TFormatComment::kUnusable;
    integers = static_cast<int>(i);
    decimals = static_cast<int>(d);
    return TFormatComment::kUsable;
}

// What a header keyword line states: METRIC or INCH, optionally followed by
// the zeros kept (LZ, TZ) and the digits (000.000); ICI ON or OFF.
struct TUnitLine {
    bool unit = false, inches = false;
    bool zeros = false, trailingKept = false;
    bool digits = false;
    int integers = 0, decimals = 0;
    int incremental = -1;
};

TUnitLine UnitLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        if (c != ' ' && c != '\r' && c != '\t')
            line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    auto starts = [&](const char* word) { return line.rfind(word, 0) == 0; };
    TUnitLine u;
    if (starts("METRIC") || starts("INCH")) {
        u.unit = true;
        u.inches = starts("INCH");
        size_t at = line.find(',');
        while (at != std::string::npos) {
            const size_t next = line.find(',', at + 1);
            const std::string part = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            if (part == "LZ" || part == "TZ") {
                u.zeros = true;
                u.trailingKept = part == "TZ";
            } else if (const size_t point = part.find('.');
                       point != std::string::npos && part.find_first_not_of("0.") == std::string::npos) {
                u.integers = static_cast<int>(point);
                u.decimals = static_cast<int>(part.size() - point - 1);
                u.digits = true;
            }
            at = next;
        }
    } else if (starts("ICI")) {
        u.incremental = line.find("ON") != std::string::npos ? 1 : 0;
    }
    return u;
}

// What a look through the file before it is read finds of its format.
struct TFormatSeen {
    // Digit runs longer than this are no coordinate of any format.
    static constexpr int kLongest = 32;
    // A look at this many coordinates shows how a file writes them.
    static constexpr int64_t kEnough = 100000;

    bool unit = false, zeros = false, trailingKept = false, digits = false;
    // Coordinates without a decimal point.
    int64_t implied = 0;
    // Of those, by their count of digits: how many begin with a zero (the
    // file writes its leading zeros) and how many end in one (it writes its
    // trailing zeros); numbers of both or only zeros say nothing.
    std::array<int64_t, kLongest + 1> leading{}, trailing{};
    int longest = 0;

    // True when the file states all the dialog would ask: its unit, and
    // either its zeros and digits or a decimal point in every coordinate.
    bool StatesAll() const { return unit && ((zeros && digits) || implied == 0); }

    // The zeros the numbers show to be left out, 0 when they do not tell.
    // Only numbers shorter than the longest tell: the longest may be
    // written whole.
    int32_t ZerosShown() const
    {
        int64_t keepsLeading = 0, keepsTrailing = 0;
        for (int n = 1; n < longest; ++n) {
            keepsLeading += leading[n];
            keepsTrailing += trailing[n];
        }
        if (keepsLeading == keepsTrailing)
            return 0;
        return keepsLeading > keepsTrailing ? TAP_Settings::kZerosTrailing : TAP_Settings::kZerosLeading;
    }

    void Number(const std::string& line, size_t at)
    {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at < line.size() && line[at] == '-')
            ++at;
        const size_t from = at;
        while (at < line.size() && IsDigit(line[at]))
            ++at;
        if (at == from || (at < line.size() && line[at] == '.'))
            return;
        ++implied;
        const size_t n = at - from;
        if (n > static_cast<size_t>(kLongest) || line.find_first_not_of('0', from) >= at)
            return;
        longest = std::max(longest, static_cast<int>(n));
        const bool first = line[from] == '0', last = line[at - 1] == '0';
        leading[n] += first && !last;
        trailing[n] += last && !first;
    }
};

TFormatSeen LookThrough(const std::string& fileName)
{
    TFormatSeen seen;
    TVorFile file(QString::fromStdString(fileName).toStdU16String().c_str(), TOpenTAP::kBufferSize);
    if (!file.IsOpen())
        return seen;
    std::string line;
    // Stops once the file stated its zeros or showed them often enough.
    for (int c = file.GetByte(); c >= 0 && !(seen.implied > 0 && seen.zeros) && seen.implied < TFormatSeen::kEnough;) {
        line.clear();
        for (; c >= 0 && c != '\n'; c = file.GetByte())
            if (line.size() < 4096)
                line.push_back(static_cast<char>(c));
        c = file.GetByte();
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        int i = 0, d = 0;
        if (line[first] == ';') {
            seen.digits = seen.digits || FileFormat(line, i, d) == TFormatComment::kUsable;
            continue;
        }
        if (first + 1 < line.size() && std::isalpha(static_cast<unsigned char>(line[first])) &&
            std::isalpha(static_cast<unsigned char>(line[first + 1]))) {
            const TUnitLine u = UnitLine(line.substr(first));
            seen.unit = seen.unit || u.unit;
            if (u.zeros && !seen.zeros) {
                seen.zeros = true;
                seen.trailingKept = u.trailingKept;
            }
            seen.digits = seen.digits || u.digits;
            continue;
        }
        for (size_t at = first; at < line.size(); ++at) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[at])));
            if (letter == 'M' && at + 2 < line.size() && line[at + 1] == '7' && (line[at + 2] == '1' || line[at + 2] == '2'))
                seen.unit = true;
            if (letter == 'X' || letter == 'Y')
                seen.Number(line, at + 1);
        }
    }
    return seen;
}

const char* ZerosText(int32_t zeros)
{
    return zeros == TAP_Settings::kZerosLeading ? "leading zeros omitted" : "trailing zeros omitted";
}

} // namespace

TOpenTAP::TOpenTAP(TQ5Layout* layout, const std::string& fileName, TFormatHost* host)
    : fileName_(fileName), layout_(layout), host_(host)
{
    file_ = std::make_unique<TVorFile>(QString::fromStdString(fileName).toStdU16String().c_str(), kBufferSize);
    length_ = file_->Length();
}

TOpenTAP::~TOpenTAP() = default;

void TOpenTAP::Error(const std::string& text)
{
    if (host_)
        host_->Error(text);
    else
        ShowQ6Error(text, 0);
}

void TOpenTAP::Notice(const std::string& text)
{
    if (host_)
        host_->Warning(text);
    else
        ShowQ6Message(text, mtPlain, 0);
}

bool TOpenTAP::Read()
{
    cancelled_ = false;
    // Without its buffer the file reads as empty: memory, before the look
    // through it and the question.
    if (file_->ShortOfMemory()) {
        Error("Out of memory! Unable to read entire file.");
        return false;
    }
    const char16_t* ini = Engine ? Engine->IniFileName() : nullptr;
    TAP_Settings s;
    s.Integers = static_cast<int32_t>(GetIniFileInteger(ini, kSection, u"integers", 2, 0, 10));
    s.Decimals = static_cast<int32_t>(GetIniFileInteger(ini, kSection, u"decimals", 4, 0, 10));
    s.Inches = GetIniFileBool(ini, kSection, u"inches", true);
    // The zeros are the file's own: stated, else as its numbers show, else
    // leading ones omitted as most writers do; the dialog shows which.
    const TFormatSeen seen = LookThrough(fileName_);
    const int32_t shown = seen.ZerosShown();
    s.Zeros = seen.zeros ? (seen.trailingKept ? TAP_Settings::kZerosLeading : TAP_Settings::kZerosTrailing)
              : shown   ? shown
                        : TAP_Settings::kZerosLeading;
    s.ZerosFrom = seen.zeros ? TAP_Settings::kZerosFromHeader
                  : shown    ? TAP_Settings::kZerosFromNumbers
                             : TAP_Settings::kZerosFromGuess;
    const int32_t offered = s.Zeros;
    // The dialog asks only what the file leaves open.
    if (!seen.StatesAll()) {
        if (!DoTapDlg(&s)) {
            cancelled_ = true;
            return false;
        }
        WriteIniFileInteger(ini, kSection, u"integers", s.Integers);
        WriteIniFileInteger(ini, kSection, u"decimals", s.Decimals);
        WriteIniFileBool(ini, kSection, u"inches", s.Inches);
    }

    if (!layout_)
        return false;
    const TQ5Layer* layer = layout_->AddLayer(0, 0, u"Layer 0");
    layout_->SetSelectedLayer(layout_->Layers);
    layout_->SetActiveSymbol(layout_->FindSymbol(-1));
    symbol_ = layout_->GetActiveSymbol();
    if (!symbol_ || !layer)
        return false;
    layer_ = layer->Id;
    if (s.Decimals < 0 || s.Decimals > 6) {
        Error("Number of decimals must be between 0 and 6");
        return false;
    }
    integers_ = std::clamp<int32_t>(s.Integers, 0, 30);
    decimals_ = s.Decimals;
    inches_ = dialogInches_ = s.Inches;
    const int32_t zeros = seen.zeros                                 ? offered
                          : s.Zeros == TAP_Settings::kZerosTrailing ? s.Zeros
                                                                    : TAP_Settings::kZerosLeading;
    trailingKept_ = zeros == TAP_Settings::kZerosLeading;
    diameter_ = 500000.0;
    x_ = y_ = 0;
    if (!seen.zeros && seen.implied > 0)
        Notice(std::string("The drill file does not state which zeros its coordinates leave out") +
               (zeros != offered                                 ? "; as chosen in the options dialog, they were read with "
                : s.ZerosFrom == TAP_Settings::kZerosFromNumbers ? "; as its numbers show, they were read with "
                                                                 : ", nor do its numbers show it; they were read with ") +
               ZerosText(zeros) + ".");

    symbol_->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
    while (!stop_ && ReadLine()) {
        if (line_.empty())
            continue;
        ScanLine();
        if (length_ > 0) {
            const int percent = static_cast<int>(std::min<int64_t>(bytes_ * 100 / length_, 100));
            if (percent != percent_) {
                percent_ = percent;
                if (layout_->OnProgress)
                    layout_->OnProgress(layout_, percent);
                if (host_)
                    host_->Progress(percent, std::string());
            }
        }
        if (host_ && host_->CancelRequested())
            stop_ = true;
    }
    if (down_ && path_.size() >= 4)
        Slot(path_);
    symbol_->MinimizeMemory();
    symbol_->GrowthReserve = TQ5Symbol::kGrowthReserve;
    if (!undefined_.empty()) {
        std::string list;
        for (const int64_t t : undefined_)
            list += (list.empty() ? "T" : ", T") + std::to_string(t);
        Notice("The drill file selects tools it does not define (" + list +
               "); their holes were drawn 0.1 mm wide per tool number.");
    }
    if (!badComment_.empty())
        Notice("The drill file's format comment \"" + badComment_ + "\" cannot be used" +
               (badComments_ > 1 ? " (nor can " + std::to_string(badComments_ - 1) + " more)" : std::string()) +
               "; its coordinates were read with " + std::to_string(integers_) + "." + std::to_string(decimals_) +
               " digits.");
    if (!badTools_.empty()) {
        std::string list;
        for (const std::string& t : badTools_)
            list += (list.empty() ? "" : ", ") + t;
        Notice("The drill file gives tools a diameter no hole can have (" + list +
               "); their holes were drawn 0.5 mm wide.");
    }
    if (!ended_ && !stop_) {
        // Saving what was read asks first: the rest may be missing.
        incomplete_ = true;
        Notice("The drill file ends without its end command (M30): it may have been cut short.");
    }
    if (cutRepeats_ > 0)
        Notice(std::to_string(cutRepeats_) + (cutRepeats_ == 1 ? " repeat command asks" : " repeat commands ask") +
               " for more than " + std::to_string(kMaxRepeat) + " holes; only the first " + std::to_string(kMaxRepeat) +
               " of each were read.");
    if (unreadable_ > 0)
        Notice(std::to_string(unreadable_) + (unreadable_ == 1 ? " line gives a coordinate" : " lines give coordinates") +
               " that " + (unreadable_ == 1 ? "is" : "are") + " not a number; " + (unreadable_ == 1 ? "it was" : "they were") +
               " not read.");
    if (skipped_ > 0)
        Notice(skipped_ == 1 ? std::string("1 hole lies more than a kilometre out or is wider than that and was not read.")
                             : std::to_string(skipped_) +
                                   " holes lie more than a kilometre out or are wider than that and were not read.");
    return true;
}

bool TOpenTAP::ReadLine()
{
    line_.clear();
    int c = file_->GetByte();
    if (c < 0)
        return false;
    // A line is read whole, however long: a byte 0xFF is a byte like any
    // other, only the end of the file ends the reading.
    try {
        while (c >= 0 && c != '\n') {
            line_.push_back(static_cast<char>(c));
            c = file_->GetByte();
        }
    } catch (const std::bad_alloc&) {
        line_.clear();
        stop_ = incomplete_ = true;
        Error("Out of memory! Unable to read entire file.");
        return false;
    }
    bytes_ += static_cast<int64_t>(line_.size()) + (c == '\n' ? 1 : 0);
    return true;
}

double TOpenTAP::Coordinate(const std::string& text) const
{
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    // A written decimal point gives the value itself.
    if (text.find('.', at) != std::string::npos) {
        double value = 0;
        ktnum::ScanDouble(std::string_view(text).substr(at), &value);
        return negative ? -value : value;
    }
    double value = 0;
    int64_t count = 0;
    while (at < text.size() && IsDigit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++count;
        ++at;
    }
    if (trailingKept_)
        value /= std::pow(10.0, decimals_);
    else if (value != 0)
        // Trailing zeros may be left out: the digits fill the format from
        // the left.
        value *= std::pow(10.0, static_cast<double>(std::clamp<int64_t>(integers_ - count, -400, 400)));
    return negative ? -value : value;
}

void TOpenTAP::SetUnit(bool inches)
{
    if (!digitsStated_ && inches != dialogInches_) {
        integers_ = inches ? 2 : 3;
        decimals_ = inches ? 4 : 3;
    }
    inches_ = inches;
    unitStated_ = true;
}

void TOpenTAP::Keyword()
{
    const TUnitLine u = UnitLine(line_);
    if (u.unit) {
        SetUnit(u.inches);
        if (u.zeros)
            trailingKept_ = u.trailingKept;
        if (u.digits) {
            integers_ = u.integers;
            decimals_ = u.decimals;
            digitsStated_ = true;
        }
    } else if (u.incremental >= 0) {
        incremental_ = u.incremental == 1;
    }
}

void TOpenTAP::ScanLine()
{
    // Comments may state the format: ;FILE_FORMAT=4:3 (integer and decimal
    // digits).
    if (line_[0] == ';') {
        int i = 0, d = 0;
        const TFormatComment comment = FileFormat(line_, i, d);
        if (comment == TFormatComment::kUsable) {
            integers_ = i;
            decimals_ = d;
            digitsStated_ = true;
        } else if (comment == TFormatComment::kUnusable && badComments_++ == 0) {
            badComment_ = line_.substr(0, std::min<size_t>(line_.find_last_not_of(" \t\r") + 1, 80));
        }
        return;
    }
    size_t first = 0;
    while (first < line_.size() && (line_[first] == ' ' || line_[first] == '\t'))
        ++first;
    if (first >= line_.size())
        return;
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    if (line_[first] == '%') {
        header_ = false;
        return;
    }
    // A coordinate that is no number ("Xnan", "Yinf") looks like a keyword
    // but is a hole the file gives and this reader cannot place.
    if (NotANumberCoordinate(line_, first)) {
        ++unreadable_;
        return;
    }
    // Words of two letters or more are header keywords.
    if (first + 1 < line_.size() && std::isalpha(static_cast<unsigned char>(line_[first])) &&
        std::isalpha(static_cast<unsigned char>(line_[first + 1]))) {
        Keyword();
        return;
    }
    // The line as words: a letter and the number after it.
    std::vector<std::pair<char, std::string>> words;
    for (size_t at = first; at < line_.size();) {
        const char c = upper(line_[at++]);
        if (!std::isalpha(static_cast<unsigned char>(c)))
            continue;
        std::string number;
        while (at < line_.size() && (line_[at] == ' ' || line_[at] == '\t') && c != 'T')
            ++at;
        while (at < line_.size() && (IsDigit(line_[at]) || line_[at] == '.' || line_[at] == '-' || line_[at] == '+' ||
                                     (c == 'T' && ktnum::IsSpace(line_[at]))))
            number.push_back(line_[at++]);
        // A diameter may be written with an exponent.
        if (c == 'C' && at + 1 < line_.size() && (line_[at] == 'e' || line_[at] == 'E')) {
            size_t end = at + 1;
            if (line_[end] == '-' || line_[end] == '+')
                ++end;
            if (end < line_.size() && IsDigit(line_[end])) {
                while (end < line_.size() && IsDigit(line_[end]))
                    ++end;
                number.append(line_, at, end - at);
                at = end;
            }
        }
        words.emplace_back(c, number);
    }
    auto integer = [](const std::string& text) {
        double v = 0;
        bool negative = false;
        size_t at = 0;
        while (at < text.size() && ktnum::IsSpace(text[at]))
            ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            negative = text[at++] == '-';
        for (; at < text.size() && IsDigit(text[at]); ++at)
            if (v < kMaxToolNumber)
                v = v * 10 + (text[at] - '0');
        return negative ? -v : v;
    };
    const double unitNm = inches_ ? 25400000.0 : 1000000.0;
    bool coordinate = false, slot = false;
    int64_t repeat = 0;
    double slotX = 0, slotY = 0;
    double x = x_, y = y_;
    int64_t tool = -1;
    bool toolDiameter = false;
    double toolValue = 0;
    std::string toolText;
    for (const auto& [letter, number] : words) {
        switch (letter) {
        case 'M': {
            const double m = integer(number);
            if (m == 48)
                header_ = true;
            else if (m == 95)
                header_ = false;
            else if (m == 30 || m == 0)
                ended_ = stop_ = true;
            else if (m == 71)
                SetUnit(false);
            else if (m == 72)
                SetUnit(true);
            else if (m == 15 && rout_) {
                down_ = true;
                path_ = {std::round((x_ + zeroX_) * unitNm), std::round((y_ + zeroY_) * unitNm)};
            } else if ((m == 16 || m == 17) && down_) {
                down_ = false;
                if (path_.size() >= 4)
                    Slot(path_);
                path_.clear();
            }
            break;
        }
        case 'G': {
            const double g = integer(number);
            // Files that forget the % after their header begin the body
            // with their first G code.
            header_ = false;
            if (g == 0)
                rout_ = true;
            else if (g == 5 || g == 81)
                rout_ = down_ = false;
            else if (g == 90)
                incremental_ = false;
            else if (g == 91)
                incremental_ = true;
            else if (g == 85) {
                slot = true;
                slotX = x;
                slotY = y;
            } else if (g == 93) {
                // Zero set: the coordinates of this line are the new origin.
                zeroX_ = zeroY_ = 0;
                for (const auto& [l, n] : words)
                    if (l == 'X')
                        zeroX_ = Coordinate(n);
                    else if (l == 'Y')
                        zeroY_ = Coordinate(n);
                return;
            }
            break;
        }
        case 'T': {
            const double t = integer(number);
            tool = static_cast<int64_t>(std::clamp(t, -kMaxToolNumber, kMaxToolNumber));
            break;
        }
        case 'C': {
            double value = 0;
            ktnum::ScanDouble(number, &value);
            diameter_ = std::round(value * unitNm);
            toolValue = value;
            toolText = "C" + number.substr(0, 24);
            toolDiameter = true;
            break;
        }
        case 'R': repeat = static_cast<int64_t>(std::max(integer(number), 0.0)); break;
        case 'X':
        case 'Y': {
            // A letter without digits ("X" before "nan") places nothing.
            if (std::none_of(number.begin(), number.end(), IsDigit)) {
                ++unreadable_;
                return;
            }
            const double v = Coordinate(number);
            double& target = letter == 'X' ? x : y;
            target = incremental_ || repeat > 0 ? target + v : v;
            coordinate = true;
            break;
        }
        default: break;
        }
    }
    if (tool >= 0 || toolDiameter) {
        toolText_.clear();
        if (toolDiameter) {
            toolText_ = (tool >= 0 ? "T" + std::to_string(tool) + " " : std::string()) + toolText;
            if (tool >= 0)
                tools_[tool] = {toolValue, unitStated_ ? (inches_ ? 1 : 2) : 0, toolText_};
        } else if (const auto it = tools_.find(tool); it != tools_.end()) {
            const int unit = it->second.unit;
            diameter_ = std::round(it->second.value * (unit == 1 || (unit == 0 && inches_) ? 25400000.0 : 1000000.0));
            toolText_ = it->second.text;
        } else if (tool > 0) {
            // A tool never defined: its number counts tenths of a millimetre.
            diameter_ = static_cast<double>(tool) * 100000.0;
            undefined_.insert(tool);
        } else {
            diameter_ = 0;
        }
    }
    if (!coordinate)
        return;
    // A header that is not closed ends at its first coordinate.
    header_ = false;
    if (repeat > 0) {
        // R: holes at the step from the last one, the step in X and Y.
        // Beyond the bound the holes are left out and said; the position
        // goes on as the file counts, for the lines after.
        const double dx = x - x_, dy = y - y_;
        if (repeat > kMaxRepeat)
            ++cutRepeats_;
        const int64_t made = std::min(repeat, kMaxRepeat);
        for (int64_t k = 1; k <= made && !stop_; ++k)
            Hole(x_ + static_cast<double>(k) * dx, y_ + static_cast<double>(k) * dy);
        x_ += static_cast<double>(repeat) * dx;
        y_ += static_cast<double>(repeat) * dy;
        return;
    }
    x_ = x;
    y_ = y;
    const double nx = std::round((x + zeroX_) * unitNm), ny = std::round((y + zeroY_) * unitNm);
    if (slot) {
        Slot({std::round((slotX + zeroX_) * unitNm), std::round((slotY + zeroY_) * unitNm), nx, ny});
    } else if (rout_) {
        if (down_) {
            path_.push_back(nx);
            path_.push_back(ny);
        }
    } else {
        Hole(x, y);
    }
}

double TOpenTAP::Diameter()
{
    if (diameter_ > 0)
        return diameter_;
    // A tool stated with a diameter no hole has is said; a hole without a
    // tool (T0) is the usual half millimetre.
    if (!toolText_.empty() && badTools_.size() < 10)
        badTools_.insert(toolText_);
    return 500000.0;
}

bool TOpenTAP::Kept(const TStored& answer)
{
    if (answer.Stored())
        return true;
    // A hole the layout cannot hold is left out like one beyond a
    // kilometre; only a want of memory stops the reading.
    if (answer.Cause() != TStoreCause::NoMemory) {
        ++skipped_;
        return true;
    }
    stop_ = incomplete_ = true;
    Error("Out of memory! Unable to read entire file.");
    return false;
}

void TOpenTAP::Hole(double xUnits, double yUnits)
{
    const double unitNm = inches_ ? 25400000.0 : 1000000.0;
    const double diameter = Diameter();
    const double x = std::round((xUnits + zeroX_) * unitNm), y = std::round((yUnits + zeroY_) * unitNm);
    // Written so that a value that is not a number fails too.
    if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate && diameter <= kMaxCoordinate)) {
        ++skipped_;
        return;
    }
    Kept(symbol_->AddCircle(x, y, std::trunc(diameter / 2), layer_));
}

void TOpenTAP::Slot(const std::vector<double>& xy)
{
    const double diameter = Diameter();
    for (const double v : xy)
        if (!(std::fabs(v) <= kMaxCoordinate)) {
            ++skipped_;
            return;
        }
    if (!(diameter <= kMaxCoordinate)) {
        ++skipped_;
        return;
    }
    // A slot that does not move is a hole.
    std::vector<double> points;
    for (size_t k = 0; k + 1 < xy.size(); k += 2)
        if (points.empty() || points[points.size() - 2] != xy[k] || points.back() != xy[k + 1]) {
            points.push_back(xy[k]);
            points.push_back(xy[k + 1]);
        }
    if (points.size() < 4) {
        Kept(symbol_->AddCircle(points[0], points[1], std::trunc(diameter / 2), layer_));
        return;
    }
    // The outline the tool cuts: the path grown by the tool's radius with
    // round ends, as polygons (a closed rout leaves its inside as a hole).
    vorclip::Path64 path;
    for (size_t k = 0; k + 1 < points.size(); k += 2)
        path.push_back({std::llround(points[k]), std::llround(points[k + 1])});
    vorclip::Paths64 grown;
    vorclip::InflatePaths({path}, diameter / 2, vorclip::JoinType::Round, vorclip::EndType::Round, 2.0,
                          std::max(10.0, diameter * 0.0005), grown);
    vorclip::PolyTree64 tree;
    vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, grown, {}, tree);
    vorclip::Paths64 flat;
    PolyTreeToVorantPaths(tree, flat);
    for (const vorclip::Path64& p : flat) {
        std::vector<double> outline;
        outline.reserve(2 * p.size());
        for (const vorclip::Point64& q : p) {
            outline.push_back(static_cast<double>(q.x));
            outline.push_back(static_cast<double>(q.y));
        }
        if (outline.size() >= 6 && !Kept(symbol_->AddPoly(outline.data(), static_cast<uint32_t>(p.size()), layer_)))
            return;
    }
}
