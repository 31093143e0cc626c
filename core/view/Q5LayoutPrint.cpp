// Printing, printed rulers and picture files of a layout.
#include "core/document/Q5Layout.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Symbol.h"
#include "core/formats/exchange/SavePS.h"
#include "core/formats/stream/FormatHost.h"
#include "core/files/SafeFile.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/Q5Background.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"
#include "core/view/VorGDICanvas.h"
#include "foundation/KtLayer.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <new>
#include <sys/stat.h>
#include <string>

namespace {

const char* const kUnknownExtension = "Unknown file extension.\nOnly *.svg, *.bmp and *.ps files are allowed.";
const char* const kPostscriptFailed = "Unexpected error while exporting postscript.";
// The file name is appended straight after the line break, so it stands on a line of its own in
// the message.
const char* const kPictureNotWritten = "Picture file could not be written:\n";
const char* const kPrintFailed = "The layout could not be printed.";
// A picture without what lies below a placement deeper than a loaded layout
// may reach.
std::string PictureCutShort()
{
    // The number is taken from the limit itself, so the text stays right when the limit changes.
    // Print and the SVG export show it once the canvas reports that it stopped at that depth.
    return "The symbol hierarchy is deeper than " + std::to_string(TQ5Layout::kMaxHierarchyDepth) +
           " levels. The levels below it are not in the picture.";
}

// Origin of the printed drawing from the page's top-left corner, and the
// margin that the rulers and the page's right and bottom edges take.
constexpr int kPrintOrigin = 225;
// Contains kPrintOrigin: 325 is the 225 units before the drawing plus 100 units left free after
// it. Raising the origin alone would eat into those 100.
constexpr int kPrintMargin = 325;
// Length of the page's longer side in logical units, whatever the printer's resolution.
constexpr int kPrintExtent = 3000;

// Halves round away from zero. The cast does not check the range, so callers must pass values that
// fit 32 bits.
int32_t RoundInt(double v)
{
    return static_cast<int32_t>(std::llround(v));
}

// Replaces the file only when every byte reached the disk; otherwise the
// old file stays and the user is told.
bool WriteBuffer(const std::string& fileName, const QByteArray& bytes)
{
    // The chain stops at the first failure, so Commit is reached only after the file opened and
    // took all the bytes.
    TVorSafeFile file(fileName);
    if (file.IsOpen() && file.Write(bytes.constData(), static_cast<size_t>(bytes.size())) && file.Commit())
        return true;
    ShowQ6Error(kPictureNotWritten + fileName);
    return false;
}

// Temporarily maps the view's world window with the canvas's scales (the
// background paints through the view) and restores it afterwards.
class TViewMapping {
public:
    // Reads the canvas's scales on construction, so SetMinMax must have been called on the canvas
    // before this object is made.
    TViewMapping(TQ6PaintBox* view, const TVorGDICanvas& canvas, bool black)
        : view_(view), xScale_(view->XScale), yScale_(view->YScale), black_(view->Black)
    {
        view->XScale = canvas.scaleX;
        view->YScale = canvas.scaleY;
        view->Black = black;
    }
    // Also runs while an exception unwinds the stack, so the view has its own scales back before
    // SaveGraphicsFile handles a shortage of memory.
    ~TViewMapping()
    {
        view_->XScale = xScale_;
        view_->YScale = yScale_;
        view_->Black = black_;
    }
    // A second copy would write the saved values back a second time, at some later moment.
    TViewMapping(const TViewMapping&) = delete;
    TViewMapping& operator=(const TViewMapping&) = delete;

private:
    TQ6PaintBox* view_;
    double xScale_, yScale_;
    bool black_;
};

} // namespace

// Gives the logical page size in extent and the drawing's size in area, the largest with the
// view's proportions inside the margins. A 4000 x 3000 page gives extent 3000 x 2250 and room for
// 2675 x 1925. A square view then gets 1925 x 1925, while a view twice as wide as high gets 2675 x
// 1338.
void TQ5Layout::PrintMapping(double pageWidth, double pageHeight, double viewAspect, int32_t* extent, int32_t* area)
{
    // A page without height counts as square, which avoids the division by zero.
    const double a = pageHeight > 0 ? pageWidth / pageHeight : 1.0;
    if (a > 1.0) {
        extent[0] = kPrintExtent;
        extent[1] = RoundInt(kPrintExtent / a);
    } else {
        extent[0] = RoundInt(kPrintExtent * a);
        extent[1] = kPrintExtent;
    }
    int32_t right = extent[0] - kPrintMargin, bottom = extent[1] - kPrintMargin;
    // Without a usable aspect or any height left, the area simply fills the margins. Otherwise one
    // side is kept and the other one shrinks, so the drawing cannot grow past the room computed
    // above.
    if (viewAspect > 0 && bottom > 0) {
        if (static_cast<double>(right) / bottom <= viewAspect)
            bottom = RoundInt(right / viewAspect);
        else
            right = RoundInt(viewAspect * bottom);
    }
    area[0] = right;
    area[1] = bottom;
}

