/*
 * Writes one layer, or the visible picture of all layers, of a layout as PostScript or EPS. Save
 * fixes the extent, the scale and the page offset, then writes header, transform, symbol
 * procedures and the main symbol's objects, in that order. A shared flatten walk hands shapes,
 * symbols and arrays to TPsShapes, which turns them into filled outlines, procedure calls or
 * loops. With hierarchy kept, PlanCalls first decides which symbols become procedures, and both
 * the size estimate and the output follow that plan. Text gathers in a buffer, and Save commits
 * the file at its end.
 */
#include "core/formats/exchange/SavePS.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/stream/FormatHost.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpParameter.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtDateTime.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"
#include "foundation/KtStackRoom.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// The file object is created here and committed at the end of Save, so one writer serves one
// output file.
TSavePS::TSavePS(TQ5Layout* layout_, const std::string& fileName_, TFormatHost* host)
    : fileName(fileName_), layout(layout_), file(std::make_unique<TVorSafeFile>(fileName_)), host_(host)
{
    buffer.reserve(kBufferSize);
}

TSavePS::~TSavePS() = default;

void TSavePS::Progress(int percent)
{
    if (layout && layout->OnProgress)
        layout->OnProgress(layout, percent);
}

// Hands the gathered text to the file and empties the buffer. Save must call it before Commit, or
// the tail still held in memory would be missing from the file.
void TSavePS::Flush()
{
    if (!buffer.empty())
        file->Write(buffer.data(), buffer.size());
    buffer.clear();
}

void TSavePS::WriteText(const char* text)
{
    buffer += text;
    // Checked after appending, so the buffer may pass the limit by the length of one text before
    // it is emptied.
    if (buffer.size() >= kBufferLimit)
        Flush();
}

void TSavePS::WriteText(const char16_t* text)
{
    WriteText(QString::fromUtf16(text).toUtf8().constData());
}

void TSavePS::WriteInteger(int value)
{
    // An int needs at most 11 characters with its sign, so the 15 offered leave room for the
    // terminator that to_chars does not write.
    char b[16];
    const auto r = std::to_chars(b, b + sizeof b - 1, value);
    *r.ptr = 0;
    WriteText(b);
}

void TSavePS::WriteFixed(double value, int decimals)
{
    // The largest double has 309 digits before the point; with sign, point and the 12 decimals
    // used here it still fits. to_chars writes a point as decimal separator whatever the locale,
    // as PostScript requires.
    char b[400];
    // Adding 0 turns -0 into 0.
    const auto r = std::to_chars(b, b + sizeof b - 1, value + 0.0, std::chars_format::fixed, decimals);
    *r.ptr = 0;
    WriteText(r.ec == std::errc() ? b : "0");
}

void TSavePS::WriteDouble(double value)
{
    WriteFixed(value, 6);
}

void TSavePS::PsNewPath()
{
    WriteText("newpath\r\n");
}

// Takes nanometres and writes them in the current file unit. WriteTransform changes s, tx and ty,
// so the same call yields other numbers before and after it.
void TSavePS::PsMoveTo(double x, double y)
{
    WriteDouble(x * s + tx);
    WriteText(" ");
    WriteDouble(y * s + ty);
    WriteText(" moveto\r\n");
}

void TSavePS::PsLineTo(double x, double y)
{
    WriteDouble(x * s + tx);
    WriteText(" ");
    WriteDouble(y * s + ty);
    WriteText(" lineto\r\n");
}

void TSavePS::PsFillPath()
{
    WriteText("closepath\r\nfill\r\n");
}

void TSavePS::PsDrawPath()
{
    WriteText("stroke\r\n");
}

