/*
 * Builds the picture of a layout view in memory with QPainter. PrepareDrawing must succeed first:
 * it allocates the images and colours and reports when everything has to be drawn anew. The
 * artwork is drawn into the pictures handed out by GetSymbolDC and GetParentDC, and temporary
 * marks go through BeginOverlay into overlay_. Compose then stacks artwork, bounds or mask and
 * wafer, parent, grid, guides, comment markers, rulers and overlay into frame_, and asks the view
 * to repaint. The drawing helpers share width, height and scale, and scaleX and scaleY hold the
 * pixels per layout unit of the latest composition.
 */
#include "core/view/Q6D2DCanvas.h"

#include "core/document/Q5Symbol.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/LargePicture.h"
#include "core/view/LayerStyle.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6GuideLines.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/CheckedPicture.h"

#include <QFont>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Red is in the lowest byte and blue in the third, so 0xFF8000 gives red 0, green 128, blue 255.
QColor ToColor(int32_t c, double opacity = 1.0)
{
    QColor q(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    q.setAlphaF(static_cast<float>(opacity));
    return q;
}

const TQ5Symbol* ActiveOf(const TQ6PaintBox* view)
{
    return view->GetActiveSymbol();
}

// Drawing threads merge big layers into the layer picture a band of rows at
// a time, each band under its lock and for a moment only: a reader of the
// whole picture holds every band and so waits little.
class TBandsHeld {
public:
    // A null paint object means there is nothing to hold, which lets callers create this without a
    // condition around it.
    explicit TBandsHeld(TQ5LayoutPaint* paint) : paint_(paint)
    {
        if (paint_)
            paint_->LockAllBands();
    }
    ~TBandsHeld()
    {
        if (paint_)
            paint_->UnlockAllBands();
    }
    // A copy would unlock the bands a second time.
    TBandsHeld(const TBandsHeld&) = delete;
    TBandsHeld& operator=(const TBandsHeld&) = delete;

private:
    TQ5LayoutPaint* paint_;
};

} // namespace

// Writes value / 1000 as short decimal text and returns its length without the closing zero. Text
// longer than length - 1 is cut; with a null buffer or no room, nothing is written and 0 is
// returned.
int sprint_value_microns(char16_t* buffer, int length, double value)
{
    if (!buffer || length <= 0)
        return 0;
    std::string text = "0";
    // Values this close to zero would leave at most the sixth decimal, so they become a plain "0",
    // without a minus sign.
    if (std::fabs(value) > 0.0005) {
        char b[400];
        // std::to_chars ignores the locale, and 400 characters hold even the largest double in
        // fixed notation.
        const auto r = std::to_chars(b, b + sizeof b, value / 1000.0, std::chars_format::fixed, 6);
        text.assign(b, r.ptr);
        // 1500 becomes "1.500000" and then "1.5"; 2000 becomes "2." and then loses its point. The
        // point stops the loop, so the zeros of "100" stay.
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && (text.back() == '.' || text.back() == ','))
            text.pop_back();
    }
    const int n = std::min(static_cast<int>(text.size()), length - 1);
    for (int i = 0; i < n; ++i)
        buffer[i] = static_cast<char16_t>(text[static_cast<size_t>(i)]);
    buffer[n] = 0;
    return n;
}

TQ6D2DCanvas::TQ6D2DCanvas(TQ6PaintBox* v) : view(v) {}

TQ6D2DCanvas::~TQ6D2DCanvas()
{
    ReleaseAllResources();
}

// Gives the centre of a pixel, where a thin line covers one pixel column instead of two halves.
// With scaleX 0.1 and Xmin 100, x = 137 gives 3.7, then 3, then 3.5.
float TQ6D2DCanvas::XtoDP(double x) const
{
    return static_cast<float>(std::floor(scaleX * (x - view->Xmin)) + 0.5);
}

// Layout y grows upwards and pixel y downwards, so the distance is taken from Ymax.
float TQ6D2DCanvas::YtoDP(double y) const
{
    return static_cast<float>(std::floor(scaleY * (view->Ymax - y)) + 0.5);
}

// Pixels per layout unit. The view's Xmax must differ from Xmin.
double TQ6D2DCanvas::Sx() const
{
    return width / (view->Xmax - view->Xmin);
}

double TQ6D2DCanvas::Sy() const
{
    return height / (view->Ymax - view->Ymin);
}

Qt::PenStyle TQ6D2DCanvas::DashStyle(int style)
{
    return LayerLineStyle(style);
}

void TQ6D2DCanvas::CreateGridBrush()
{
    gridColor = ToColor(view->Grid ? view->Grid->Color : 0xC0C0C0);
}