// The result can be dropped here, because the overload reports a failed print to the user itself.
void TQ5Layout::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    Print(&printer);
}

// Returns true only when the painter also ended without error. The order matters: page mapping
// first, then the rulers, then the clip, then background and objects.
bool TQ5Layout::Print(QPrinter* printer)
{
    StopThreads();
    if (OnProgress)
        OnProgress(this, 0);
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !View || !printer)
        return false;
    // Serves only as the divisor for the progress percentage; with zero records no steps are
    // reported.
    const uint64_t count = symbol->Records().Count();
    printer->setDocName(QStringLiteral("Vorant layout"));
    QPainter p;
    if (!p.begin(printer)) {
        // No printer or an output file that cannot be written: say so
        // rather than end as if the page had gone out.
        ShowQ6Error(kPrintFailed);
        if (OnProgress)
            OnProgress(this, 100);
        return false;
    }
    // The page size comes in device pixels, but PrintMapping uses only its proportions.
    const QRect page = p.viewport();
    const double viewAspect =
        View->PixelHeight > 0 ? static_cast<double>(View->PixelWidth) / View->PixelHeight : 1.0;
    int32_t extent[2], area[2];
    PrintMapping(page.width(), page.height(), viewAspect, extent, area);
    // Puts logical (0, 0) 225 units in from the page's top-left corner. As extent has the page's
    // proportions, a unit is equally long in both directions and the drawing is not distorted.
    p.setWindow(-kPrintOrigin, -kPrintOrigin, extent[0], extent[1]);
    const int right = area[0], bottom = area[1];

    PrepareDevice(p, false);
    QFont font(View->font().family());
    // Counted in logical units, so the text keeps its proportion to the page at any printer
    // resolution.
    font.setPixelSize(37);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(Qt::black);
    // Both rulers lie at negative coordinates, in the strip that kPrintOrigin leaves free: the
    // base line at -41 and the top of the labels 84 further out, at -125.
    DrawRuler(&p, right, -41, 84, 37, false);
    DrawRuler(&p, bottom, -41, 84, 37, true);

    // Set only after the rulers are drawn, since they lie outside this rectangle and would be cut
    // away.
    p.setClipRect(0, 0, right, bottom);
    bool cutShort = false;
    std::string simplified;
    {
        // The canvas paints through p, so the block around it ends its life before p.end() is
        // called.
        TVorGDICanvas canvas(&p, this);
        // Must precede the TViewMapping below, which copies the scales that result from this call.
        canvas.SetMinMax(View->Xmin, View->Ymin, View->Xmax, View->Ymax, right, bottom);
        TViewMapping mapping(View, canvas, false);
        // Painted before the objects so that they lie on top of it.
        if (View->Background)
            View->Background->Paint(&p, View);
        p.setPen(QColor(255, 0, 0));
        const TVorMatrix identity;
        uint64_t k = 0;
        // The walk ends at a null pointer or at the first object whose length is zero.
        for (const TVorObject* o = symbol->GetFirstObject(nullptr); o && o->Length(); o = o->NextObject()) {
            ++k;
            // With 200 records, the 50th object reports 25 percent.
            if (OnProgress && count)
                OnProgress(this, static_cast<int>(static_cast<double>(k) / count * 100.0));
            canvas.DrawObject(o, &identity, 0);
        }
        // Both results are fetched while the canvas still exists; the messages wait until the
        // print job is closed.
        cutShort = canvas.DepthLimitReached();
        simplified = canvas.Simplification();
    }
    // Ending the painter closes the job, and its result becomes the result of Print. One message
    // at most follows: a failure outranks missing levels, and these outrank a simplified drawing.
    const bool finished = p.end();
    if (!finished)
        ShowQ6Error(kPrintFailed);
    else if (cutShort)
        ShowQ6Warning(PictureCutShort());
    else if (!simplified.empty())
        ShowQ6Warning(simplified);
    if (OnProgress)
        OnProgress(this, 100);
    return finished;
}