// Returns false when there is no main symbol, when the export is refused or when the file could
// not be written. A cancelled dialog returns true. A negative layer means the picture of all
// layers, which asks for no settings and expands the hierarchy.
bool TSavePS::Save(int layer_, bool encapsulated_)
{
    allLayers = layer_ < 0;
    layer = layer_;
    encapsulated = encapsulated_;
    colorLayer = -1;
    TQ5Symbol* main = layout ? layout->Symbols : nullptr;
    if (!main)
        return false;
    if (!allLayers) {
        PostscriptSettings settings;
        settings.Scale = 1.0;
        settings.UseMaskDimensions = true;
        settings.Invert = false;
        settings.KeepHierarchy = true;
        settings.Encapsulated = encapsulated;
        // Cancel writes nothing and is no error; the caller asks Cancelled.
        if (!DoPostscriptDlg(&settings)) {
            cancelled_ = true;
            return true;
        }
        scalingFactor = settings.Scale;
        useMaskDimensions = settings.UseMaskDimensions;
        invertOutput = settings.Invert;
        keepHierarchy = settings.KeepHierarchy;
    } else {
        scalingFactor = 1.0;
        useMaskDimensions = true;
        invertOutput = false;
        keepHierarchy = false;
    }
    Progress(0);
    // The total for the progress display: with procedures the records of all symbols count,
    // otherwise just those of the main symbol, since expanded contents are not counted one by one.
    // It is capped to fit the 32-bit counter.
    if (keepHierarchy) {
        uint64_t total = 0;
        for (const TQ5Symbol* sym = layout->Symbols; sym; sym = sym->Next)
            total += sym->Records().Count();
        objectsExpected = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
    } else {
        objectsExpected = static_cast<int32_t>(std::min<uint64_t>(main->Records().Count(), INT32_MAX));
    }
    s *= scalingFactor;

    const TQ5LayoutViewer* view = layout->Viewer();
    double maskWidth = 0, maskHeight = 0;
    // A mask size from the view is centred on the origin: a width of 100000 nm gives -50000 to
    // 50000. A zero width or height falls through to the bounds of the main symbol.
    if (useMaskDimensions && view && view->BackgroundMaskSize(maskWidth, maskHeight) && maskWidth != 0 &&
        maskHeight != 0) {
        xmin = -maskWidth / 2;
        ymin = -maskHeight / 2;
        xmax = maskWidth / 2;
        ymax = maskHeight / 2;
    } else if (!main->IsEmpty()) {
        const std::array<double, 4> bounds = main->Bounds();
        xmin = bounds[0];
        ymin = bounds[1];
        xmax = bounds[2];
        ymax = bounds[3];
    } else {
        // An empty symbol has no bounds: an empty picture at the origin.
        xmin = ymin = xmax = ymax = 0;
    }
    double vxmin = 0, vymin = 0, vxmax = 0, vymax = 0;
    if (view)
        view->GetWorldWindow(vxmin, vymin, vxmax, vymax);
    // The picture of all layers takes the visible window instead of the mask or the bounds chosen
    // above. WritePolygon later clips to this extent.
    if (allLayers && view && vxmax > vxmin) {
        xmin = vxmin;
        ymin = vymin;
        xmax = vxmax;
        ymax = vymax;
        // The visible width becomes 100 mm on paper.
        scalingFactor = 100000000.0 / (xmax - xmin);
        s = scalingFactor * kPointsPerNm;
    }
    // An EPS picture starts at the point 0, 0, so its lower left corner is moved there.
    if (encapsulated) {
        tx = -xmin * s;
        ty = -ymin * s;
    } else {
        // In points: a picture narrower than 576 is centred on 288, a wider one starts 18 from the
        // edge. With xmin at 0 and a width of 200 points, tx is 188 and the picture spans 188 to
        // 388. The height is treated alike with 864 and 432.
        tx = (xmax - xmin) * s < 576 ? 288 - (xmin + xmax) / 2 * s : 18 - xmin * s;
        ty = (ymax - ymin) * s < 864 ? 432 - (ymin + ymax) / 2 * s : 18 - ymin * s;
    }
    // The smallest side a mark is drawn with, in nanometres. It needs the final s in points, so it
    // must be set before WriteTransform gives s another unit.
    markResolution_ = std::max(kResolution / s, std::max(xmax - xmin, ymax - ymin) / kMaxDetail);
    walkExtent_[0] = xmin;
    walkExtent_[1] = ymin;
    walkExtent_[2] = xmax;
    walkExtent_[3] = ymax;
    // Procedures draw their shapes as often as the walk would expand them:
    // a file the interpreter would never finish, or that would hold more
    // than an exact output, is not written.
    bool slow = false;
    if (keepHierarchy) {
        // The first call of Walk creates it with the settings and extent stored above, so these
        // must be final here.
        TFlattenWalk& walk = Walk();
        const uint64_t shapes = walk.Count(main->GetObjectList(), nullptr, false, kMaxDrawn);
        // Capped at one above the limit, which is enough to tell that the limit is passed. Symbol
        // placements count beside the shapes because the interpreter spends time on a call even
        // where it draws little.
        const uint64_t drawn = std::min(shapes + walk.CountedPlacements(), kMaxDrawn + 1);
        std::string why;
        if (walk.DepthLimitReached()) {
            why = TooDeepToWrite();
        } else if (drawn > kMaxDrawn) {
            why = "The layer expands to more than " + std::to_string(kMaxDrawn) +
                  " shapes and symbol placements, more than a printer draws in reasonable time. Nothing was "
                  "written.";
        } else {
            // Written relies on the plan, because a called symbol counts as one call where it is
            // placed while one written out counts with its contents. PlanCalls must therefore run
            // first, and the definitions and calls written later use the same plan.
            PlanCalls();
            if (Written(kMaxWritten) > kMaxWritten)
                why = TooManyToWrite(kMaxWritten, "layer", "shapes and symbol calls");
        }
        if (!why.empty()) {
            ShowQ6Error(why);
            refused_ = true;
            return false;
        }
        slow = shapes > kSlowShapes;
    }
    // The header must come before the transform: its bounding box is computed from s, tx and ty in
    // points, and WriteTransform replaces all three.
    WriteHeader();
    WriteTransform();
    if (keepHierarchy) {
        // Variants of a symbol get procedure names of their own from altIndex. Counting starts at
        // the free symbol index, to keep these names apart from those of the symbols, and must be
        // done before definitions and calls are written.
        nextFreeIndex = layout->GetFreeSymbolIndex();
        int32_t counter = nextFreeIndex;
        for (TQ5Symbol* sym = layout->Symbols; sym; sym = sym->Next)
            sym->EnumerateAltData(counter);
        WriteSymbols();
    }
    // The contents of the main symbol are written at page level, after the procedures they call.
    // An object of zero length ends the list.
    for (const TVorObject* o = main->GetObjectList(); o && o->Length() && !file->Failed(); o = o->NextObject()) {
        ++objectsWritten;
        if (objectsExpected > 0)
            Progress(static_cast<int>(static_cast<double>(objectsWritten) / objectsExpected * 100));
        WriteObject(o);
    }
    // This returns before Commit, so a picture cut short by the depth limit is not put in place as
    // a finished file.
    if (walk_ && walk_->DepthLimitReached()) {
        ShowQ6Error(walk_->Refusal());
        refused_ = true;
        return false;
    }
    // showpage prints the page. An EPS picture is placed inside another document, which ejects its
    // page itself.
    WriteText(encapsulated ? "%%EOF\r\n" : "showpage\r\n");
    Flush();
    const bool written = file->Commit();
    if (written && slow && host_)
        host_->Warning("The layer expands to more than " + std::to_string(kSlowShapes) +
                       " shapes; a printer may take some minutes to draw the file.");
    if (written && Coarse() && host_)
        host_->Warning("The " + std::string(allLayers ? "picture" : "layer") + " expands to more than " +
                       std::to_string(maxShapes) +
                       " shapes; past them every symbol and array is drawn as one filled area.");
    Progress(100);
    return written;
}

