// Drawing of every record kind by the drawing threads. The kinds declare
// their Draw members; they are defined here, beside the threads, so that a
// record knows no view.

#include "core/view/DrawingThread.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpGroup.h"
#include "core/objects/DpMeasurement.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSnapNode.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/DpWireOutline.h"
#include "core/objects/VorBkBitmap.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/CheckedPicture.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"
#include "foundation/LogFont.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

using arcgeometry::Geometry;
using arcgeometry::TArcGeometry;
using bitmapgeometry::BoxOf;
using vorwire::CleanPoints;

namespace {

// The too-small mark: a two-pixel dash at the centre.
void DrawMark(TDrawingThread* thread, double cx, double cy)
{
    // One is taken off so that the dash ends on the centre's column: a centre on pixel 10 gives 9
    // to 10. The clamp at 0 keeps a centre on the left edge visible, where -1 becomes 0 and the
    // dash covers 0 and 1.
    const int c = std::max(static_cast<int>(std::llround((cx - thread->viewXmin) * thread->scaleX)) - 1, 0);
    const int w = std::max(static_cast<int>(std::llround((thread->viewYmax - cy) * thread->scaleY)), 0);
    // The painter is shared state, so it is touched under the lock; the arithmetic above is done
    // before the lock is taken to hold it briefly.
    std::lock_guard guard(thread->lock);
    thread->dc->drawLine(c, w, c + 1, w);
}

// Half the width and half the height of the image of a unit circle under
// the linear part of m.
void MappedExtents(const TVorMatrix* m, double& ex, double& ey)
{
    // A point (cos t, sin t) maps to x = m11 cos t + m21 sin t, whose largest value is hypot(m11,
    // m21); y goes the same way with m12 and m22. The shift plays no part. Scaling by 2 with a
    // turn of 45 degrees gives hypot(1.414, 1.414) = 2.
    ex = std::hypot(m->m11, m->m21);
    ey = std::hypot(m->m12, m->m22);
}

// Halves go away from zero because the cast cuts towards it: 2.5 gives 3 and -2.5 gives -3. There
// is no clamp, so the value must fit an int.
int Round(double v)
{
    return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
}

// Tenths of a degree of the direction (dx, dy), y upwards; a direction to
// the left is turned round so that the text never reads upside down.
int32_t Escapement(double dx, double dy)
{
    // This takes in the zero vector as well as both horizontal directions, so ends that coincide
    // give level text.
    if (dy == 0)
        return 0;
    // Turning both signs keeps the slope: (-1, 1) becomes (1, -1) and gives -450. A vertical
    // direction is not turned, so straight up gives 900 and straight down -900.
    if (dx < 0) {
        dx = -dx;
        dy = -dy;
    }
    return static_cast<int32_t>(std::lround(std::atan2(dy, dx) * 1800.0 / std::numbers::pi));
}

// The font a record describes, with Arial's metric twin standing in for
// Arial; a positive height is the cell height (ascent and descent).
QFont FontOf(const LOGFONTW& lf)
{
    // No length is passed, so the face name must end in a zero character.
    QString face = QString::fromUtf16(lf.lfFaceName);
    if (face.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0)
        face = QStringLiteral("Liberation Sans");
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(lf.lfItalic != 0);
    // Qt needs a pixel size above zero, so a height of 0 becomes 1. A negative height is used as
    // the pixel size by its magnitude.
    const int height = std::max(1, std::abs(lf.lfHeight));
    font.setPixelSize(height);
    // Qt's pixel size is not the cell height, so the font is measured once and shrunk in
    // proportion. With height 16 and a measured cell of 18 the size becomes 16 * 16 / 18 = 14.2,
    // rounded to 14. A cell that already fits is left alone.
    if (lf.lfHeight > 0) {
        const QFontMetrics m(font);
        const int cell = m.ascent() + m.descent();
        if (cell > height)
            font.setPixelSize(std::max(1, Round(height * static_cast<double>(height) / cell)));
    }
    return font;
}

} // namespace