// Draws the scale of the view's window along length units. The ticks run from position towards
// smaller coordinates, away from the drawing. It draws in the caller's pen and restores the
// painter's state at the end.
void TQ5Layout::DrawRuler(QPainter* canvas, int length, int position, int tick, int fontHeight, bool vertical)
{
    if (!canvas || !View || length <= 0)
        return;
    const double lo = vertical ? View->Ymin : View->Xmin;
    const double hi = vertical ? View->Ymax : View->Xmax;
    // Written as a negation so that a range containing NaN is turned away too.
    if (!(hi > lo))
        return;
    // Asks for about one step per 92 units and at least one step: 2675 units over 100000 nm ask
    // for 29 steps of some 3448 nm, which CalcNiceStep then adjusts.
    double step = (hi - lo) / std::max(1, length / 92), first = lo, last = hi;
    int count = 0, minor = 1;
    TQ6D2DCanvas::CalcNiceStep(&step, &first, &last, &count, &minor);
    if (!(step > 0))
        return;
    const double d = length / (hi - lo);
    // Vertical values are mirrored because y grows downwards on the page. With length 1000 and a
    // range of 0 to 4000, the value 1000 lies at 250 horizontally and at 750 vertically.
    auto at = [&](double v) {
        return static_cast<int>(vertical ? std::trunc((hi - v) * d + 0.5) : std::trunc((v - lo) * d + 0.5));
    };
    // Takes its coordinates as along and across the ruler, so the loop below needs no case for the
    // direction.
    auto line = [&](int along, int from, int to) {
        if (vertical)
            canvas->drawLine(from, along, to, along);
        else
            canvas->drawLine(along, from, along, to);
    };
    char16_t text[64];
    // The longest label decides for the whole scale, so labels are not dropped in one part and
    // kept in another.
    int longest = 0;
    for (int k = 0; k <= count; ++k)
        longest = std::max(longest, sprint_value_microns(text, 64, first + k * step));
    // Every label fits when four steps hold a label and a character more;
    // otherwise the first, third, fifth ... tick carries one.
    const bool everyTick = 4 * static_cast<int>(std::trunc(step * d + 0.5)) >= tick * (longest + 1);

    canvas->save();
    QFont font(canvas->font());
    font.setPixelSize(std::max(1, fontHeight));
    font.setWeight(QFont::Normal);
    canvas->setFont(font);
    // The base line spans from the first to the last major tick, not the full length.
    if (vertical)
        canvas->drawLine(position, at(first), position, at(first + count * step));
    else
        canvas->drawLine(at(first), position, at(first + count * step), position);
    for (int k = 0; k <= count; ++k) {
        const double v = first + k * step;
        const int x = at(v);
        // Major ticks are half of tick long and minor ones a quarter: 42 and 21 units for 84.
        line(x, position, position - tick / 2);
        if (everyTick || k % 2 == 0) {
            const int n = sprint_value_microns(text, 64, v);
            const QString label = QString::fromUtf16(text, n);
            // Far wider than a label and centred on zero, so the alignment flag centres the text
            // on its tick without measuring it.
            const QRectF box(-50.0 * fontHeight, 0, 100.0 * fontHeight, 2.0 * fontHeight);
            canvas->save();
            if (vertical) {
                // The origin moves to the tick before the turn, so the text rotates about its own
                // tick and reads from bottom to top.
                canvas->translate(position - tick, x);
                canvas->rotate(-90);
            } else {
                canvas->translate(x, position - tick);
            }
            canvas->drawText(box, Qt::AlignHCenter | Qt::AlignTop, label);
            canvas->restore();
        }
        // Minor ticks follow each major one, the last included, as long as they stay below hi. A
        // step of 1000 with minor 5 puts them 200 apart.
        if (minor >= 2)
            for (int j = 1; j < minor; ++j) {
                const double m = v + j * step / minor;
                if (m < hi)
                    line(at(m), position, position - tick / 4);
            }
    }
    canvas->restore();
}