// Writes the comments a reader expects before any drawing. For EPS these include the bounding box;
// for the plain picture of all layers the prolog and the transparency setting follow.
void TSavePS::WriteHeader()
{
    if (encapsulated) {
        WriteText("%!PS-Adobe-3.0 EPSF-3.0\r\n");
        WriteText("%%BoundingBox: ");
        // With the offsets chosen for EPS this is 0, 0 to the picture's width and height in
        // points. The BoundingBox comment takes whole numbers, hence the rounding below.
        const double box[4] = {xmin * s + tx, ymin * s + ty, xmax * s + tx, ymax * s + ty};
        for (int i = 0; i < 4; ++i) {
            if (i)
                WriteText(" ");
            WriteInteger(static_cast<int>(std::llround(box[i])));
        }
        WriteText("\r\n");
        WriteText("%%LanguageLevel: 1\r\n");
        WriteText("%%Creator: Vorant5\r\n");
        const std::tm stamp = FileStampTime();
        const QDateTime now(QDate(stamp.tm_year + 1900, stamp.tm_mon + 1, stamp.tm_mday),
                            QTime(stamp.tm_hour, stamp.tm_min, stamp.tm_sec));
        const QLocale locale = QLocale::system();
        const QString date = locale.toString(now.date(), QLocale::ShortFormat);
        const QString time = locale.toString(now.time(), QLocale::ShortFormat);
        if (!date.isEmpty() && !time.isEmpty())
            WriteText(("%%CreationDate: " + date + " " + time + "\r\n").toUtf8().constData());
        WriteText("%%EndComments\r\n");
        return;
    }
    WriteText("%!\r\n");
    WriteText("% Postscript created by Vorant 5\r\n");
    if (!allLayers)
        return;
    // Where the interpreter does not know pdfmark, the prolog defines it as cleartomark. The
    // transparency line, which opens with a mark, then just clears its operands instead of raising
    // an error.
    static const char* const kProlog[] = {"%%BeginProlog",
                                          "/pdfmark where",
                                          "{ pop }",
                                          "{",
                                          "/globaldict where",
                                          "{ pop globaldict }",
                                          "{ userdict }",
                                          "ifelse",
                                          "/pdfmark /cleartomark load put",
                                          "}",
                                          "ifelse",
                                          "%%EndProlog",
                                          "/DeviceRGB setcolorspace",
                                          "0.1 setlinewidth",
                                          ("[ /ca 0.7 /CA 0.8 /BM /Normal /SetTransparency pdfmark % ca = fill CA = "
                                           "outlines")};
    for (const char* line : kProlog) {
        WriteText(line);
        WriteText("\r\n");
    }
}

