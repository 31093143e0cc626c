#include "core/formats/exchange/SaveTAP.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpRing.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtMisc.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Nanometres per file unit in millimetres, by decimal digits.
constexpr double kScale[] = {1000000.0, 100000.0, 10000.0, 1000.0, 100.0, 10.0, 1.0};
constexpr double kMaxCoordinate = 2147483647.0;

class TTapVisitor : public TFlattenVisitor {
public:
    explicit TTapVisitor(TSaveTAP& writer) : writer_(writer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        writer_.WriteObject(object, matrix);
        return !writer_.Refused() && !writer_.file->Failed();
    }

private:
    TSaveTAP& writer_;
};

} // namespace

TSaveTAP::TSaveTAP(TQ5Layout* layout_, TKtFileDialog* dialog_)
    : dialog(dialog_), layout(layout_), maxShapes(TFlattenWalk::kMaxShapes)
{
    buffer.reserve(kBufferSize);
}

TSaveTAP::~TSaveTAP() = default;

void TSaveTAP::Progress(int percent)
{
    if (layout && layout->OnProgress)
        layout->OnProgress(layout, percent);
}

void TSaveTAP::Flush()
{
    if (!buffer.empty() && file)
        file->Write(buffer.data(), buffer.size());
    buffer.clear();
}

void TSaveTAP::WriteText(const char* text)
{
    buffer += text;
    if (buffer.size() >= kBufferLimit)
        Flush();
}

void TSaveTAP::WriteText(const char16_t* text)
{
    WriteText(QString::fromUtf16(text).toUtf8().constData());
}

void TSaveTAP::WriteInteger(int value)
{
    char b[16];
    const auto r = std::to_chars(b, b + sizeof b - 1, value);
    *r.ptr = 0;
    WriteText(b);
}

bool TSaveTAP::Save(int layer_)
{
    refused_ = false;
    allLayers = layer_ < 0;
    layer = layer_;
    if (!layout || !layout->Symbols)
        return false;
    Progress(0);
    TAP_Settings settings;
    settings.Integers = 2;
    settings.Decimals = 4;
    settings.Inches = true;
    // Cancel writes nothing and is no error.
    if (!DoTapDlg(&settings))
        return true;
    if (settings.Decimals < 0 || settings.Decimals > 6) {
        ShowQ6Error("Number of decimals must be between 0 and 6");
        refused_ = true;
        return false;
    }
    decimals = settings.Decimals;
    // A 32-bit value has at most ten digits; a wider format only pads. The
    // header states the digits every coordinate is written with.
    integers = std::clamp(settings.Integers, 0, 20 - decimals);
    inch = settings.Inches;
    scale = kScale[decimals] * (inch ? 25.4 : 1.0);
    width = integers + decimals;
    largeHoles_ = otherShapes = false;

    // Every circle and ring is a hole wherever it sits, however small the
    // placement that holds it: the walk has no resolution here.
    if (std::string why;
        ExceedsBudget(layout, layout->Symbols->GetObjectList(), 0, maxShapes, false, layer, &why)) {
        ShowQ6Error(why);
        refused_ = true;
        return false;
    }
    // Created only now, so that a cancelled export leaves an old file alone.
    file = std::make_unique<TVorSafeFile>(dialog->FileName);
    if (!file->IsOpen())
        return false;
    // The header states unit, zeros and digits as drill readers expect them
    // (M48 ... %), so that no reader has to ask; the comments keep the
    // text readers of earlier files knew.
    WriteText("M48\r\n");
    WriteText("; TAP file created by Vorant, version 6\r\n");
    WriteText("; Tool selection: TnCm\r\n");
    WriteText(";  n = tool index (corresponds to diameter in 0.1 mm)\r\n");
    WriteText(";  m = drill diameter in inches or millimeter\r\n");
    WriteText("; Coordinate format: ");
    WriteInteger(integers);
    WriteText(".");
    WriteInteger(decimals);
    WriteText("\r\n; Unit: ");
    WriteText(inch ? "inch" : "mm");
    WriteText("\r\n;FILE_FORMAT=");
    WriteInteger(integers);
    WriteText(":");
    WriteInteger(decimals);
    // Every coordinate is written with all its digits: leading zeros kept.
    WriteText(inch ? "\r\nINCH,LZ," : "\r\nMETRIC,LZ,");
    WriteText((std::string(static_cast<size_t>(integers), '0') + "." +
               std::string(static_cast<size_t>(decimals), '0'))
                  .c_str());
    WriteText("\r\n%\r\n");

    // One walk per tool instead of sorting the holes.
    TTapVisitor visitor(*this);
    for (tool = 1; tool <= kTools; ++tool) {
        previousTool = tool == 1 ? -1 : tool - 1;
        toolHeaderPending = true;
        TFlattenWalk walk(layout, visitor);
        walk.FeedLayer(layer);
        walk.SetBudget(maxShapes, false);
        walk.WalkObjects(layout->Symbols->GetObjectList(), nullptr);
        if (walk.OverBudget() || walk.DepthLimitReached()) {
            ShowQ6Error(walk.Refusal());
            refused_ = true;
            return false;
        }
        if (refused_) {
            std::string um;
            PrintMicrons(overflowValue_, &um);
            ShowQ6Error("Coordinate " + um + " um cannot be written in the chosen format.");
            return false;
        }
        Progress(tool * 100 / (kTools + 1));
    }
    WriteText("M30\r\n");
    Flush();
    if (!file->Commit())
        return false;
    if (otherShapes)
        ShowQ6Warning("The layer contains shapes other than circles and rings. These objects have been ignored.");
    if (largeHoles_)
        ShowQ6Warning("The layer contains holes larger than 4.0 mm. These holes have been ignored.");
    Progress(100);
    return true;
}