namespace vormembers {

// Draws an unfilled box for records shown by their bounds. It takes the thread's lock itself, so
// callers such as TDpScript::Draw lock for their own drawing after it returns.
void DrawFrame(TDrawingThread* thread, const double* box)
{
    if (!thread->IsVisible(box))
        return;
    const int x1 = thread->XtoDP(box[0]), y1 = thread->YtoDP(box[1]);
    const int x2 = thread->XtoDP(box[2]), y2 = thread->YtoDP(box[3]);
    std::lock_guard guard(thread->lock);
    const QBrush old = thread->dc->brush();
    thread->dc->setBrush(Qt::NoBrush);
    // View y runs up and pixel y runs down, so the lower edge has the larger pixel value; min and
    // abs put the corner and size in the order drawRect expects.
    thread->dc->drawRect(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    thread->dc->setBrush(old);
}

} // namespace vormembers

// ---------------------------------------------------------------- arc

void TDpArc::Draw(TDrawingThread* thread) const
{
    const TArcGeometry g = Geometry(this);
    // The box is that of the full circle of the larger radius, whatever part the arc sweeps, so it
    // may be larger than the shape but does not cut it off.
    const double r = std::max(g.r0, g.r1);
    const double box[4] = {g.cx - r, g.cy - r, g.cx + r, g.cy + r};
    if (box[0] > thread->viewXmax || box[1] > thread->viewYmax || thread->viewXmin > box[2] ||
        thread->viewYmin > box[3])
        return;
    // A diameter below a pixel in either direction is enough for the mark; the nodes are then not
    // worked out.
    if (thread->pixelSizeX > 2 * r || thread->pixelSizeY > 2 * r) {
        DrawMark(thread, g.cx, g.cy);
        return;
    }
    const auto n = static_cast<uint32_t>(GetNumNodes());
    // Room for n + 3 points of two doubles: n + 2 from the node calculation and a copy of the
    // first to close the outline. With n = 64 that is 134 doubles, the closing point at 132 and
    // 133.
    double* xy = thread->shapePoints.Pt_dbl(2 * n + 6);
    if (!xy)
        return;
    CalculateNodes(xy);
    xy[2 * n + 4] = xy[0];
    xy[2 * n + 5] = xy[1];
    thread->DrawPolygon(xy, box, n + 3);
}

void TDpArc::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    const TArcGeometry g = Geometry(this);
    const double r = std::max(g.r0, g.r1);
    double c[2] = {g.cx, g.cy};
    m->Transform(c, 1);
    // The circle's image is bounded by the radius times the stretch along each axis, so the box
    // can be tested before nodes are calculated or mapped.
    const double rx = r * std::hypot(m->m11, m->m21), ry = r * std::hypot(m->m12, m->m22);
    const double box[4] = {c[0] - rx, c[1] - ry, c[0] + rx, c[1] + ry};
    if (!thread->IsVisible(box) || thread->IsTooSmall(box))
        return;
    const auto n = static_cast<uint32_t>(GetNumNodes());
    double* xy = thread->shapePoints.Pt_dbl(2 * n + 6);
    if (!xy)
        return;
    CalculateNodes(xy);
    // The mapping covers n + 2 points, so the closing point has to be copied afterwards; copied
    // earlier it would keep its unmapped place.
    m->Transform(xy, static_cast<int>(n + 2));
    xy[2 * n + 4] = xy[0];
    xy[2 * n + 5] = xy[1];
    thread->DrawPolygon(xy, box, n + 3);
}

// ---------------------------------------------------------------- array

void TDpArray::Draw(TDrawingThread* thread, const TQ5Symbol* symbol) const
{
    if (!symbol)
        return;
    double b[4];
    Bounds(symbol, b);
    if (!thread->IsVisible(b) || thread->IsTooSmall(b))
        return;
    // The caption hangs on the lower left corner and is left out when that corner lies left of or
    // below the window. The frame is still drawn.
    if (b[0] >= thread->viewXmin && b[1] >= thread->viewYmin)
        thread->DrawCaption(thread->XtoDP(b[0]), thread->YtoDP(b[1]),
                            QStringLiteral("Array of <") + QString::fromStdString(symbol->Name).left(64) +
                                QStringLiteral(">"));
    thread->DrawRectangle(b);
}

void TDpArray::Draw(TDrawingThread* thread, const TQ5Symbol* symbol, const TVorMatrix* m) const
{
    if (!symbol)
        return;
    double b[4];
    Bounds(symbol, b);
    // The bounds go on as four corners, not as a box, because the matrix may turn them.
    double xy[10] = {b[0], b[1], b[2], b[1], b[2], b[3], b[0], b[3]};
    thread->DrawQuad(xy, m);
}

// ---------------------------------------------------------------- bitmap

void TDpBitmap::Draw(TDrawingThread* thread) const
{
    double xy[8];
    GetOutline(xy);
    DrawPicture(thread, GetMatrix(), xy, true);
}

void TDpBitmap::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    const TVorMatrix own = GetMatrix();
    // The image needs the picture's own matrix and the placing one together. The outline is
    // already in the symbol's coordinates, so it is mapped by m alone.
    const TVorMatrix placed(&own, m);
    double xy[8];
    GetOutline(xy);
    if (m)
        m->Transform(xy, 4);
    DrawPicture(thread, placed, xy, false);
}