// Moves the scaling into the file, so that coordinates are written in millimetres instead of
// points. Everything drawn afterwards depends on the s, tx and ty left here. At a scale of 1 a
// coordinate of 1500000 nm is written as 1.500000, and six decimals resolve one nanometre.
void TSavePS::WriteTransform()
{
    if (encapsulated) {
        // Millimetres to points.
        WriteText("7.2 2.54 div\r\n7.2 2.54 div\r\nscale\r\n");
        // The scale written above covers only the step from millimetres to points (7.2 / 2.54 is
        // about 2.8346), so the chosen scaling factor stays in the coordinates.
        s = scalingFactor * 0.000001;
        WriteFixed(-xmin * s, 6);
        WriteText(" ");
        WriteFixed(-ymin * s, 6);
        WriteText(" translate\r\n");
        tx = ty = 0;
    } else {
        WriteFixed(tx, 12);
        WriteText(" ");
        WriteFixed(ty, 12);
        WriteText(" translate\n");
        // The offset is now in the file's own matrix. Left in tx and ty it would be added again to
        // every point, and inside procedures once more at each level of calls.
        tx = ty = 0;
        // s is still points per nanometre here and already includes the scaling factor, so times
        // 1000000 it gives points per millimetre. It may change only after both factors are
        // written.
        WriteFixed(s * 1000000.0, 12);
        WriteText(" ");
        WriteFixed(s * 1000000.0, 12);
        WriteText(" scale\n");
        s = 0.000001;
    }
    if (!allLayers)
        WriteText("0 setgray\r\n");
    WriteText("0 setlinewidth\r\n");
    // An inverted layer is the whole extent filled in black with the shapes painted over it in
    // white.
    if (invertOutput) {
        PsNewPath();
        PsMoveTo(xmin, ymin);
        PsLineTo(xmax, ymin);
        PsLineTo(xmax, ymax);
        PsLineTo(xmin, ymax);
        PsFillPath();
        if (!allLayers)
            WriteText("1 setgray\r\n");
    }
}

// Defines a procedure for each symbol the plan calls. The list starts after the main symbol, which
// is written at page level. The order of definitions does not matter, since PostScript looks up a
// name inside a procedure when it runs; all that counts is that they precede the page contents.
void TSavePS::WriteSymbols()
{
    if (!layout->Symbols)
        return;
    for (TQ5Symbol* sym = layout->Symbols->Next; sym; sym = sym->Next)
        if (Called(sym))
            WriteSymbolDef(sym);
}

// Writes the symbol's set 0 under its own index and each further variant under its altIndex, the
// numbers that WriteSymbolCall and WriteArrayLoop use.
void TSavePS::WriteSymbolDef(TQ5Symbol* symbol)
{
    auto define = [&](int32_t index) {
        BeginProcedure(index);
        for (const TVorObject* o = symbol->GetObjectList(); o && o->Length() && !file->Failed(); o = o->NextObject()) {
            ++objectsWritten;
            if (objectsExpected > 0)
                Progress(static_cast<int>(static_cast<double>(objectsWritten) / objectsExpected * 100));
            WriteObject(o);
        }
        EndProcedure();
    };
    define(symbol->Index);
    if (symbol->CExtra().NumAltData < 2 || !symbol->CExtra().AltBounds)
        return;
    for (uint32_t k = 1; k < symbol->CExtra().NumAltData; ++k) {
        if (!symbol->CExtra().AltBounds[k])
            continue;
        // GetObjectList returns the selected set, so the variant must be selected before define
        // walks it.
        symbol->SelectAltData(static_cast<int32_t>(k));
        define(symbol->CExtra().AltBounds[k]->altIndex);
    }
    // Set 0 is selected again, because the size estimate and the rest of the export read the
    // symbol through its selected set.
    symbol->SelectAltData(0);
}

void TSavePS::BeginProcedure(int32_t index)
{
    WriteText("/sym");
    WriteInteger(index);
    WriteText(" {\r\n");
    inProcedure_ = true;
    procedure_ = index;
    partTokens_ = 0;
    part_ = 0;
    nextPart_ = 0;
    lists_.clear();
}

// Announces tokens about to be written and starts a new part where they would overflow the current
// procedure. Callers must ask before writing a group that has to stay together, such as a loop
// with its braces. Outside a procedure it does nothing. The test for tokens already present avoids
// an empty part when one group alone exceeds the limit.
void TSavePS::Room(int tokens)
{
    if (!inProcedure_)
        return;
    if (partTokens_ > 0 && partTokens_ + tokens > kMaxProcedureTokens) {
        WriteText("} def\r\n");
        // The first part was begun under the symbol's own name, which in
        // the end calls the parts.
        if (nextPart_ == 0) {
            WriteText("/");
            WritePartName(0);
            WriteText(" /sym");
            WriteInteger(procedure_);
            WriteText(" load def\r\n");
            nextPart_ = 1;
        }
        // The finished part is closed and the next one not yet open, so a list that fills up here
        // can be defined between them. That list may take a number, which is why part_ draws its
        // own only afterwards.
        AddPart(0, part_);
        part_ = nextPart_++;
        WriteText("/");
        WritePartName(part_);
        WriteText(" {\r\n");
        partTokens_ = 0;
    }
    partTokens_ += tokens;
}

// Closes the last part and, if the contents were split, redefines the symbol's name as a procedure
// that calls the parts in order. With parts 0, 1 and 2 of symbol 12 that is sym12.0, sym12.1 and
// sym12.2. Order matters because an outline may begin in one part and end in the next.
void TSavePS::EndProcedure()
{
    WriteText("} def\r\n");
    inProcedure_ = false;
    if (nextPart_ == 0)
        return;
    AddPart(0, part_);
    // The lower lists become parts of the upper ones until one is left.
    for (size_t level = 0; level + 1 < lists_.size(); ++level)
        if (!lists_[level].empty()) {
            const std::vector<int32_t> parts = std::move(lists_[level]);
            lists_[level].clear();
            AddPart(level + 1, DefineList(parts));
        }
    WriteText("/sym");
    WriteInteger(procedure_);
    WriteText(" {\r\n");
    for (const int32_t part : lists_.back()) {
        WritePartName(part);
        WriteText("\r\n");
    }
    WriteText("} def\r\n");
}