void TSaveTAP::WriteObject(const TVorObject* object, const TVorMatrix* matrix)
{
    if (object->GetLayer() != layer)
        return;
    double v[6];
    double xy[4];
    if (object->Kind() == okCircle) {
        static_cast<const TDpCircle*>(object)->GetData(v);
        xy[0] = v[0];
        xy[1] = v[1];
        xy[2] = v[0] + v[2];
        xy[3] = v[1];
    } else if (object->Kind() == okRing && static_cast<const TDpRing*>(object)->IsRing()) {
        const auto* ring = static_cast<const TDpRing*>(object);
        ring->GetData(v);
        // The hole is the ring's outer edge.
        const double outer = std::hypot(v[2] - v[0], v[3] - v[1]) + ring->GetWidth() / 2;
        xy[0] = v[0];
        xy[1] = v[1];
        xy[2] = v[0] + outer;
        xy[3] = v[1];
    } else {
        otherShapes = true;
        return;
    }
    if (matrix)
        matrix->Transform(xy, 2);
    Tap(xy[0], xy[1], std::hypot(xy[2] - xy[0], xy[3] - xy[1]));
}

void TSaveTAP::WriteCoordinate(char axis, double value)
{
    const double units = std::round(value / scale);
    if (!(std::fabs(units) <= kMaxCoordinate)) {
        // Stops the walk; nothing is written.
        if (!refused_) {
            refused_ = true;
            overflowValue_ = value;
        }
        return;
    }
    char b[48];
    char* p = b;
    *p++ = axis;
    if (value < 0)
        *p++ = '-';
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(std::fabs(units)));
    const int n = static_cast<int>(r.ptr - digits);
    for (int i = n; i < width; ++i)
        *p++ = '0';
    std::memcpy(p, digits, static_cast<size_t>(n));
    p[n] = 0;
    WriteText(b);
}

void TSaveTAP::Tap(double x, double y, double radius)
{
    const double step = radius / kToolStep;
    if (tool == 1 && step > kTools)
        largeHoles_ = true;
    if (!(previousTool < step && step <= tool))
        return;
    if (toolHeaderPending) {
        toolHeaderPending = false;
        // Tools come in steps of 0.1 mm: three decimals give them exactly in
        // millimetres, four keep them within 1.3 um in inches (three made a
        // 0.8 mm tool 0.787 mm).
        char diameter[32];
        const auto r = std::to_chars(diameter, diameter + sizeof diameter - 1, inch ? tool / 254.0 : tool / 10.0,
                                     std::chars_format::fixed, inch ? 4 : 3);
        *r.ptr = 0;
        WriteText("T");
        WriteInteger(tool);
        WriteText("C");
        WriteText(diameter);
        WriteText("F200S100\r\n");
    }
    WriteCoordinate('X', x);
    WriteCoordinate('Y', y);
    WriteText("\r\n");
}
