#include "core/formats/exchange/SaveGBR.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/geometry/clipper/VorClipper.h"
#include "core/objects/VorObject.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"
#include "foundation/KtStackRoom.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// Hands the outlines of the exported layer to the writer; stops the walk at
// the first coordinate the format cannot hold. The walk has no resolution:
// every shape is its own region, however small its placement or close its
// array's elements, as in the flattened layout.
class TGbrRegions : public TFlattenVisitor {
public:
    explicit TGbrRegions(TSaveGBR& writer) : writer_(writer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        if (object->GetLayer() != writer_.layer || !FlattenedOutline(object, matrix, xy_))
            return true;
        writer_.ShapeWritten();
        return writer_.WritePolygon(xy_.data(), static_cast<int>(xy_.size() / 2)) && !writer_.file_->Failed();
    }

private:
    TSaveGBR& writer_;
    std::vector<double> xy_;
};

TSaveGBR::TSaveGBR(TQ5Layout* layout_, TKtFileDialog* dialog_)
    : dialog(dialog_), layout(layout_), maxShapes(TFlattenWalk::kMaxShapes),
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

void TSaveGBR::Advance(int percent)
{
    if (percent <= percent_)
        return;
    percent_ = percent;
    Progress(percent);
}

void TSaveGBR::ShapeWritten()
{
    ++shapesWritten_;
    // The last percent is the commit's.
    if (shapesExpected_ >= kShapesShown)
        Advance(static_cast<int>(std::min<uint64_t>(99, shapesWritten_ * 100 / shapesExpected_)));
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

void TSaveGBR::WriteContour(const std::vector<std::pair<int64_t, int64_t>>& units)
{
    const char end[] = {endOfBlock, '\r', '\n', 0};
    char text[64];
    WriteText("G36");
    WriteText(end);
    for (size_t i = 0; i < units.size(); ++i) {
        std::snprintf(text, sizeof text, i ? "X%ldY%ldD01" : "G01X%ldY%ldD02", static_cast<long>(units[i].first),
                      static_cast<long>(units[i].second));
        WriteText(text);
        WriteText(end);
    }
    WriteText("G37");
    WriteText(end);
}

namespace {

using Contour = std::vector<std::pair<int64_t, int64_t>>;

void AppendPath(Contour& contour, const vorclip::Path64& path)
{
    for (const vorclip::Point64& p : path)
        contour.emplace_back(p.x, p.y);
    contour.emplace_back(path.front().x, path.front().y);
}

// An outer outline with its holes as one contour: each hole is reached from
// the outline's first point and left the same way, so the bridges cover
// nothing. Islands inside the holes become contours of their own.
void Contours(const vorclip::PolyPath64& outer, std::vector<Contour>& out)
{
    if (outer.polygon.size() < 3)
        return;
    Contour contour;
    AppendPath(contour, outer.polygon);
    const auto start = contour.front();
    for (const vorclip::PolyPath64& hole : outer.children) {
        if (hole.polygon.size() >= 3) {
            AppendPath(contour, hole.polygon);
            contour.push_back(start);
        }
        // Once per level of rings in rings.
        for (const vorclip::PolyPath64& island : hole.children)
            ktstack::WithRoom([&] { Contours(island, out); });
    }
    out.push_back(std::move(contour));
}

} // namespace

bool TSaveGBR::WritePolygon(const double* points, int count)
{
    if (count < 3)
        return true;
    // No wrapping: a region is begun only once every coordinate fits 32 bits.
    Contour units(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // std::round rounds half away from zero.
        const double x = std::round(points[2 * i] / scale), y = std::round(points[2 * i + 1] / scale);
        for (int k = 0; k < 2; ++k) {
            const double v = k ? y : x;
            if (!(v >= INT32_MIN && v <= INT32_MAX)) {
                outOfRange_ = points[2 * i + k];
                refused_ = true;
                return false;
            }
        }
        units[static_cast<size_t>(i)] = {static_cast<int64_t>(x), static_cast<int64_t>(y)};
    }
    // The pairwise test is quadratic: long outlines go through the union
    // whatever they look like.
    constexpr int kPairwiseLimit = 256;
    if (count <= kPairwiseLimit && !SelfIntersectingPolygon(points, static_cast<unsigned>(count))) {
        WriteContour(units);
        return true;
    }
    // A region must not overlap itself: peers fill by crossings, which would
    // open where a closed wire's ends or a glyph's loops overlap. The
    // outline's own union (every covered point, as the view fills it) is
    // written instead.
    vorclip::Paths64 subject(1);
    for (const auto& [x, y] : units)
        subject[0].push_back({x, y});
    vorclip::PolyTree64 tree;
    if (!vorclip::BooleanOp(vorclip::ClipType::Union, vorclip::FillRule::NonZero, subject, {}, tree)) {
        WriteContour(units);
        return true;
    }
    std::vector<Contour> contours;
    for (const vorclip::PolyPath64& outer : tree.children)
        Contours(outer, contours);
    for (const Contour& contour : contours)
        WriteContour(contour);
    return true;
}

bool TSaveGBR::Save(int layer_)
{
    layer = layer_;
    TQ5Symbol* main = layout ? layout->Symbols : nullptr;
    if (!main)
        return false;
    Progress(0);
    const double expected = static_cast<double>(main->Records().Count());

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

    if (std::string why; ExceedsBudget(layout, main->GetObjectList(), 0, maxShapes, false, layer, &why)) {
        ShowQ6Error(why);
        refused_ = true;
        return false;
    }
    WriteHeader();
    TGbrRegions regions(*this);
    TFlattenWalk walk(layout, regions);
    walk.FeedLayer(layer);
    walk.SetBudget(maxShapes, false);
    shapesExpected_ = walk.Count(main->GetObjectList(), nullptr, false, maxShapes);
    // A large file tells the records written before the one it writes, so
    // that the regions written show between them.
    const int64_t ahead = shapesExpected_ >= kShapesShown ? 0 : 1;
    int64_t written = 0;
    for (const TVorObject* o = main->GetObjectList(); o && o->Length(); o = o->NextObject()) {
        if (expected > 0)
            Advance(static_cast<int>((written + ahead) / expected * 100));
        ++written;
        if (!walk.WalkObject(o, nullptr))
            break;
    }
    if (walk.OverBudget() || walk.DepthLimitReached()) {
        ShowQ6Error(walk.Refusal());
        refused_ = true;
        return false;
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