// The point keeps part names apart from symbol names, which have digits only after sym: part 3 of
// symbol 12 is sym12.3.
void TSavePS::WritePartName(int32_t part)
{
    WriteText("sym");
    WriteInteger(procedure_);
    WriteText(".");
    WriteInteger(part);
}

// Collects finished parts in lists no longer than a procedure may be. A full list becomes a
// procedure itself and moves one level up, like a carry in counting, so the number of parts is not
// bound by the length of one procedure.
void TSavePS::AddPart(size_t level, int32_t part)
{
    if (lists_.size() <= level)
        lists_.resize(level + 1);
    lists_[level].push_back(part);
    if (lists_[level].size() < static_cast<size_t>(kMaxProcedureTokens))
        return;
    const std::vector<int32_t> full = std::move(lists_[level]);
    lists_[level].clear();
    AddPart(level + 1, DefineList(full));
}

// Lists and parts draw their numbers from the same counter, so their names cannot clash. It must
// be called while no procedure is open, since it writes a complete definition.
int32_t TSavePS::DefineList(const std::vector<int32_t>& parts)
{
    const int32_t part = nextPart_++;
    WriteText("/");
    WritePartName(part);
    WriteText(" {\r\n");
    for (const int32_t p : parts) {
        WritePartName(p);
        WriteText("\r\n");
    }
    WriteText("} def\r\n");
    return part;
}

// The shared walk; under keep hierarchy an instance or array element is a
// call of its symbol's procedure instead of its expanded contents. A file
// that failed stops it.
class TPsShapes : public TFlattenVisitor {
public:
    explicit TPsShapes(TSavePS& writer) : writer_(writer) {}
    bool Shape(const TVorObject* object, const TVorMatrix* matrix) override
    {
        writer_.WriteShape(object, matrix);
        return !writer_.file->Failed();
    }
    bool EnterSymbol(TQ5Symbol* symbol, const TVorMatrix* matrix, const TDpParameter* parameters) override
    {
        if (!writer_.Called(symbol))
            return true;
        writer_.WriteSymbolCall(symbol, matrix, parameters);
        return false;
    }
    bool EnterArray(const TVorObject* array, const TVorMatrix* matrix) override
    {
        // An array that gets no loop is left to the walk, whose elements then arrive at
        // EnterSymbol one at a time.
        return !writer_.keepHierarchy || !writer_.WriteArrayLoop(array, matrix);
    }
    bool Mark(const TQ5Symbol* symbol, const double* xy, int n) override
    {
        writer_.WriteMark(symbol, xy, n);
        return !writer_.file->Failed();
    }

private:
    TSavePS& writer_;
};

void TSavePS::WriteObject(const TVorObject* object)
{
    WriteObject(object, nullptr);
}

void TSavePS::WriteObject(const TVorObject* object, const TVorMatrix* matrix)
{
    Walk().WalkObject(object, matrix);
}

bool TSavePS::Called(const TQ5Symbol* symbol) const
{
    if (!keepHierarchy)
        return false;
    const auto found = heights_.find(symbol);
    return found != heights_.end() && found->second.called;
}

namespace {

// The symbol an instance or array places, with the variant it selects:
// null where the walk hands nothing on for it.
std::pair<TQ5Symbol*, const TVorObject*> Placed(TQ5Layout* layout, TFlattenWalk& walk, const TVorObject* o)
{
    int index = -1;
    const TDpParameter* parameters = nullptr;
    if (o->Kind() == okSymbol) {
        const auto* instance = static_cast<const TDpSymbol*>(o);
        index = instance->GetIndex();
        parameters = instance->GetParameters();
    } else if (o->Kind() == okArray) {
        const auto* array = static_cast<const TDpArray*>(o);
        if (array->Magnification() == 0 || array->Columns() < 1 || array->Rows() < 1)
            return {};
        index = array->GetIndex();
        // The parameters of an array are the record that follows it in the list.
        parameters = array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
    } else {
        return {};
    }
    TQ5Symbol* symbol = layout->FindSymbol(index);
    const TVorObject* first = symbol ? symbol->GetFirstObject(parameters) : nullptr;
    if (!first || !walk.HandsAnything(first))
        return {};
    return {symbol, first};
}

// Adds without passing the cap and without overflow: with a cap of 101, 60 and 50 give 101, while
// 60 and 20 give 80.
uint64_t AddUpTo(uint64_t sum, uint64_t more, uint64_t cap)
{
    return more >= cap - std::min(sum, cap) ? cap : sum + more;
}

} // namespace