void TDpBitmap::DrawPicture(TDrawingThread* thread, const TVorMatrix& m, const double* outline, bool markers) const
{
    // Pictures are looked up by id in the layout. A thread without a layout, or a picture not
    // found or not loaded, draws nothing.
    const TQ5Layout* layout = thread->layout ? thread->layout->Layout : nullptr;
    const TVorBkBitmap* picture = layout ? layout->FindBackgroundBitmap(PictureId()) : nullptr;
    if (!picture || !picture->Loaded())
        return;
    double box[4];
    BoxOf(outline, box);
    if (!thread->IsVisible(box))
        return;
    const double wide = box[2] - box[0], high = box[3] - box[1];
    // Under 20 pixels in either direction the picture is left out altogether, without a mark.
    if (wide < 20 * thread->pixelSizeX || high < 20 * thread->pixelSizeY)
        return;
    // One picture pixel larger than 800 screen pixels is not worth drawing.
    if (wide > thread->pixelSizeX * picture->width * 800 || high > thread->pixelSizeY * picture->height * 800)
        return;
    // The first transform takes picture pixels to the view's coordinates, the second takes those
    // to the screen and flips y: with viewYmax 100 and scaleY 2, y = 90 lands on -180 + 200 = 20.
    const QTransform place(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    const QTransform device(thread->scaleX, 0, 0, -thread->scaleY, -thread->viewXmin * thread->scaleX,
                            thread->viewYmax * thread->scaleY);
    const QRectF area(0, 0, picture->width, picture->height);
    // The view's picture options; the view changes them only while no
    // drawing thread runs.
    const TQ6PaintBox* view = thread->layout->View;
    const bool black = thread->layout->Snap.black;
    // The adjusted image is fetched before the lock is taken, so other users of the painter do not
    // wait for it.
    const QImage shown = view ? picture->Shown(view->BitmapsFading, view->BitmapsContrast, view->InvertBitmaps, black)
                              : picture->Shown(1, 0, false, black);
    {
        std::lock_guard guard(thread->lock);
        QPainter* dc = thread->dc;
        const QTransform old = dc->transform();
        dc->setRenderHint(QPainter::SmoothPixmapTransform, view && view->InterpolateBitmaps);
        // In Qt's order the left factor applies first: placing, then screen. The old transform
        // must be put back after the image, because the other shapes pass the painter coordinates
        // already in pixels.
        dc->setTransform(place * device);
        checkedpicture::Read(shown);
        dc->drawImage(area, shown, area);
        dc->setTransform(old);
    }
    if (!markers || wide < 40 * thread->pixelSizeX || high < 40 * thread->pixelSizeY)
        return;
    double q[6];
    GetLayoutPoints(q);
    // Screen pixels per picture pixel, summed over both directions. A picture 100 pixels square
    // shown at 400 by 400 gives 4 + 4 = 8 and arms of 40 pixels. The floor of 6 keeps the crosses
    // readable when zoomed out, and the limit of 800 above holds the arms to 8000.
    const double perPixel = wide / thread->pixelSizeX / picture->width + high / thread->pixelSizeY / picture->height;
    const int s = static_cast<int>(std::max(5.0 * perPixel, 6.0));
    std::lock_guard guard(thread->lock);
    QPainter* dc = thread->dc;
    const QBrush oldBrush = dc->brush();
    dc->setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double x = q[2 * i], y = q[2 * i + 1];
        // Written as a negated test so that a coordinate that is not a number is skipped too, as
        // is a point exactly on the window's edge.
        if (!(x > thread->viewXmin && x < thread->viewXmax && y > thread->viewYmin && y < thread->viewYmax))
            continue;
        const int px = thread->XtoDP(x), py = thread->YtoDP(y);
        dc->drawLine(px - s, py, px + s + 1, py);
        dc->drawLine(px, py - s, px, py + s + 1);
        dc->drawRect(QRect(QPoint(px - 3, py - 3), QPoint(px + 3, py + 3)));
    }
    dc->setBrush(oldBrush);
}

// ---------------------------------------------------------------- box

void TDpBox::Draw(TDrawingThread* thread) const
{
    double xy[10];
    CalculateNodes(xy);
    // The first corner is repeated, so the polygon is passed as five points.
    xy[8] = xy[0];
    xy[9] = xy[1];
    double box[4];
    GetMinMax(box);
    thread->DrawPolygon(xy, box, 5);
}

void TDpBox::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double xy[10];
    CalculateNodes(xy);
    thread->DrawQuad(xy, m);
}

// ---------------------------------------------------------------- circle