// Derives a translucent ruler background that suits the view: darkened or kept on black, kept or
// lightened on white.
void TQ6D2DCanvas::CreateRulerBGBrush(int32_t color)
{
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // The three channels add up to at most 765, so the limit lies at about half brightness. On
    // black, 0xC0C0C0 sums to 576 and is divided by 4 to 48 per channel.
    const bool light = r + g + b > 380;
    auto rgb = [](int rr, int gg, int bb, double a) {
        QColor q(rr, gg, bb);
        q.setAlphaF(static_cast<float>(a));
        return q;
    };
    if (view->Black)
        rulerBrush = light ? rgb(r >> 2, g >> 2, b >> 2, 0.6) : rgb(r, g, b, 0.5);
    else
        rulerBrush = light ? rgb(r, g, b, 0.7)
                           : rgb(r + (255 - r) * 3 / 4, g + (255 - g) * 3 / 4, b + (255 - b) * 3 / 4, 0.6);
}

void TQ6D2DCanvas::CreateTextBGBrush()
{
    labelBackColor = view->Black ? QColor(0, 0, 0, 128) : QColor(255, 255, 255, 204);
}

void TQ6D2DCanvas::CreateWaferBrush()
{
    waferColor = ToColor(view->Background ? view->Background->WaferColor : 0xC0C0C0);
}

void TQ6D2DCanvas::CreateMaskBrush()
{
    maskColor = ToColor(view->Background ? view->Background->MaskColor : 0xC0C0C0);
    maskBrush = QBrush(maskColor, Qt::DiagCrossPattern);
}

void TQ6D2DCanvas::CreateSymbolBoundsBrush()
{
    boundsColor = ToColor(view->Background ? view->Background->MinMaxColor : 0xC0C0C0);
}

void TQ6D2DCanvas::CreateSymbolBoundsStyle()
{
    boundsStyle = DashStyle(view->Background ? view->Background->MinMaxStyle : 2);
}

// Only marks the colours as stale; the next PrepareDrawing that gets that far reads them from the
// view again.
void TQ6D2DCanvas::ReleaseBrushes()
{
    brushes_ = false;
}

void TQ6D2DCanvas::ReleaseGDITargets()
{
    layout_ = QImage();
    held_ = QImage();
    parent_ = QImage();
    // These marks hold the address of a picture's pixels and must not outlive that picture.
    freshLayout_ = freshParent_ = TFresh();
    commentIcon_ = QImage();
}

void TQ6D2DCanvas::ReleaseAllResources()
{
    // A QPainter has to end before the image it paints on goes away.
    overlayPainter_.reset();
    ReleaseGDITargets();
    ReleaseBrushes();
    overlay_ = hRuler_ = vRuler_ = frame_ = QImage();
    ready_ = false;
}