// Decides which symbols become procedures. CallHeight reads the placement counts in its second
// round, so these come first, and the estimates in written_ are dropped because they depend on the
// plan.
void TSavePS::PlanCalls()
{
    placements_.clear();
    CountPlacements(layout->Symbols);
    // Every symbol its procedure where the calls nest shallowly enough;
    // else a symbol placed once only is written out where it is placed (no
    // larger for it), and of the others those with too many levels of
    // calls below them.
    singlesInline_ = false;
    heights_.clear();
    CallHeight(layout->Symbols);
    // The main symbol is no procedure.
    heights_.erase(layout->Symbols);
    if (std::any_of(heights_.begin(), heights_.end(), [](const auto& plan) { return !plan.second.called; })) {
        singlesInline_ = true;
        heights_.clear();
        CallHeight(layout->Symbols);
        heights_.erase(layout->Symbols);
    }
    written_.clear();
}

// Visits the placements in all data sets of the symbol, not just the selected one, because each
// variant may become a procedure with calls of its own.
template <typename F>
void TSavePS::ForEachPlacement(const TQ5Symbol* symbol, F&& visit)
{
    ForEachDataSet(symbol, [&](const TVorObject* first) {
        for (const TVorObject* o = first; o && o->Length(); o = o->NextObject()) {
            ++planSteps_;
            if (const TQ5Symbol* below = Placed(layout, Walk(), o).first)
                visit(o, below);
        }
    });
}

// Counts how often each symbol is placed by the records below this one. Contents are entered at a
// symbol's first sighting only, so a symbol used a thousand times is still read once and a loop of
// placements ends.
void TSavePS::CountPlacements(const TQ5Symbol* symbol)
{
    ktstack::WithRoom([&] {
        ForEachPlacement(symbol, [&](const TVorObject* o, const TQ5Symbol* below) {
            // An array places many times.
            const bool seen = placements_.count(below) != 0;
            placements_[below] += o->Kind() == okArray ? 2 : 1;
            if (!seen)
                CountPlacements(below);
        });
    });
}

// Returns how many levels of calls run below the symbol and notes whether it gets a procedure. A
// symbol without placements has height 0; one that calls it has 1. A symbol reaching kMaxCallDepth
// is written out where it is placed and passes its height up unchanged.
int TSavePS::CallHeight(const TQ5Symbol* symbol)
{
    if (const auto known = heights_.find(symbol); known != heights_.end())
        return known->second.height;
    // A loop of placements (which the count refused before) is never called.
    heights_[symbol] = {kMaxCallDepth, false};
    int height = 0;
    ktstack::WithRoom([&] {
        ForEachPlacement(symbol, [&](const TVorObject*, const TQ5Symbol* below) {
            // A call holds a level while the symbol's own calls run;
            // written out, the symbol adds none.
            const int levels = CallHeight(below);
            height = std::max(height, Called(below) ? levels + 1 : levels);
        });
    });
    const bool called = height < kMaxCallDepth && !(singlesInline_ && placements_[symbol] == 1);
    heights_[symbol] = {height, called};
    return height;
}

// Estimates the shapes and calls the file will hold, at most one above the limit. It counts the
// main symbol once and each called symbol once per data set, however often they are called.
uint64_t TSavePS::Written(uint64_t limit)
{
    const uint64_t cap = limit + 1;
    uint64_t sum = WrittenBy(layout->Symbols->GetObjectList(), cap);
    for (TQ5Symbol* sym = layout->Symbols->Next; sym && sum < cap; sym = sym->Next) {
        if (!Called(sym))
            continue;
        // The shown set under the symbol's index and every further set, as
        // WriteSymbolDef defines them.
        sum = AddUpTo(sum, WrittenBy(sym->GetObjectList(), cap), cap);
        const TQ5SymbolExtra& extra = sym->CExtra();
        for (uint32_t k = 1; extra.AltBounds && k < extra.NumAltData; ++k)
            if (extra.AltBounds[k] && extra.AltData[k].data && extra.AltData[k].count)
                sum = AddUpTo(sum, WrittenBy(reinterpret_cast<const TVorObject*>(extra.AltData[k].data), cap), cap);
    }
    return sum;
}

// Counts what writing one data set puts into the file. Results are kept by the set's first object
// and are capped, so the calls between two clearings of written_ must share one cap.
uint64_t TSavePS::WrittenBy(const TVorObject* first, uint64_t cap)
{
    if (!first)
        return 0;
    if (const auto known = written_.find(first); known != written_.end())
        return known->second;
    // A set that contains itself meets this entry and counts as the cap instead of recursing
    // without end.
    written_[first] = cap;
    uint64_t sum = 0;
    ktstack::WithRoom([&] {
        for (const TVorObject* o = first; o && o->Length() && sum < cap; o = o->NextObject()) {
            ++planSteps_;
            const auto [below, set] = Placed(layout, Walk(), o);
            if (!below) {
                sum = AddUpTo(sum, o->Kind() != okSymbol && o->Kind() != okArray && Walk().IsShape(o), cap);
                continue;
            }
            // A call, or the set written out where it is placed.
            const uint64_t one = Called(below) ? 1 : WrittenBy(set, cap);
            uint64_t times = 1;
            if (o->Kind() == okArray) {
                const auto* array = static_cast<const TDpArray*>(o);
                // Written out, a symbol of 3 shapes in an array of 10 by 20 counts 600. If it is
                // called, the array counts one from kLoopFrom elements on, and below that one call
                // per element. Placed has already ruled out counts below 1.
                times = static_cast<uint64_t>(array->Columns()) * static_cast<uint64_t>(array->Rows());
                // A loop of calls.
                if (Called(below) && times >= static_cast<uint64_t>(kLoopFrom))
                    times = 1;
            }
            // The division tests for overflow before multiplying: with a cap of 1001 and 3 shapes,
            // 400 elements exceed 333 and give the cap.
            sum = AddUpTo(sum, one != 0 && times > cap / one ? cap : one * times, cap);
        }
    });
    written_[first] = sum;
    return sum;
}