namespace {

// Nothing outside the window, the mark where the circle (width by height in
// the world) is smaller than a pixel, else its polygon mapped by m if given.
void DrawCircleShape(const TDpCircle* circle, TDrawingThread* thread, const TVorMatrix* m, const double* box,
                     double cx, double cy, double width, double height)
{
    if (box[0] > thread->viewXmax || box[1] > thread->viewYmax || thread->viewXmin > box[2] ||
        thread->viewYmin > box[3])
        return;
    // The sizes are those after mapping, so a circle shrunk by its placement gets the mark
    // although its own radius is large.
    if (thread->pixelSizeX > width || thread->pixelSizeY > height) {
        DrawMark(thread, cx, cy);
        return;
    }
    const unsigned n = TDpCircle::NumSegments(16);
    double* xy = thread->shapePoints.Pt_dbl(2 * n + 2);
    if (!xy)
        return;
    circle->CalculateNodes(xy, n);
    // Only the n calculated points are mapped; the closing copy is made from the mapped first
    // point and so matches it exactly.
    if (m)
        m->Transform(xy, static_cast<int>(n));
    xy[2 * n] = xy[0];
    xy[2 * n + 1] = xy[1];
    thread->DrawPolygon(xy, box, n + 1);
}

} // namespace

void TDpCircle::Draw(TDrawingThread* thread) const
{
    double v[3];
    GetData(v);
    double box[4];
    GetMinMax(box);
    // The stored radius may be negative; its magnitude gives the size.
    const double size = 2 * std::fabs(v[2]);
    DrawCircleShape(this, thread, nullptr, box, v[0], v[1], size, size);
}

void TDpCircle::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double v[3];
    GetData(v);
    double c[2] = {v[0], v[1]};
    m->Transform(c, 1);
    double ex, ey;
    MappedExtents(m, ex, ey);
    const double rx = std::fabs(v[2]) * ex, ry = std::fabs(v[2]) * ey;
    // Centre and extents are mapped apart, which bounds the ellipse a circle may become. Radius 10
    // scaled by 2 in x and 1 in y gives a box 40 wide and 20 high.
    const double box[4] = {c[0] - rx, c[1] - ry, c[0] + rx, c[1] + ry};
    DrawCircleShape(this, thread, m, box, c[0], c[1], 2 * rx, 2 * ry);
}

// ---------------------------------------------------------------- group

void TDpGroup::Draw(TDrawingThread* thread) const
{
    double b[4];
    GetMinMax(b);
    vormembers::DrawFrame(thread, b);
}

// ---------------------------------------------------------------- measurement

void TDpMeasurement::Draw(TDrawingThread* thread) const
{
    double v[4];
    GetData(v);
    DrawEnds(thread, v);
}

void TDpMeasurement::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double v[4];
    GetData(v);
    m->Transform(v, 2);
    DrawEnds(thread, v);
}

void TDpMeasurement::DrawEnds(TDrawingThread* t, const double* v) const
{
    // LineClip moves these copies; v keeps the true ends, which the length, the tick direction and
    // the tests below need.
    double x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    if (!LineClip(x1, y1, x2, y2, t->viewXmin, t->viewYmin, t->viewXmax, t->viewYmax))
        return;
    // An end that the clip moved lies outside the window: its place on the window's edge is not an
    // end of the measurement and gets no tick.
    const bool moved1 = x1 != v[0] || y1 != v[1];
    const bool moved2 = x2 != v[2] || y2 != v[3];
    const int X1 = t->XtoDP(x1), Y1 = t->YtoDP(y1), X2 = t->XtoDP(x2), Y2 = t->YtoDP(y2);
    // A zero-length line has no direction: no tick length to scale to.
    double tx = v[1] - v[3], ty = v[0] - v[2];
    // The length comes from the uncut ends, so the figure shown stays the full distance when part
    // of the line is out of view.
    const double length = std::hypot(v[2] - v[0], v[3] - v[1]);
    if (length > 0) {
        // Swapping the differences gives a tick at right angles to the line on a screen with equal
        // scales, since pixel y runs down. A line from (0, 0) to (100, 0) starts with (0, -100)
        // and ends with (0, -7): seven pixels to either side.
        tx *= 7.0 / length;
        ty *= 7.0 / length;
    }
    const int TX = Round(tx), TY = Round(ty);
    char16_t text[31];
    PrintMicrons(length, text, 31);

    std::lock_guard guard(t->lock);
    QPainter* dc = t->dc;
    // The text goes first because it inverts what lies under it; drawn after the line it would
    // break the line where they meet. It is centred on the visible part, as it gets the clipped
    // ends. The lock is already held here.
    DrawMeasurementText(dc, X1, Y1, X2, Y2, text, TX, TY);
    const QBrush brush = dc->brush();
    dc->setBrush(Qt::NoBrush);
    if (!moved1)
        dc->drawLine(X1 + TX, Y1 + TY, X1 - TX, Y1 - TY);
    dc->drawLine(X1, Y1, X2, Y2);
    if (!moved2)
        dc->drawLine(X2 + TX, Y2 + TY, X2 - TX, Y2 - TY);
    dc->setBrush(brush);
}