QPen TQ6D2DCanvas::GuidePen(double w) const
{
    QPen pen(guideColor, w, Qt::DashLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// Brings images and colours up to date for a frame of w by h at scale s. True means that
// everything must be drawn again; false covers an unchanged setup as well as a suspended view and
// a failed allocation.
bool TQ6D2DCanvas::PrepareDrawing(int w, int h, double s)
{
    if (view->PaintSuspended)
        return false;
    bool full = false;
    if (!ready_ || w != width || h != height || s != scale) {
        width = std::max(w, 1);
        height = std::max(h, 1);
        scale = s;
        useHighDPI = view->UseHighDPI;
        frame_ = NewLargePicture(width, height, QImage::Format_ARGB32_Premultiplied);
        if (frame_.isNull()) {
            ReleaseAllResources();
            return false;
        }
        // Shown before the first composition when the view paints at once.
        frame_.fill(view->Black ? Qt::black : Qt::white);
        ready_ = true;
        full = true;
    }
    // Switching between black and white changes the background and the colours derived from it, so
    // both the colours and the pictures are made anew.
    if (view->Black != black) {
        ReleaseBrushes();
        full = true;
    }
    black = view->Black;
    rulerColor = view->RulerColor;
    if (!brushes_) {
        CreateGridBrush();
        textColor = black ? QColor(Qt::white) : QColor(Qt::black);
        CreateTextBGBrush();
        CreateWaferBrush();
        CreateMaskBrush();
        CreateSymbolBoundsBrush();
        CreateSymbolBoundsStyle();
        labelColor = textColor;
        brushes_ = true;
    }
    // Refreshed on each call, unlike the colours above, so a new ruler or guide colour shows
    // without ReleaseBrushes.
    CreateRulerBGBrush(rulerColor);
    guideColor = ToColor(view->ColorCheckedBorder);
    if (full) {
        // Drawing threads compose into the targets: none may run while they go.
        if (view->Painting)
            view->Painting->StopThreads();
        ReleaseGDITargets();
        overlayPainter_.reset();
        overlay_ = hRuler_ = vRuler_ = QImage();
    } else if (view->UseHighDPI != useHighDPI) {
        ReleaseGDITargets();
        useHighDPI = view->UseHighDPI;
        full = true;
    }
    // The parent picture is allocated only while parent objects are shown.
    const bool parentWanted = view->Background && view->Background->ShowParentObjects;
    if ((parentWanted && parent_.isNull()) || layout_.isNull())
        InitializeGDITargets();
    const int t = static_cast<int>(rulerThickness * scale);
    if (overlay_.isNull()) {
        overlay_ = QImage(std::max(view->width(), 1), std::max(view->height(), 1),
                          QImage::Format_ARGB32_Premultiplied);
        overlay_.fill(Qt::transparent);
    }
    // The new ruler images are left unfilled, because DrawRulers clears them before drawing.
    if (hRuler_.isNull())
        hRuler_ = QImage(width, std::max(t, 1), QImage::Format_ARGB32_Premultiplied);
    if (vRuler_.isNull())
        vRuler_ = QImage(std::max(t, 1), height, QImage::Format_ARGB32_Premultiplied);
    // A picture of the frame that could not be had leaves nothing ready:
    // the view says so, and its next paint asks again.
    if (layout_.isNull() || (parentWanted && parent_.isNull()) || overlay_.isNull() || hRuler_.isNull() ||
        vRuler_.isNull()) {
        ReleaseAllResources();
        return false;
    }
    return full;
}

// Creates whichever of the two pictures is missing. They have the view's DrawWidth by DrawHeight,
// which may differ from the frame, so Compose scales them.
void TQ6D2DCanvas::InitializeGDITargets()
{
    if (!ready_)
        return;
    const int w = std::max(view->DrawWidth, 1), h = std::max(view->DrawHeight, 1);
    const QColor background = view->Black ? QColor(Qt::black) : QColor(Qt::white);
    if (parent_.isNull() && view->Background && view->Background->ShowParentObjects) {
        parent_ = NewLargePicture(w, h, QImage::Format_RGB32);
        parent_.fill(background);
        // Records that this buffer holds nothing but background, which TakeFresh later reports to
        // spare a second clearing.
        freshParent_ = {parent_.constBits(), view->Black};
    }
    if (layout_.isNull()) {
        layout_ = NewLargePicture(w, h, QImage::Format_RGB32);
        layout_.fill(background);
        freshLayout_ = {layout_.constBits(), view->Black};
        // The marker is made together with the layout picture because its outline depends on the
        // same black or white setting.
        commentIcon_ = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
        commentIcon_.fill(Qt::transparent);
        QPainter p(&commentIcon_);
        p.setPen(view->Black ? QColor(Qt::white) : QColor(Qt::black));
        p.setBrush(QColor(255, 220, 0));
        p.drawRect(1, 1, 13, 9);
        p.drawLine(3, 10, 3, 14);
    }
    // The parent's picture is cleared by the frame that draws a parent
    // after one drew it (see TQ5LayoutPaint::PrepareBitmaps), not at every
    // frame.
}

QImage* TQ6D2DCanvas::GetSymbolDC()
{
    return layout_.isNull() ? nullptr : &layout_;
}

// Keeps a deep copy of the artwork. Compose shows the copy while it exists, so drawing can go on
// in layout_ without half-finished work appearing.
void TQ6D2DCanvas::HoldPicture()
{
    if (!layout_.isNull())
        held_ = layout_.copy();
}

QImage* TQ6D2DCanvas::GetParentDC()
{
    return parent_.isNull() ? nullptr : &parent_;
}

// True if the picture still has the buffer that was filled at its creation, in the colour asked
// for. The mark is used up by the call whatever the answer, so a second call returns false and the
// picture has to be cleared.
bool TQ6D2DCanvas::TakeFresh(const QImage* picture, bool black)
{
    TFresh* fresh = picture == &layout_ ? &freshLayout_ : picture == &parent_ ? &freshParent_ : nullptr;
    if (!fresh || !picture || picture->isNull())
        return false;
    const bool clean = fresh->bits == picture->constBits() && fresh->black == black;
    *fresh = TFresh();
    return clean;
}

void TQ6D2DCanvas::GetBitmap(QImage* bitmap, int cx, int cy)
{
    if (!ready_ || !bitmap || cx <= 0 || cy <= 0)
        return;
    *bitmap = QImage(cx, cy, QImage::Format_RGB32);
    QPainter p(bitmap);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const double w = layout_.width(), h = layout_.height();
    QRectF source;
    // Cuts the source to the target's proportions instead of distorting it, keeping the top left.
    // An 800 by 600 picture for a 100 by 50 target gives 0.75 > 0.5 and a source of 800 by 400;
    // for 100 by 100 it is 600 by 600.
    if (h / w > double(cy) / cx)
        source = QRectF(0, 0, w, w * cy / cx);
    else
        source = QRectF(0, 0, h * cx / cy, h);
    const TBandsHeld bands(view->Painting.get());
    checkedpicture::Read(layout_);
    p.drawImage(QRectF(0, 0, cx, cy), layout_, source);
}

// Returns a painter that the canvas keeps and reuses until EndOverlay or the next composition, so
// callers must neither delete nor store it. Null means the canvas is not ready.
QPainter* TQ6D2DCanvas::BeginOverlay(bool clear)
{
    if (!ready_ || overlay_.isNull())
        return nullptr;
    if (!overlayPainter_)
        overlayPainter_ = std::make_unique<QPainter>(&overlay_);
    if (clear) {
        // In the normal mode, painting with a transparent colour would leave the old pixels in
        // place; Source replaces them.
        overlayPainter_->setCompositionMode(QPainter::CompositionMode_Source);
        overlayPainter_->fillRect(overlay_.rect(), Qt::transparent);
        overlayPainter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    return overlayPainter_.get();
}

void TQ6D2DCanvas::EndOverlay()
{
    overlayPainter_.reset();
}

void TQ6D2DCanvas::UpdateOverlay()
{
    Compose(true);
}

// Shows the frame without overlay and comment markers, and wipes the overlay image for the next
// use.
void TQ6D2DCanvas::ClearOverlay()
{
    Compose(false);
}

void TQ6D2DCanvas::Compose(bool withOverlay)
{
    if (!ready_ || view->PaintSuspended)
        return;
    // Ends any painter still open on the overlay, as the image is read or cleared below.
    overlayPainter_.reset();
    {
        QPainter p(&frame_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QImage& shown = held_.isNull() ? layout_ : held_;
        if (!shown.isNull()) {
            // Only layout_ is written by the drawing threads; the held copy needs no locks.
            const TBandsHeld bands(&shown == &layout_ ? view->Painting.get() : nullptr);
            checkedpicture::Read(shown);
            p.drawImage(QRectF(0, 0, width, height), shown, QRectF(0, 0, view->DrawWidth, view->DrawHeight));
        } else
            p.fillRect(frame_.rect(), black ? Qt::black : Qt::white);
        // Keeps the lighter value per channel on black and the darker one on white, so lines and
        // artwork both stay visible. On white, a line of grey 192 over pure red gives (192, 0, 0).
        p.setCompositionMode(black ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Darken);
        const TQ5Symbol* s = ActiveOf(view);
        const TQ5Background* bg = view->Background;
        if (s && bg) {
            // Bounds are drawn for symbols with an index; the one with Index -1 gets mask and
            // wafer instead.
            if (s->Index != -1) {
                if (bg->ShowDimensions)
                    DrawSymbolBounds(p, s->Xmin, s->Ymin, s->Xmax, s->Ymax);
            } else {
                if (bg->ShowMask)
                    DrawMask(p);
                if (bg->ShowWafer)
                    DrawWafer(p);
            }
            if (s->CExtra().OpenedFrom && bg->ShowParentObjects && !parent_.isNull()) {
                // The composition mode is still Darken or Lighten, so the parent's plain
                // background leaves the artwork beneath unchanged. A transparency of 30 gives an
                // opacity of 0.7.
                p.setOpacity(1.0 - bg->ParentTransparency / 100.0);
                checkedpicture::Read(parent_);
                p.drawImage(QRectF(0, 0, width, height), parent_,
                            QRectF(0, 0, view->DrawWidth, view->DrawHeight));
                p.setOpacity(1.0);
            }
        }
        if (view->Grid) {
            if (view->Grid->ShowGrid) {
                p.setCompositionMode(QPainter::CompositionMode_Source);
                DrawGrid(p, view->Grid);
            } else {
                // DrawGrid would have done this; with the grid hidden it has to be called here.
                view->Grid->Recalc(view);
            }
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Set before the guides, which convert with these two fields, since neither DrawGrid nor
        // DrawRulers need have run.
        scaleX = static_cast<float>(Sx());
        scaleY = static_cast<float>(Sy());
        DrawHGuideLines(p, &view->HGuides);
        DrawVGuideLines(p, &view->VGuides);
        if (withOverlay && view->CommentMarkersReady && !commentIcon_.isNull()) {
            // The marker list is read under its lock so that it cannot change during the loop by
            // code that takes the same lock.
            std::lock_guard guard(view->CommentLock);
            p.setCompositionMode(black ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Darken);
            const int iw = commentIcon_.width(), ih = commentIcon_.height();
            for (const QPoint& pt : view->CommentMarkers) {
                // Puts the foot of the icon's stroke on the point. At scale 1, point (100, 50)
                // gives left 97 and bottom 52, so top is 36; the stroke ends at (3, 14) in the
                // icon, which is (100, 50).
                const int left = static_cast<int>(pt.x() * scale - ih / 5);
                const int bottom = static_cast<int>(pt.y() * scale + iw / 8);
                p.drawImage(QRect(left, bottom - iw, ih, iw), commentIcon_);
            }
        }
        // The ruler background is translucent and has to be blended normally.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (view->ShowRulers) {
            DrawRulers();
            p.drawImage(0, 0, hRuler_);
            p.drawImage(0, 0, vRuler_);
        }
        if (withOverlay)
            p.drawImage(0, 0, overlay_);
        else
            overlay_.fill(Qt::transparent);
    }
    // Asking for an update from within a paint event would schedule one paint after another
    // without end.
    if (!view->InPaintEvent)
        view->update();
}

// Draws each limit as a line across the whole frame, not as a closed rectangle, and leaves out
// limits outside the visible window.
void TQ6D2DCanvas::DrawSymbolBounds(QPainter& p, double xmin, double ymin, double xmax, double ymax)
{
    p.setPen(QPen(boundsColor, 1.5 * scale, boundsStyle, Qt::FlatCap));
    const double sx = Sx(), sy = Sy();
    for (double x : {xmin, xmax})
        if (x > view->Xmin && x < view->Xmax) {
            const double X = (x - view->Xmin) * sx;
            p.drawLine(QPointF(X, 0), QPointF(X, height));
        }
    for (double y : {ymin, ymax})
        if (y > view->Ymin && y < view->Ymax) {
            const double Y = (view->Ymax - y) * sy;
            p.drawLine(QPointF(0, Y), QPointF(width, Y));
        }
}

// Hatches what lies outside the mask, a rectangle centred on the layout origin, and outlines and
// labels its edge.
void TQ6D2DCanvas::DrawMask(QPainter& p)
{
    const TQ5Background* bg = view->Background;
    double w, h;
    if (!bg || !bg->MaskSize(w, h) || w <= 1000 || h <= 1000)
        return;
    const double hx = w / 2, hy = h / 2;
    const double xmin = view->Xmin, ymin = view->Ymin, xmax = view->Xmax, ymax = view->Ymax;
    // The window lies entirely within the mask, so neither edge nor outside can be seen.
    if (xmin >= -hx && xmax <= hx && ymin >= -hy && ymax <= hy)
        return;
    const double sx = Sx(), sy = Sy();
    auto X = [&](double x) { return (x - xmin) * sx; };
    auto Y = [&](double y) { return (ymax - y) * sy; };
    // Edges are held to 10 layout units outside the window, so a distant edge gives no huge pixel
    // coordinates. With a window from 0 to 100 and hx 50000, the right edge is placed at 110, just
    // out of sight.
    const double LP = X(std::max(xmin - 10, -hx)), RP = X(std::min(xmax + 10, hx));
    const double BP = Y(std::max(ymin - 10, -hy)), TP = Y(std::min(ymax + 10, hy));
    const double EL = X(xmin - 10), ER = X(xmax + 10), EB = Y(ymin - 10), ET = Y(ymax + 10);
    auto band = [&](double l, double t, double r, double b) {
        const QRectF rect = QRectF(QPointF(l, t), QPointF(r, b)).normalized();
        if (rect.width() > 0 && rect.height() > 0)
            p.fillRect(rect, maskBrush);
    };
    // Left and right bands run the full height, bottom and top bands the full width, so they
    // overlap at the corners; the hatching is opaque and lines up there.
    band(EL + 0.5, ET + 0.5, LP - 0.5, EB - 0.5);
    band(RP + 0.5, ET + 0.5, ER - 0.5, EB - 0.5);
    band(EL + 0.5, BP + 0.5, ER - 0.5, EB - 0.5);
    band(EL + 0.5, ET + 0.5, ER - 0.5, TP - 0.5);
    p.setPen(QPen(maskColor, 1.5 * scale));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(QPointF(LP + 0.5, TP - 0.5), QPointF(RP - 0.5, BP + 0.5)));
    // True only if the mask's real top left corner, not a clamped edge, is within reach of the
    // window; the label is tied to that corner.
    if (LP > EL && TP > ET) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(std::max(1, static_cast<int>(12 * scale)));
        p.setFont(font);
        p.drawText(QRectF(QPointF(LP + 5 * scale, TP + 2 * scale), QPointF(RP - 5 * scale, BP)),
                   Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(bg->MaskLabel()));
    }
}

void TQ6D2DCanvas::DrawWafer(QPainter& p)
{
    const TQ5Background* bg = view->Background;
    if (!bg)
        return;
    const double r = bg->WaferRadius();
    const double xmin = view->Xmin, ymin = view->Ymin, xmax = view->Xmax, ymax = view->Ymax;
    // Leaves out a circle whose diameter exceeds five times the window's width plus height. A
    // window of 1000 by 800 sets the limit at 9000.
    if (2 * r > 5 * ((xmax - xmin) + (ymax - ymin)))
        return;
    if (xmin > r || ymax < -r || xmax < -r || ymin > r)
        return;
    const double sx = Sx(), sy = Sy();
    p.setPen(QPen(waferColor, 1.5 * scale));
    p.setBrush(Qt::NoBrush);
    // The centre is the layout origin. The two radii differ when the view's axes are scaled
    // differently.
    p.drawEllipse(QPointF(-xmin * sx, ymax * sy), r * sx, r * sy);
}

void TQ6D2DCanvas::DrawGrid(QPainter& p, TQ5Grid* grid)
{
    CreateGridBrush();
    grid->Recalc(view);
    const double sx = Sx(), sy = Sy();
    scaleX = static_cast<float>(sx);
    scaleY = static_cast<float>(sy);
    const double gx = grid->DrawStepX, gy = grid->DrawStepY;
    // A step of zero or less would keep the loops below from ending.
    if (gx <= 0 || gy <= 0)
        return;
    // Starts at the first multiple of the step from Xmin on: Xmin 130, step 50 and 2 pixels per
    // unit give 150, then 40, then 40.5. Y0 starts at or above the top edge, because its multiple
    // is rounded up past Ymax.
    const double X0 = std::floor((std::ceil(view->Xmin / gx) * gx - view->Xmin) * sx) + 0.5;
    const double Y0 = std::floor(sy * (view->Ymax - std::ceil(view->Ymax / gy) * gy)) + 0.5;
    double dx = 0, dy = 0;
    if (const TQ5Symbol* s = ActiveOf(view); s && (s->CExtra().GridOffsetX != 0 || s->CExtra().GridOffsetY != 0)) {
        // Only the remainder counts, as whole steps land on the same grid: an offset of 120 with
        // step 50 shifts by 20 units.
        dx = sx * std::fmod(s->CExtra().GridOffsetX, gx);
        dy = sy * std::fmod(s->CExtra().GridOffsetY, gy);
    }
    // Half a line width. At ScaleFactor 1 a cross reaches 2.5 pixels from its centre, a small
    // cross 1.5, and a dot is a square of 1.5 pixels.
    double u = 0.5 * (view->ScaleFactor > 0 ? view->ScaleFactor : 1);
    if (grid->Shape == gsDot)
        u *= 1.5;
    const double half = grid->Shape == gsSmallCross ? 3 * u : 5 * u;
    p.setPen(QPen(gridColor, 2 * u, Qt::SolidLine, Qt::FlatCap));
    for (double X = X0; X <= width; X += gx * sx)
        for (double Y = Y0; Y <= height; Y += gy * sy) {
            // X and Y advance unrounded and only the centre is rounded, so errors do not add up: a
            // spacing of 10.4 gives 0.5, 10.5, 21.5, 31.5, 42.5.
            const QPointF c(std::floor(X + dx) + 0.5, std::floor(Y - dy) + 0.5);
            if (grid->Shape == gsDot) {
                p.fillRect(QRectF(c.x() - u, c.y() - u, 2 * u, 2 * u), gridColor);
            } else if (grid->Shape == gsSmallCross || grid->Shape == gsCross) {
                p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
                p.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
            }
        }
}

// Relies on scaleY from the current composition. GuideLines sets n, and with n = 0 nothing is
// drawn.
void TQ6D2DCanvas::DrawHGuideLines(QPainter& p, const TQ6GuideLines* lines)
{
    int n = 0;
    const double* y = lines->GuideLines(n);
    p.setPen(GuidePen(view->ScaleFactor > 0 ? view->ScaleFactor : 1));
    for (int i = 0; i < n; ++i) {
        const double Y = std::floor(scaleY * (view->Ymax - y[i])) + 0.5;
        p.drawLine(QPointF(0, Y), QPointF(width, Y));
    }
}

void TQ6D2DCanvas::DrawVGuideLines(QPainter& p, const TQ6GuideLines* lines)
{
    int n = 0;
    const double* x = lines->GuideLines(n);
    p.setPen(GuidePen(view->ScaleFactor > 0 ? view->ScaleFactor : 1));
    for (int i = 0; i < n; ++i) {
        const double X = std::floor(scaleX * (x[i] - view->Xmin)) + 0.5;
        p.drawLine(QPointF(X, 0), QPointF(X, height));
    }
}

// Rounds the step to 1, 2, 5 or 10 times a power of ten and moves first and last inwards to
// multiples of it. Each argument is changed in place; count receives the number of intervals, so
// there is one more major mark than that.
int TQ6D2DCanvas::CalcNiceStep(double* step, double* first, double* last, int* count, int* minor)
{
    double l = *step;
    double power = 1;
    // Zero and infinity would never leave the loops below. The step stays as it was, and the
    // caller has to check it.
    if (!(l > 0) || !std::isfinite(l)) {
        *count = 0;
        *minor = 1;
        return 0;
    }
    // Brings the step into the range 1 to 10 and remembers the factor: 3700 becomes 3.7 with power
    // 1000, is rounded to 5, and ends as 5000 with 5 minor parts.
    while (l > 10) {
        l /= 10;
        power *= 10;
    }
    while (l < 1) {
        l *= 10;
        power /= 10;
    }
    int multiplier;
    if (l < 1.8) {
        multiplier = 1;
        *minor = 10;
    } else if (l < 3.5) {
        multiplier = 2;
        *minor = 2;
    } else if (l < 7.5) {
        multiplier = 5;
        *minor = 5;
    } else {
        multiplier = 10;
        *minor = 10;
    }
    *step = multiplier * power;
    *first = std::ceil(*first / *step) * *step;
    *last = std::max(std::floor(*last / *step) * *step, *first);
    *count = static_cast<int>((*last - *first) / *step + 0.5);
    // With step 5000, a range of 1200 to 23000 becomes 5000 to 20000 and count 3. If no multiple
    // lies in the range, last is raised to first and count is 0.
    return *count;
}

void TQ6D2DCanvas::DrawRulers()
{
    const double s = scale > 0 ? scale : 1;
    const double base = 27.5 * s;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, static_cast<int>(12 * s)));
    // Draws one ruler along x; the vertical one uses the same code in a rotated frame. The rounded
    // step goes back through majorStep.
    auto draw = [&](QImage& target, double lo, double hi, double length, double pixelsPerNm, double rawStep,
                    bool rotated, double& majorStep) {
        double step = rawStep, first = lo, last = hi;
        int count = 0, minors = 1;
        CalcNiceStep(&step, &first, &last, &count, &minors);
        majorStep = step;
        target.fill(Qt::transparent);
        if (step <= 0)
            return;
        QPainter p(&target);
        p.setFont(font);
        if (rotated) {
            // Moves the origin to the lower left and turns x upwards, so values grow towards the
            // top as layout y does.
            p.translate(0, length);
            p.rotate(-90);
        }
        p.fillRect(QRectF(0, 0, length, rulerThickness * s), rulerBrush);
        p.setPen(QPen(textColor, 1.2 * s));
        p.drawLine(QPointF(0, base), QPointF(length, base));
        char16_t label[64];
        int longest = 0;
        for (int k = 0; k <= count; ++k)
            longest = std::max(longest, sprint_value_microns(label, 64, first + k * step));
        // Estimates 7.5 pixels per character plus 7.5 of space and labels only every second mark
        // if that exceeds the step. With 5 characters at scale 1 this is 45 pixels: a step of 40
        // is thinned, one of 50 is not.
        const bool thin = (longest * 30 + 30) * s > 4 * step * pixelsPerNm;
        auto at = [&](double v) { return std::floor((v - lo) * pixelsPerNm) + 0.5; };
        for (int k = 0; k <= count; ++k) {
            const double v = first + k * step;
            const double X = at(v);
            p.drawLine(QPointF(X, base), QPointF(X, static_cast<int>(13.75 * s)));
            // Tests the multiple of the step and not k, so the same values keep their labels while
            // the view is panned: at step 5000, 10000 is labelled and 15000 is not.
            const bool even = std::fmod(std::fabs(std::llround(v / step)), 2.0) == 0;
            if (!thin || even) {
                const int n = sprint_value_microns(label, 64, v);
                p.drawText(QRectF(X - 100, s, 200, base - s), Qt::AlignHCenter | Qt::AlignTop,
                           QString::fromUtf16(label, n));
            }
            for (int j = 1; j < minors; ++j) {
                const double m = v + j * step / minors;
                if (m >= hi)
                    break;
                const double Xm = at(m);
                p.drawLine(QPointF(Xm, base), QPointF(Xm, static_cast<int>(20.625 * s)));
            }
        }
        // Fills in the minor marks between the ruler's start and the first major mark, which the
        // loop above does not reach.
        for (double m = first - step / minors; m > lo; m -= step / minors) {
            const double Xm = at(m);
            p.drawLine(QPointF(Xm, base), QPointF(Xm, static_cast<int>(20.625 * s)));
        }
    };
    const double sx = Sx(), sy = Sy();
    scaleX = static_cast<float>(sx);
    scaleY = static_cast<float>(sy);
    double major = 0, unused = 0;
    // Aims at about one major mark per inch, but at least two divisions. A width of 960 at 96 dots
    // per inch gives 10, so a range of 50000 asks for steps of 5000.
    draw(hRuler_, view->Xmin, view->Xmax, width, sx,
         (view->Xmax - view->Xmin) / std::max(2, static_cast<int>(width / view->DpiX)), false, major);
    // With a locked aspect the vertical ruler takes over the horizontal step, which is why the
    // horizontal one is drawn first.
    const double raw =
        view->LockAspect ? major : (view->Ymax - view->Ymin) / std::max(2, static_cast<int>(height / view->DpiY));
    draw(vRuler_, view->Ymin, view->Ymax, height, sy, raw, true, unused);
}