// Creates the walk on first use and keeps it, so layer, hierarchy and extent are taken over at
// that moment and later changes to them have no effect.
TFlattenWalk& TSavePS::Walk()
{
    if (!walk_) {
        shapes_ = std::make_unique<TPsShapes>(*this);
        walk_ = std::make_unique<TFlattenWalk>(layout, *shapes_);
        // Only the exported layer is written; only its shapes count, and
        // what holds none of them is neither expanded nor called.
        if (!allLayers)
            walk_->FeedLayer(layer);
        if (!keepHierarchy) {
            // Every object its own path, at any scaling; the view's picture
            // shows only its visible area.
            walk_->LimitTo(0, allLayers ? walkExtent_ : nullptr);
            walk_->SetBudget(maxShapes, true);
        }
    }
    return *walk_;
}

// Draws the outline that stands for a whole symbol or array in place of its contents. For a single
// layer it is dropped if the symbol has nothing on that layer; in the picture it takes the colour
// of the symbol's first layer.
void TSavePS::WriteMark(const TQ5Symbol* symbol, const double* points, int n)
{
    if (allLayers) {
        const int first = walk_->FirstLayer(symbol);
        if (first < 0)
            return;
        SetLayerColor(first);
    } else if (!walk_->HasLayer(symbol, layer)) {
        return;
    }
    if (walk_->Coarse())
        ++coarseMarks_;
    double box[4];
    GetMinMax(points, n, box[0], box[1], box[2], box[3]);
    const double r = markResolution_;
    // One side of sufficient length is enough to keep the outline. With a resolution of 100, a box
    // of 20 by 30 becomes a square of 100 about the same centre.
    if (box[2] - box[0] >= r || box[3] - box[1] >= r) {
        WritePolygon(points, n);
        return;
    }
    // At least the finest detail the page shows.
    const double x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
    const double square[8] = {x - r / 2, y - r / 2, x + r / 2, y - r / 2, x + r / 2, y + r / 2, x - r / 2, y + r / 2};
    WritePolygon(square, 4);
}

void TSavePS::WriteShape(const TVorObject* o, const TVorMatrix* matrix)
{
    const int id = o->GetLayer();
    if (allLayers)
        SetLayerColor(id);
    else if (id != layer)
        return;
    if (FlattenedOutline(o, matrix, outline_))
        WritePolygon(outline_.data(), static_cast<int>(outline_.size() / 2));
}

// Places a procedure under a transform of its own; gsave and grestore keep that from the objects
// that follow. The matrix must not be null, since it is decomposed at once.
void TSavePS::WriteSymbolCall(TQ5Symbol* symbol, const TVorMatrix* matrix, const TDpParameter* parameters)
{
    // The longest call has 11 tokens: gsave, three for translate, two for rotate, three for scale,
    // the name and grestore.
    Room(11);
    WriteText("gsave\r\n");
    WriteCallTransform(matrix);
    WriteText("sym");
    WriteInteger(parameters ? symbol->GetAltIndex(parameters) : symbol->Index);
    WriteText("\r\ngrestore\r\n");
}

// PostScript applies the operator written last to a point first, so the contents are scaled, then
// turned, then moved. Only the shift is multiplied by s, since the procedure's coordinates already
// are and the factors have no unit.
void TSavePS::WriteCallTransform(const TVorMatrix* matrix)
{
    double sx, sy, angle, dx, dy;
    matrix->Decompose(sx, sy, angle, dx, dy);
    WriteDouble(dx * s);
    WriteText(" ");
    WriteDouble(dy * s);
    WriteText(" translate ");
    // The sine of pi in floating point is not exactly 0, so a half turn still writes its rotate;
    // an angle of 0 writes none.
    if (std::sin(angle) != 0) {
        WriteDouble(angle * 180 / std::numbers::pi);
        WriteText(" rotate ");
    }
    // Factors within 0.00001 of 1 count as 1, which removes the rounding of the decomposition.
    // What remains is a mirror, or nothing to write.
    if (std::fabs(std::fabs(sx) - 1) > 0.00001 || std::fabs(std::fabs(sy) - 1) > 0.00001) {
        WriteDouble(sx);
        WriteText(" ");
        WriteDouble(sy);
        WriteText(" scale ");
    } else if (sx < 0 && sy < 0) {
        WriteText("-1.0 -1.0 scale ");
    } else if (sx < 0) {
        WriteText("-1.0 1.0 scale ");
    } else if (sy < 0) {
        WriteText("1.0 -1.0 scale ");
    }
}