QFont TDpMeasurement::GetMeasFont(LOGFONTW* font, double dx, double dy)
{
    LOGFONTW lf;
    lf.lfHeight = 16;
    // The angle is only recorded: FontOf builds a level font, and DrawMeasurementText reads the
    // angle back to turn its painter.
    lf.lfEscapement = lf.lfOrientation = Escapement(dx, dy);
    lf.lfWeight = 400;
    lf.lfOutPrecision = 7;
    lf.lfClipPrecision = 0x10;
    lf.lfQuality = 2;
    lf.lfPitchAndFamily = 0x20;
    const char16_t face[] = u"Arial";
    // The copy takes in the array's closing zero, which FontOf relies on to find the name's end.
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    if (font)
        *font = lf;
    return FontOf(lf);
}

void TDpMeasurement::DrawMeasurementText(QPainter* dc, int a, int b, int c, int d, const char16_t* text, int e,
                                         int f)
{
    if (!dc || !text || !*text)
        return;
    LOGFONTW lf;
    // The second difference is reversed because Escapement counts y upwards while these are
    // pixels, with y downwards.
    const QFont font = GetMeasFont(&lf, c - a, b - d);
    const QString label = QString::fromUtf16(text);
    const QFontMetrics metrics(font);
    const int s = metrics.horizontalAdvance(label) + metrics.height();
    if (s <= 0)
        return;
    // White text on black in a square around its top centre, so that it can
    // turn about that point; XOR then inverts exactly the text's pixels.
    QImage square(s, s, QImage::Format_RGB32);
    square.fill(Qt::black);
    {
        QPainter p(&square);
        p.setFont(font);
        p.setPen(Qt::white);
        p.translate(s / 2, s / 2);
        // Escapement counts tenths of a degree anticlockwise and Qt turns clockwise for positive
        // angles: 450 becomes -45.
        p.rotate(-lf.lfEscapement / 10.0);
        // The baseline lies one ascent below the pivot, so the text hangs from the line's midpoint
        // and is centred along it.
        p.drawText(QPointF(-metrics.horizontalAdvance(label) / 2.0, metrics.ascent()), label);
    }
    // Places the square's centre on the line's midpoint, with two pixels more downwards: from 100
    // to 200 with s = 60, x is 120 and the centre 150.
    int x = (a + c - s) / 2;
    int y = (b + d - s) / 2 + 2;
    const double dx = c - a, dy = d - b;
    // On a line too short for the text, the text is moved by one tick length to clear the ticks.
    // With ticks of 7 and s = 60 the bound is 4 * 49 + 3600 = 3796, so lines under about 61.6
    // pixels. The sign follows the line's direction: drawn either way, a level line's text moves
    // down.
    if (dx * dx + dy * dy < 4.0 * (double(e) * e + double(f) * f) + double(s) * s) {
        if (c < a) {
            x += e;
            y += f;
        } else {
            x -= e;
            y -= f;
        }
    }
    const QPainter::CompositionMode mode = dc->compositionMode();
    dc->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc->drawImage(x, y, square);
    dc->setCompositionMode(mode);
}

// ---------------------------------------------------------------- polygon

void TDpPoly::Draw(TDrawingThread* thread) const
{
    double b[4];
    GetMinMax(b);
    // The record's own points are passed without a copy, and no closing point is added.
    thread->DrawPolygon(Points(), b, GetNumPoints());
}

void TDpPoly::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double b[4];
    GetMinMax(b);
    // A pure shift is the common cheap case: box and points need additions alone, without the full
    // mapping.
    const bool shift = m->IsTranslation();
    double box[4];
    if (shift) {
        box[0] = b[0] + m->dx;
        box[1] = b[1] + m->dy;
        box[2] = b[2] + m->dx;
        box[3] = b[3] + m->dy;
    } else {
        TDrawingThread::MapBox(*m, b, box);
    }
    // Tested on the box before the points are touched, so a polygon with many corners out of view
    // costs no mapping.
    if (!thread->IsVisible(box) || thread->IsTooSmall(box))
        return;
    const unsigned n = GetNumPoints();
    double* xy = thread->shapePoints.Pt_dbl(2 * n);
    if (!xy)
        return;
    if (shift) {
        const double* p = Points();
        for (unsigned i = 0; i < 2 * n; i += 2) {
            xy[i] = p[i] + m->dx;
            xy[i + 1] = p[i + 1] + m->dy;
        }
    } else {
        m->Transform(xy, Points(), static_cast<int>(n));
    }
    thread->DrawPolygon(xy, box, n);
}