// The extension picks the way: PostScript goes through TSavePS, BMP copies the image the renderer
// holds, and SVG draws the objects anew. cutToSymbol matters only for BMP. Returns true when the
// picture has been written.
bool TQ5Layout::SaveGraphicsFile(const std::string& fileName, bool cutToSymbol)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return false;
    bool written = false;
    // Taken before any writing, as the handler at the end compares the file's state with it.
    struct stat before {};
    const bool existed = ::stat(fileName.c_str(), &before) == 0;
    // Compares the file's identity, not its contents: the file appeared, vanished, or has another
    // device or inode number, as happens when a new file takes over the name.
    const auto NamedFileChanged = [existed](const std::string& name, const struct stat& old) {
        struct stat now {};
        const bool exists = ::stat(name.c_str(), &now) == 0;
        return exists != existed || (exists && (now.st_dev != old.st_dev || now.st_ino != old.st_ino));
    };
    if (OnProgress)
        OnProgress(this, 0);
    // A picture short of memory is not written: the file of that name
    // stays as it was.
    try {
        const std::string ext = FileExtension(fileName);
        if (ext == ".PS") {
            TFormatHost host;
            TSavePS writer(this, fileName, &host);
            written = writer.Save(-1, false);
            // A refusal said why.
            if (!written && !writer.Refused())
                ShowQ6Error(kPostscriptFailed);
            // Runs after a failed save as well, so that the messages gathered on the way are not
            // lost.
            host.ShowMessages();
        } else if (ext == ".SVG" || ext == ".BMP") {
            // Only these two formats need the view. Progress is closed here because this return
            // skips the common end.
            if (!View) {
                if (OnProgress)
                    OnProgress(this, 100);
                return false;
            }
            const int width = View->PixelWidth, height = View->PixelHeight;
            if (ext == ".BMP") {
                const QImage* picture = View->Renderer ? View->Renderer->GetSymbolDC() : nullptr;
                if (picture && !picture->isNull()) {
                    QRect area(0, 0, width, height);
                    if (cutToSymbol) {
                        // The bounds hold x at 0 and 2 and y at 1 and 3; the upper y gives the top
                        // row of the picture.
                        const std::array<double, 4> bounds = symbol->Bounds();
                        int left = View->XtoDP(bounds[0]), right = View->XtoDP(bounds[2]);
                        int top = View->YtoDP(bounds[3]), bottom = View->YtoDP(bounds[1]);
                        // An edge outside the view falls back to the view's own edge: in a view
                        // 800 wide, left -50 becomes 0 and right 950 becomes 800.
                        if (left < 0 || left > width)
                            left = 0;
                        if (right < 0 || right > width)
                            right = width;
                        if (top < 0 || top > height)
                            top = 0;
                        if (bottom < 0 || bottom > height)
                            bottom = height;
                        area = QRect(left, top, right - left, bottom - top);
                    }
                    const QImage cut = picture->copy(area);
                    // The picture is encoded in memory first, so a failed encoding does not touch
                    // the file on disk.
                    QByteArray bytes;
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    if (!cut.isNull() && cut.save(&buffer, "BMP"))
                        written = WriteBuffer(fileName, bytes);
                    else
                        ShowQ6Error(kPictureNotWritten + fileName);
                } else {
                    ShowQ6Error(kPictureNotWritten + fileName);
                }
            } else if (width > 0 && height > 0) {
                const bool black = View->Black;
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                QSvgGenerator svg;
                // Device, size and view box have to be set before the painter begins. A view box
                // equal to the size makes one SVG unit one view pixel.
                svg.setOutputDevice(&buffer);
                svg.setSize(QSize(width, height));
                svg.setViewBox(QRect(0, 0, width, height));
                QPainter p;
                if (p.begin(&svg)) {
                    // An SVG has no background of its own, so the view's black or white is painted
                    // as the lowest shape.
                    p.fillRect(QRect(0, 0, width, height), black ? Qt::black : Qt::white);
                    PrepareDevice(p, black);
                    p.setFont(View->font());
                    p.setPen(QColor(255, 0, 0));
                    const uint64_t count = symbol->Records().Count();
                    bool cutShort = false;
                    std::string simplified;
                    {
                        TVorGDICanvas canvas(&p, this);
                        // Unlike on paper, the drawing takes the view's full pixel size, so no
                        // fitting or margin is needed.
                        canvas.SetMinMax(View->Xmin, View->Ymin, View->Xmax, View->Ymax, width, height);
                        TViewMapping mapping(View, canvas, black);
                        if (View->Background)
                            View->Background->Paint(&p, View);
                        const TVorMatrix identity;
                        uint64_t k = 0;
                        for (const TVorObject* o = symbol->GetFirstObject(nullptr); o && o->Length();
                             o = o->NextObject()) {
                            ++k;
                            if (OnProgress && count)
                                OnProgress(this, static_cast<int>(static_cast<double>(k) / count * 100.0));
                            canvas.DrawObject(o, &identity, 0);
                        }
                        cutShort = canvas.DepthLimitReached();
                        simplified = canvas.Simplification();
                    }
                    // The generator completes the document only when painting ends, so the bytes
                    // must not be written before this.
                    p.end();
                    written = WriteBuffer(fileName, bytes);
                    // Warnings are given only for a picture that exists; WriteBuffer has already
                    // reported a failed one.
                    if (written && cutShort)
                        ShowQ6Warning(PictureCutShort());
                    else if (written && !simplified.empty())
                        ShowQ6Warning(simplified);
                }
            }
        } else {
            ShowQ6Error(kUnknownExtension);
        }
    } catch (const std::bad_alloc&) {
        // Short only of its words, the picture had its name already.
        written = written || NamedFileChanged(fileName, before);
        if (!written) {
            TFormatHost host;
            TellWriteShortage(host);
        }
    }
    if (OnProgress)
        OnProgress(this, 100);
    return written;
}

void TQ5Layout::DrawToBmp(QImage* bitmap, double, double, double, double, int32_t layerId)
{
    // The main symbol has no layer drawing of its own: the picture keeps
    // its contents, as it always did.
    if (!Symbols || !bitmap || bitmap->isNull() || !GetLayer(layerId))
        return;
    StopThreads();
}