// Writes an array of calls as two nested PostScript loops, whose length does not depend on the
// number of elements. Returns false, with nothing written, where the array is too small, empty or
// its symbol has no procedure.
bool TSavePS::WriteArrayLoop(const TVorObject* o, const TVorMatrix* matrix)
{
    const auto* array = static_cast<const TDpArray*>(o);
    double v[8];
    array->GetData(v);
    const int columns = array->Columns(), rows = array->Rows();
    TQ5Symbol* symbol = layout->FindSymbol(array->GetIndex());
    if (v[6] == 0 || columns < 1 || rows < 1 || !symbol || static_cast<int64_t>(columns) * rows < kLoopFrom ||
        !Called(symbol))
        return false;
    const TDpParameter* parameters =
        array->NumParams() ? static_cast<const TDpParameter*>(array->NextObject()) : nullptr;
    // The origin, the steps along columns and rows and the elements' turn
    // where the array is placed.
    double origin[2] = {v[0], v[1]};
    // The stored corners lie one full step beyond the last element: 10 columns ending 50000 nm
    // from the origin are 5000 nm apart, and the loop runs from 0 to 9.
    double steps[4] = {(v[2] - v[0]) / columns, (v[3] - v[1]) / columns, (v[4] - v[0]) / rows,
                       (v[5] - v[1]) / rows};
    TVorMatrix turn = ArrayElementBase(v[6], v[7]);
    if (matrix) {
        // Steps and turn are directions, so they take the matrix without its shift. The shift
        // enters once, through the origin; otherwise it would be added again with each column and
        // row.
        const TVorMatrix linear(matrix->m11, matrix->m12, matrix->m21, matrix->m22, 0, 0);
        matrix->Transform(origin, 1);
        linear.Transform(steps, 2);
        turn = TVorMatrix(&turn, &linear);
    }
    // Covers the complete loop including its braces, which must stay within one part.
    Room(50);
    // Column and row on the stack; the element's origin from them.
    WriteText("0 1 ");
    WriteInteger(columns - 1);
    WriteText(" {\r\n0 1 ");
    WriteInteger(rows - 1);
    WriteText(" {\r\ngsave\r\n1 index ");
    WriteDouble(steps[0] * s);
    WriteText(" mul 1 index ");
    WriteDouble(steps[2] * s);
    WriteText(" mul add ");
    WriteDouble(origin[0] * s);
    // The finished x now lies on top of the stack, so the column is reached with 2 index instead
    // of 1. The row needs 2 index as well, once the first product lies above it.
    WriteText(" add 2 index ");
    WriteDouble(steps[1] * s);
    WriteText(" mul 2 index ");
    WriteDouble(steps[3] * s);
    WriteText(" mul add ");
    WriteDouble(origin[1] * s);
    WriteText(" add translate ");
    // The element's own turn and scale, at the origin.
    WriteCallTransform(&turn);
    WriteText("sym");
    WriteInteger(parameters ? symbol->GetAltIndex(parameters) : symbol->Index);
    // The first pop removes the row and the second the column, which for pushes anew on each
    // round; without them the operand stack would grow with every element.
    WriteText("\r\ngrestore pop\r\n} for pop\r\n} for\r\n");
    return true;
}

// Fills one outline given as x, y pairs; fewer than three points enclose no area and are skipped.
void TSavePS::WritePolygon(const double* points, int count)
{
    if (count < 3)
        return;
    unsigned n = static_cast<unsigned>(count);
    std::vector<double> clipped;
    if (allLayers) {
        // Clipping may return points in the local vector and changes n, so the vector has to
        // outlive the loop below. An outline entirely outside leaves no points.
        points = PolyClipToRect(points, n, xmin, ymin, xmax, ymax, clipped);
        if (n == 0)
            return;
    }
    // A long outline may go on in the next part of a procedure: the path
    // is the interpreter's, not on its stack.
    Room(4);
    PsNewPath();
    PsMoveTo(points[0], points[1]);
    for (unsigned i = 1; i < n; ++i) {
        Room(3);
        PsLineTo(points[2 * i], points[2 * i + 1]);
    }
    Room(2);
    PsFillPath();
}

// Writes the colour only when the layer changes. That holds because colours are used for the
// picture of all layers, which is expanded and so has no gsave and grestore around calls that
// would restore an older colour.
void TSavePS::SetLayerColor(int id)
{
    if (id == colorLayer)
        return;
    const TQ5Layer* l = layout->GetLayer(id);
    // The lowest byte is red, then green, then blue: 0x00FF80 gives 0.501961, 1 and 0. A layer
    // that is not found is drawn black.
    const int32_t colour = l ? l->FillColor : 0;
    WriteDouble((colour & 0xFF) / 255.0);
    WriteText(" ");
    WriteDouble(((colour >> 8) & 0xFF) / 255.0);
    WriteText(" ");
    WriteDouble(((colour >> 16) & 0xFF) / 255.0);
    WriteText(" setcolor\r\n");
    colorLayer = id;
}