// ---------------------------------------------------------------- regular polygon

void TDpRPoly::Draw(TDrawingThread* thread) const
{
    double v[4];
    GetData(v);
    // The data hold the centre and a second point; their distance bounds the polygon however it is
    // turned.
    const double r = std::hypot(v[2] - v[0], v[3] - v[1]);
    const double square[4] = {v[0] - r, v[1] - r, v[0] + r, v[1] + r};
    if (!thread->IsVisible(square))
        return;
    const int n = GetNumNodes();
    if (2 * r >= thread->pixelSizeX && 2 * r >= thread->pixelSizeY) {
        double* xy = thread->shapePoints.Pt_dbl(2 * static_cast<uint32_t>(n) + 2);
        if (!xy)
            return;
        CalculateNodes(xy);
        xy[2 * n] = xy[0];
        xy[2 * n + 1] = xy[1];
        thread->DrawPolygon(xy, square, static_cast<unsigned>(n) + 1);
        return;
    }
    // Below a pixel the centre gets a two-pixel dash, held at the left and top edges as in
    // DrawMark.
    const int px = static_cast<int>(std::llround((v[0] - thread->viewXmin) * thread->scaleX));
    const int py = static_cast<int>(std::llround((thread->viewYmax - v[1]) * thread->scaleY));
    const int x0 = std::max(px - 1, 0), y0 = std::max(py, 0);
    std::lock_guard guard(thread->lock);
    thread->dc->drawLine(x0, y0, x0 + 1, y0);
}

void TDpRPoly::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double v[4];
    GetData(v);
    const int n = GetNumNodes();
    double* xy = thread->shapePoints.Pt_dbl(2 * static_cast<uint32_t>(n) + 2);
    if (!xy)
        return;
    CalculateNodes(xy);
    m->Transform(xy, n);
    xy[2 * n] = xy[0];
    xy[2 * n + 1] = xy[1];
    const double r0 = std::hypot(v[2] - v[0], v[3] - v[1]);
    // The radius is mapped as a step along x and measured again: 5 under a scale of 3 gives 15.
    // This gives the mapped radius for turns, mirrors and equal scaling in both directions.
    double c[4] = {v[0], v[1], v[0] + r0, v[1]};
    m->Transform(c, 2);
    const double r = std::hypot(c[2] - c[0], c[3] - c[1]);
    const double square[4] = {c[0] - r, c[1] - r, c[0] + r, c[1] + r};
    if (thread->IsVisible(square))
        thread->DrawPolygon(xy, square, static_cast<unsigned>(n) + 1);
}

// ---------------------------------------------------------------- rectangle

void TDpRect::Draw(TDrawingThread* thread) const
{
    double box[4];
    GetData(box);
    if (thread->IsVisible(box) && !thread->IsTooSmall(box))
        thread->DrawRectangle(box);
}

void TDpRect::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    // A shift leaves the sides parallel to the axes, so the four numbers of a box are enough and
    // no corners need mapping.
    if (m->IsTranslation()) {
        double v[4];
        GetData(v);
        const double box[4] = {v[0] + m->dx, v[1] + m->dy, v[2] + m->dx, v[3] + m->dy};
        thread->DrawAxisQuad(box);
        return;
    }
    // A rectangle below a pixel is decided, and marked, from its corners.
    double v[4], box[4];
    GetData(v);
    TDrawingThread::MapBox(*m, v, box);
    if (!thread->IsVisible(box) || thread->IsTooSmall(box))
        return;
    double xy[10];
    GetOutline(xy);
    thread->DrawQuad(xy, m);
}

// ---------------------------------------------------------------- ring

// The box the drawing culls by: the centre grown by the farthest reach.
void TDpRing::DrawBox(double* box, const TVorMatrix* m) const
{
    double v[6];
    GetData(v);
    const double r0 = std::hypot(v[2] - v[0], v[3] - v[1]);
    // The outer edge lies half the width beyond the radius: radius 10 and width 4 reach 12. For an
    // arc wire the farther of the two end points counts, and half the width is taken at a square's
    // diagonal: 10 + 2 * 1.414 = 12.83.
    double e = r0 + GetWidth() / 2;
    // Extended ends move along the end chords and may reach past the width.
    if (IsArcWire())
        e = std::max(r0, std::hypot(v[4] - v[0], v[5] - v[1])) + GetWidth() / 2 * std::numbers::sqrt2;
    double c[2] = {v[0], v[1]};
    double ex = e, ey = e;
    if (m) {
        m->Transform(c, 1);
        ex = e * std::hypot(m->m11, m->m21);
        ey = e * std::hypot(m->m12, m->m22);
    }
    box[0] = c[0] - ex;
    box[1] = c[1] - ey;
    box[2] = c[0] + ex;
    box[3] = c[1] + ey;
}

