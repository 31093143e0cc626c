#include "core/formats/exchange/OpenTAP.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtLayer.h"
#include "foundation/KtNumberText.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr const char16_t* kSection = u"Tap";
// Nanometres per file unit in millimetres, by decimal digits.
constexpr double kScale[] = {1000000.0, 100000.0, 10000.0, 1000.0, 100.0, 10.0, 1.0};
// Tool numbers stop growing here: a larger one is no hole anyway.
constexpr double kMaxToolNumber = 1e15;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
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
    const char16_t* ini = Engine ? Engine->IniFileName() : nullptr;
    TAP_Settings s;
    s.Integers = static_cast<int32_t>(GetIniFileInteger(ini, kSection, u"integers", 2, 0, 10));
    s.Decimals = static_cast<int32_t>(GetIniFileInteger(ini, kSection, u"decimals", 4, 0, 10));
    s.Inches = GetIniFileBool(ini, kSection, u"inches", true);
    if (!DoTapDlg(&s)) {
        cancelled_ = true;
        return false;
    }
    WriteIniFileInteger(ini, kSection, u"integers", s.Integers);
    WriteIniFileInteger(ini, kSection, u"decimals", s.Decimals);
    WriteIniFileBool(ini, kSection, u"inches", s.Inches);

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
    // 64 bits: the dialog takes any integer count.
    digits_ = static_cast<int64_t>(s.Integers) + s.Decimals;
    inches_ = s.Inches;
    scale_ = kScale[s.Decimals] * (inches_ ? 25.4 : 1.0);
    diameter_ = 500000.0;
    x_ = y_ = 0;

    symbol_->GrowthReserve = TQ5Symbol::kReadingGrowthReserve;
    while (!stop_ && ReadLine()) {
        if (line_.empty() || line_[0] == ';')
            continue;
        ScanLine();
        if (layout_->OnProgress && length_ > 0) {
            const int percent = static_cast<int>(std::min<int64_t>(bytes_ * 100 / length_, 100));
            if (percent != percent_) {
                percent_ = percent;
                layout_->OnProgress(layout_, percent);
            }
        }
    }
    symbol_->MinimizeMemory();
    symbol_->GrowthReserve = TQ5Symbol::kGrowthReserve;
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

double TOpenTAP::Coordinate(size_t& at) const
{
    bool negative = false;
    if (at < line_.size() && line_[at] == '-') {
        negative = true;
        ++at;
    }
    double value = 0;
    int64_t left = digits_;
    while (at < line_.size() && IsDigit(line_[at])) {
        value = value * 10 + (line_[at] - '0');
        --left;
        ++at;
    }
    // Trailing zeros may be left out: the digits fill the format from the left.
    if (left > 0 && value != 0)
        value *= std::pow(10.0, static_cast<double>(std::min<int64_t>(left, 400)));
    return negative ? -value : value;
}

void TOpenTAP::ScanLine()
{
    bool hole = false;
    const size_t n = line_.size();
    for (size_t at = 0; at < n;) {
        const char c = line_[at++];
        switch (c) {
        case 'C':
        case 'c': {
            double value = 0;
            at += ktnum::ScanDouble(std::string_view(line_).substr(at), &value);
            diameter_ = std::round(value * (inches_ ? 25400000.0 : 1000000.0));
            break;
        }
        case 'T':
        case 't': {
            // The integer as the C library reads it: blanks, a sign, digits.
            while (at < n && ktnum::IsSpace(line_[at]))
                ++at;
            bool negative = false;
            if (at < n && (line_[at] == '-' || line_[at] == '+'))
                negative = line_[at++] == '-';
            double tool = 0;
            for (; at < n && IsDigit(line_[at]); ++at)
                if (tool < kMaxToolNumber)
                    tool = tool * 10 + (line_[at] - '0');
            // Tool numbers are diameters in tenths of a millimetre.
            diameter_ = (negative ? -tool : tool) * 100000.0;
            break;
        }
        case 'X':
        case 'x':
            x_ = Coordinate(at);
            hole = true;
            break;
        case 'Y':
        case 'y':
            y_ = Coordinate(at);
            hole = true;
            break;
        default: break;
        }
    }
    if (hole)
        Hole();
}

void TOpenTAP::Hole()
{
    const double diameter = diameter_ > 0 ? diameter_ : 500000.0;
    const double x = std::round(x_ * scale_), y = std::round(y_ * scale_);
    // Written so that a value that is not a number fails too.
    if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate && diameter <= kMaxCoordinate)) {
        ++skipped_;
        return;
    }
    if (!symbol_->AddCircle(x, y, std::trunc(diameter / 2), layer_)) {
        stop_ = incomplete_ = true;
        Error("Out of memory! Unable to read entire file.");
    }
}
