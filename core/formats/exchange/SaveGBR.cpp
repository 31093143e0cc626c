#include "core/formats/exchange/SaveGBR.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/FlattenWalk.h"
#include "core/objects/VorObject.h"
#include "foundation/KtMisc.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

// Hands the outlines of the exported layer to the writer; stops the walk at
// the first coordinate the format cannot hold.
class TGbrRegions : public TFlattenVisitor {
public:
    explicit TGbrRegions(TSaveGBR& writer) : writer_(writer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        if (object->GetLayer() != writer_.layer || !FlattenedOutline(object, matrix, xy_))
            return true;
        return writer_.WritePolygon(xy_.data(), static_cast<int>(xy_.size() / 2));
    }

private:
    TSaveGBR& writer_;
    std::vector<double> xy_;
};

TSaveGBR::TSaveGBR(TQ5Layout* layout_, TKtFileDialog* dialog_)
    : dialog(dialog_), layout(layout_),
      file_(std::make_unique<TVorSafeFile>(dialog_ ? dialog_->FileName : std::string()))
{
    buffer_.reserve(kBufferSize);
}

TSaveGBR::~TSaveGBR() = default;

double TSaveGBR::Scale(int decimals_, bool inches_)
{
    double nm = 1000000.0;
    for (int i = 0; i < decimals_; ++i)
        nm /= 10.0;
    return inches_ ? nm * 25.4 : nm;
}

void TSaveGBR::Progress(int percent)
{
    if (layout && layout->OnProgress)
        layout->OnProgress(layout, percent);
}

void TSaveGBR::Flush()
{
    if (!buffer_.empty())
        file_->Write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void TSaveGBR::WriteText(const char* text)
{
    buffer_ += text;
    if (buffer_.size() >= kBufferLimit)
        Flush();
}

void TSaveGBR::WriteHeader()
{
    char line[128];
    // The comment keeps its '*' whatever the end-of-block character.
    WriteText("G04 Gerber RS-274X created by Vorant 5*\r\n");
    std::snprintf(line, sizeof line, "%cFSLAX%d%dY%d%d%c%c\r\n", delimiter, integers, decimals, integers, decimals,
                  endOfBlock, delimiter);
    WriteText(line);
    std::snprintf(line, sizeof line, inches ? "%cMOIN%c%c\r\n" : "%cMOMM%c%c\r\n", delimiter, endOfBlock,
                  delimiter);
    WriteText(line);
    std::snprintf(line, sizeof line, "%cINVORANT%c%c\r\n", delimiter, endOfBlock, delimiter);
    WriteText(line);
}

void TSaveGBR::WriteCoordinate(char axis, double nm)
{
    char text[24];
    // std::round rounds half away from zero; WritePolygon made sure it fits.
    std::snprintf(text, sizeof text, "%c%ld", axis, static_cast<long>(std::round(nm / scale)));
    WriteText(text);
}

bool TSaveGBR::WritePolygon(const double* points, int count)
{
    if (count < 3)
        return true;
    // No wrapping: a region is begun only once every coordinate fits 32 bits.
    for (int i = 0; i < 2 * count; ++i) {
        const double units = std::round(points[i] / scale);
        if (!(units >= INT32_MIN && units <= INT32_MAX)) {
            outOfRange_ = points[i];
            refused_ = true;
            return false;
        }
    }
    const char end[] = {endOfBlock, '\r', '\n', 0};
    WriteText("G36");
    WriteText(end);
    WriteText("G01");
    WriteCoordinate('X', points[0]);
    WriteCoordinate('Y', points[1]);
    WriteText("D02");
    WriteText(end);
    for (int i = 1; i < count; ++i) {
        WriteCoordinate('X', points[2 * i]);
        WriteCoordinate('Y', points[2 * i + 1]);
        WriteText("D01");
        WriteText(end);
    }
    WriteText("G37");
    WriteText(end);
    return true;
}

bool TSaveGBR::Save(int layer_)
{
    layer = layer_;
    TQ5Symbol* main = layout ? layout->Symbols : nullptr;
    if (!main)
        return false;
    Progress(0);
    const double expected = static_cast<double>(main->Objects.count);

    // The dialog starts from the same defaults every time; nothing is kept.
    GBR_Settings settings;
    settings.Integers = 3;
    settings.Decimals = 6;
    settings.EndOfBlock = '*';
    settings.ParamDelimiter = '%';
    settings.Inches = true;
    // Cancel writes nothing and is no error; the old file stays.
    if (!DoGerberDlg(&settings))
        return true;
    integers = settings.Integers;
    decimals = settings.Decimals;
    endOfBlock = settings.EndOfBlock;
    delimiter = settings.ParamDelimiter;
    inches = settings.Inches;
    scale = Scale(decimals, inches);

    WriteHeader();
    TGbrRegions regions(*this);
    TFlattenWalk walk(layout, regions);
    int64_t written = 0;
    for (const TVorObject* o = main->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        ++written;
        if (expected > 0)
            Progress(static_cast<int>(written / expected * 100));
        if (!walk.WalkObject(o, nullptr))
            break;
    }
    if (refused_) {
        std::string microns;
        PrintMicrons(outOfRange_, &microns);
        char text[256];
        std::snprintf(text, sizeof text, "Coordinate %s um cannot be written in the chosen format.", microns.c_str());
        ShowQ6Error(text, 0);
        return false;
    }
    const char end[] = {'M', '0', '2', endOfBlock, '\r', '\n', 0};
    WriteText(end);
    Flush();
    const bool committed = file_->Commit();
    Progress(100);
    return committed;
}