void TDpRing::Draw(TDrawingThread* thread) const
{
    Draw(thread, nullptr);
}

void TDpRing::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double box[4];
    DrawBox(box, m);
    if (!thread->IsVisible(box) || thread->IsTooSmall(box))
        return;
    // The first call, without a buffer, counts the nodes; the second must fill in the same number
    // or nothing is drawn. Leaving on 0 also protects the index 2 * n - 2 below, which would wrap
    // in unsigned arithmetic.
    const unsigned n = CalculateNodes(nullptr, 0);
    if (n == 0)
        return;
    double* xy = thread->shapePoints.Pt_dbl(2 * n + 2);
    if (!xy || CalculateNodes(xy, n) != n)
        return;
    if (m)
        m->Transform(xy, static_cast<int>(n));
    unsigned count = n;
    // The outline may come closed already; a repeated first point is added only when the ends
    // differ, in the room of two doubles kept for it.
    if (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]) {
        xy[2 * n] = xy[0];
        xy[2 * n + 1] = xy[1];
        ++count;
    }
    thread->DrawPolygon(xy, box, count);
}

// ---------------------------------------------------------------- script

void TDpScript::Draw(TDrawingThread* thread) const
{
    double b[4];
    GetMinMax(b);
    vormembers::DrawFrame(thread, b);
    std::string name;
    // Text scripts and scripts without a name show their frame alone.
    if (GetScriptKind() == skText || !ScriptName(&name) || name.empty())
        return;
    if (b[0] < thread->viewXmin || b[1] < thread->viewYmin)
        return;
    const int x = thread->XtoDP(b[0]), y = thread->YtoDP(b[1]);
    std::lock_guard guard(thread->lock);
    const QPen old = thread->dc->pen();
    thread->dc->setPen(QColor(0, 255, 0));
    // The name hangs down from the frame's lower left corner. The rectangle is far larger than a
    // name needs, so it does not cut the text.
    thread->dc->drawText(QRect(x, y, 100000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromStdString(name));
    thread->dc->setPen(old);
}

// ---------------------------------------------------------------- snap node

void TDpSnapNode::DrawMarker(TDrawingThread* thread, int x, int y, double direction) const
{
    TDrawingThread::TLabelMark mark{x, y, direction, {}};
    // For labels, LabelPassedOver is asked before the string is built, and KeepLabel then takes
    // the square and stores the mark for the end of the frame. It refuses only without a layout or
    // a layer; the label is then drawn at once, like a plain connection point.
    if (IsLabel()) {
        // Placements below a pixel show their labels too: most fall on a
        // square already taken.
        if (thread->LabelPassedOver(x, y))
            return;
        mark.text = QString::fromStdU16String(Name());
        if (thread->KeepLabel(mark))
            return;
    }
    std::lock_guard guard(thread->lock);
    TDrawingThread::DrawLabelMark(*thread->dc, mark);
}

void TDpSnapNode::Draw(TDrawingThread* thread) const
{
    DrawMarker(thread, thread->XtoDP(X()), thread->YtoDP(Y()), Angle() * std::numbers::pi / 180.0);
}

void TDpSnapNode::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double xy[2] = {X(), Y()};
    m->Transform(xy, 1);
    const int x = thread->XtoDP(xy[0]), y = thread->YtoDP(xy[1]);
    // Most labels of a frame of many placements fall on a square already
    // taken: the needle's direction is left for those that show.
    if (IsLabel() && thread->LabelPassedOver(x, y))
        return;
    const double a = Angle() * std::numbers::pi / 180.0;
    // Mapping a second point along the needle lets turns and mirrors act on the direction, while
    // the shift cancels in the difference. Angle 0 under a quarter turn gives atan2(1000, 0),
    // which is 90 degrees.
    double needle[2] = {X() + 1000.0 * std::cos(a), Y() + 1000.0 * std::sin(a)};
    m->Transform(needle, 1);
    DrawMarker(thread, x, y, std::atan2(needle[1] - xy[1], needle[0] - xy[0]));
}

// ---------------------------------------------------------------- instance