// Draws the bar at the right edge, with t as its thickness and c as the thumb's centre. The value
// of part picks the highlighted piece: 2 and 3 the thumb, 4 and 5 the upper button, 6 and 7 the
// lower; the even value gives the hot colour, the odd one the checked colour.
void TQ6D2DCanvas::DrawVScrollBar(QPainter& p, int t, int c, int part)
{
    const double s = scale > 0 ? scale : 1;
    const double W = width, H = height;
    const QColor hot = ToColor(view->ColorHot), hotBorder = ToColor(view->ColorHotBorder);
    const QColor checked = ToColor(view->ColorChecked), border = ToColor(view->ColorCheckedBorder);
    p.fillRect(QRectF(QPointF(W - t, 28 * s), QPointF(W - 2 * s, H - 28 * s)), rulerBrush);
    QRectF upper(QPointF(W - t + s, 28 * s), QPointF(W - 3 * s, 28 * s + t - 4 * s));
    QRectF lower(QPointF(W - t + s, H - 28 * s - t + 4 * s), QPointF(W - 3 * s, H - 28 * s));
    QRectF thumb(QPointF(W - t + s, c - t / 2.0), QPointF(W - 3 * s, c + t / 2.0));
    // Keeps the thumb between the buttons. With t 16, scale 1 and c 20 it would span 12 to 28, but
    // the upper button ends at 40, so it moves to 40 to 56.
    if (thumb.top() < upper.bottom())
        thumb.moveTop(upper.bottom());
    if (thumb.bottom() > lower.top())
        thumb.moveBottom(lower.top());
    auto box = [&](const QRectF& r, const QColor& fill, const QColor* outline) {
        p.fillRect(r, fill);
        if (outline) {
            p.setPen(QPen(*outline, s));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
        }
    };
    box(thumb, part == 2 ? hot : part == 3 ? checked : rulerBrush, &border);
    box(upper, part == 4 ? hot : part == 5 ? checked : rulerBrush,
        part == 4 ? &hotBorder : part == 5 ? &border : nullptr);
    box(lower, part == 6 ? hot : part == 7 ? checked : rulerBrush,
        part == 6 ? &hotBorder : part == 7 ? &border : nullptr);
    p.setPen(QPen(textColor, 2 * s));
    const double a = W - t + s + t / 5.0, b = W - 3 * s - t / 5.0, d = (a + b) / 2;
    p.drawLine(QPointF(d, 28 * s + t / 4.0), QPointF(a, upper.bottom() - t / 4.0));
    p.drawLine(QPointF(d, 28 * s + t / 4.0), QPointF(b, upper.bottom() - t / 4.0));
    p.drawLine(QPointF(d, H - 28 * s - t / 4.0), QPointF(a, lower.top() + t / 4.0));
    p.drawLine(QPointF(d, H - 28 * s - t / 4.0), QPointF(b, lower.top() + t / 4.0));
}

void TQ6D2DCanvas::DrawHScrollBar(QPainter& p, int t, int c, int part)
{
    // The vertical bar drawn in a frame with x and y exchanged.
    p.save();
    // Sends (x, y) to (y, x), so the right edge becomes the bottom edge and the upper button the
    // left one. It replaces any transform already set, which restore() brings back.
    p.setTransform(QTransform(0, 1, 1, 0, 0, 0));
    // DrawVScrollBar takes its extents from these fields, so they must match the exchanged axes;
    // they are swapped back because the other methods use them too.
    std::swap(width, height);
    DrawVScrollBar(p, t, c, part);
    std::swap(width, height);
    p.restore();
}
