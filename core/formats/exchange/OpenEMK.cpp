#include "core/formats/exchange/OpenEMK.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/StoreCause.h"
#include "core/formats/stream/FormatHost.h"
#include "core/formats/stream/VorFile.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpRect.h"
#include "foundation/KtIniAccess.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace {

constexpr const char16_t* kSection = u"Emk";

// A count scaled to whole nanometres (half away from zero); false when the
// result is no 32-bit integer.
bool ToInt32(double value, int32_t& out)
{
    const double r = std::round(value);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        return false;
    out = static_cast<int32_t>(r);
    return true;
}

} // namespace

TOpenEMK::TOpenEMK(TQ5Layout* layout_, const std::string& fileName_, TFormatHost* host)
    : fileName(fileName_), layout(layout_), host_(host)
{
    file = std::make_unique<TVorFile>(QString::fromStdString(fileName).toStdU16String().c_str(), kBufferSize);
    fileLength = file->Length();
}

TOpenEMK::~TOpenEMK() = default;

int TOpenEMK::NextChar()
{
    const int c = file->GetChar();
    if (c >= 0)
        ++charactersRead;
    return c;
}

void TOpenEMK::Progress()
{
    if (!layout || fileLength <= 0)
        return;
    const int percent = static_cast<int>(std::min<int64_t>(charactersRead * 100 / fileLength, 100));
    if (percent != percent_) {
        percent_ = percent;
        if (layout->OnProgress)
            layout->OnProgress(layout, percent);
        if (host_)
            host_->Progress(percent, std::string());
    }
}

double TOpenEMK::ReadEmkNumber(int& next)
{
    int c = NextChar();
    bool negative = false;
    if (c == '-') {
        negative = true;
        c = NextChar();
    }
    // The digits are summed as a double: exact for every count an int32
    // coordinate can come from, infinite for a run no count can be.
    double value = 0;
    for (;; c = NextChar()) {
        if (c == '\n' || c == '\r' || c == '!')
            continue;
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    next = c;
    return negative ? -value : value;
}

void TOpenEMK::AddObject(const vorrec::TBuilt& built)
{
    // A shape its record cannot hold is a command with a number out of
    // range, skipped like the others.
    if (!built.Holds()) {
        dropped_ += built.Record() != nullptr;
        return;
    }
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    const TStored stored = symbol ? symbol->AddObject(built) : TStored::NoMemory();
    if (stored.Stored())
        return;
    // A flash is refused only for a value past its field or the range (a
    // number out of range, skipped like the others) or for want of memory,
    // the one cause said as memory.
    if (stored.Cause() != TStoreCause::NoMemory) {
        ++dropped_;
        return;
    }
    // Out of memory once is out of memory for the rest of the file: one box.
    if (outOfMemory_)
        return;
    outOfMemory_ = true;
    if (host_)
        host_->Error("Out of memory.");
    else
        ShowQ6Error("Out of memory.", 0);
}

bool TOpenEMK::Read()
{
    if (!layout)
        return false;
    if (file && file->ShortOfMemory()) {
        if (host_)
            host_->Error("Out of memory.");
        else
            ShowQ6Error("Out of memory.", 0);
        return false;
    }
    const char16_t* ini = Engine ? Engine->IniFileName() : nullptr;
    EMK_Settings s;
    s.Unit = GetIniFileDouble(ini, kSection, u"unit", 100.0, 0, 1000000);
    s.MinFlash = GetIniFileDouble(ini, kSection, u"minflash", 2540.0, 10, 10000000);
    s.MaxFlash = GetIniFileDouble(ini, kSection, u"maxflash", 1524000.0, 10, 100000000);
    s.Metric = GetIniFileBool(ini, kSection, u"metric", true);
    if (!DoEmkOptionsDlg(&s))
        return false;
    WriteIniFileDouble(ini, kSection, u"unit", s.Unit);
    WriteIniFileDouble(ini, kSection, u"minflash", s.MinFlash);
    WriteIniFileDouble(ini, kSection, u"maxflash", s.MaxFlash);
    WriteIniFileBool(ini, kSection, u"metric", s.Metric);
    scale = s.Unit > 0 ? s.Unit : 100.0;

    layout->AddLayer(0, 0, u"Layer 0");
    layout->SetSelectedLayer(layout->Layers);
    if (TQ5Symbol* main = layout->FindSymbol(-1))
        layout->SetActiveSymbol(main);
    if (!layout->GetActiveSymbol())
        return false;

    int32_t x = 0, y = 0, w = 0, h = 0, angle = 0;
    int c = NextChar();
    while (c >= 0 && c != 'Z' && !(host_ && host_->CancelRequested())) {
        Progress();
        int32_t* target = nullptr;
        bool scaled = true;
        switch (c) {
        case 'X': target = &x; break;
        case 'Y': target = &y; break;
        case 'W': target = &w; break;
        case 'V': target = &h; break;
        case 'U':
            target = &angle;
            scaled = false;
            break;
        case 'S': {
            alignas(8) uint64_t words[16] = {};
            if (angle != 0) {
                AddObject(vorrec::Build([&] {
                    auto* box = new (words) TDpBox();
                    box->Assign(x, y, w, h, angle / 10.0, 0);
                    return box;
                }));
            } else {
                // The halves are whole nanometres, cut toward zero.
                const int64_t hw = w / 2, hh = h / 2;
                AddObject(vorrec::Build([&] {
                    auto* rect = new (words) TDpRect();
                    rect->Assign(static_cast<double>(x - hw), static_cast<double>(y - hh),
                                 static_cast<double>(x + hw), static_cast<double>(y + hh), 0);
                    return rect;
                }));
            }
            c = NextChar();
            continue;
        }
        case '"':
            do
                c = NextChar();
            while (c >= 0 && c != '"');
            c = NextChar();
            continue;
        default:
            c = NextChar();
            continue;
        }
        const double count = ReadEmkNumber(c);
        if (!ToInt32(scaled ? count * scale : count, *target))
            ++dropped_;
    }

    if (dropped_ > 0) {
        const std::string text = "The file " + fileName + " holds " + std::to_string(dropped_) +
                                 (dropped_ == 1 ? " command with a number out of range; it was skipped."
                                                : " commands with a number out of range; they were skipped.");
        if (host_)
            host_->Warning(text);
        else
            ShowQ6Message(text, 3, 0);
    }
    return true;
}