void TDpSymbol::Draw(TDrawingThread* thread, const TQ5Symbol* symbol) const
{
    if (!symbol)
        return;
    double xy[10];
    symbol->GetInstanceOutline(xy, this);
    thread->DrawQuad(xy, nullptr);
    // The name stands at the outline's first corner and is dropped when that lies left of or below
    // the window. The instance's own name goes before the symbol's.
    if (xy[0] < thread->viewXmin || xy[1] < thread->viewYmin)
        return;
    const std::u16string name = Name();
    thread->DrawCaption(thread->XtoDP(xy[0]), thread->YtoDP(xy[1]),
                        name.empty() ? QString::fromStdString(symbol->Name) : QString::fromStdU16String(name));
}

void TDpSymbol::Draw(TDrawingThread* thread, const TQ5Symbol* symbol, const TVorMatrix* m) const
{
    if (!symbol)
        return;
    double xy[10];
    symbol->GetInstanceOutline(xy, this);
    thread->DrawQuad(xy, m);
}

// ---------------------------------------------------------------- trapezoid

void TDpTrapezoid::Draw(TDrawingThread* thread) const
{
    Draw(thread, nullptr);
}

void TDpTrapezoid::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double v[10];
    GetData(v);
    thread->DrawQuad(v, m);
}

// ---------------------------------------------------------------- wire

int TDpWire::DrawingEndSegments(double halfWidthPixels)
{
    // Wider ends get more segments, up to 180: a half width of 10.7 pixels gives 13, and 177 gives
    // 180 by either branch. Testing the limit first also keeps huge widths from overflowing the
    // cast.
    return halfWidthPixels >= 177 ? 180 : static_cast<int>(halfWidthPixels + 3);
}

void TDpWire::Draw(TDrawingThread* thread) const
{
    Draw(thread, nullptr);
}

void TDpWire::Draw(TDrawingThread* thread, const TVorMatrix* m) const
{
    double box[4];
    GetBox(box);
    if (m) {
        // The box is copied first so that MapBox does not read the array it is writing.
        const double b[4] = {box[0], box[1], box[2], box[3]};
        TDrawingThread::MapBox(*m, b, box);
    }
    if (!thread->IsVisible(box) || thread->IsTooSmall(box))
        return;
    // With square pixels this is half the width in pixels: width 12 at pixel size 2 gives 3. Below
    // 1.5, a wire less than three pixels wide, the centre line is drawn instead of the outline;
    // width 5 at that size gives 1.25.
    const double p = GetWidth() / (thread->pixelSizeX + thread->pixelSizeY);
    if (p < 1.5) {
        std::vector<double> xy = CleanPoints(this);
        const auto n = static_cast<unsigned>(xy.size() / 2);
        if (m)
            m->Transform(xy.data(), static_cast<int>(n));
        thread->DrawPolyline(xy.data(), box, n);
        return;
    }
    const int k = DrawingEndSegments(p);
    if (ContainsShortSegments()) {
        DrawOldStyle(thread, m, k);
        return;
    }
    // Called without a buffer to count the nodes; the buffer then has room for one more, the
    // closing point. Both calls must get the same k, or the count would not fit the nodes.
    unsigned n = CalculateNodes(nullptr, 0, true, k);
    if (n == 0)
        return;
    double* xy = thread->shapePoints.Pt_dbl(2 * (n + 1));
    if (!xy)
        return;
    n = CalculateNodes(xy, n, true, k);
    if (m)
        m->Transform(xy, static_cast<int>(n));
    if (xy[2 * n - 2] != xy[0] || xy[2 * n - 1] != xy[1]) {
        xy[2 * n] = xy[0];
        xy[2 * n + 1] = xy[1];
        ++n;
    }
    thread->DrawPolygon(xy, box, n);
}

// Draws the wire as separate closed polygons. Pieces is given the matrix, so its points are drawn
// as they come and must not be mapped again.
void TDpWire::DrawOldStyle(TDrawingThread* thread, const TVorMatrix* m, int k) const
{
    std::vector<double> closed;
    Pieces(m, k, [&](const double* xy, unsigned n) {
        if (n == 0)
            return;
        // The points handed in are const and have no room for a closing point, so they are copied.
        // One vector serves all pieces and keeps its memory between them.
        closed.assign(xy, xy + 2 * size_t{n});
        if (xy[0] != xy[2 * n - 2] || xy[1] != xy[2 * n - 1]) {
            closed.push_back(xy[0]);
            closed.push_back(xy[1]);
        }
        const auto count = static_cast<unsigned>(closed.size() / 2);
        double box[4];
        // The box is worked out for the single piece, so DrawPolygon gets bounds that fit it and
        // not those of the whole wire.
        TDrawingThread::GetMinMax(closed.data(), static_cast<int>(count), box);
        thread->DrawPolygon(closed.data(), box, count);
    });
}
