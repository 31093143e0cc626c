/*
 * Draws the command and mode icons in code on a canvas of 16 by 16 units, in a light and a dark
 * palette. An image list turns a picture number into a QIcon whose engine keeps the drawing
 * function, the number and the palette choice. When Qt asks for the icon, the engine scales the
 * canvas to the wanted size, runs the drawing function and greys the result for the disabled
 * state. The four lists are made on first request, and only once a QGuiApplication exists.
 */
#include "app/VorImages.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <memory>

namespace {

// These counts bound the numbers that Icon accepts and must match the cases below, 0 to 52 and 0
// to 16; a case added without raising its count is never reached.
constexpr int kCmdCount = 53;
constexpr int kModeCount = 17;

// Colors fills these fields by position, so a change of their order must be made in both of its
// lists as well.
struct TPalette {
    QColor ink, paper, accent, red, green, yellow, fill, soft;
};

// The dark palette swaps light and dark for ink and paper and brightens the accent, so the drawing
// code can name roles and needs no branch for the theme.
TPalette Colors(bool dark)
{
    if (dark)
        return {QColor(230, 230, 230), QColor(70, 70, 76), QColor(110, 170, 255), QColor(240, 100, 100),
                QColor(110, 210, 120), QColor(240, 200, 80), QColor(90, 150, 230), QColor(150, 150, 160)};
    return {QColor(48, 48, 48), QColor(255, 255, 255), QColor(32, 96, 192), QColor(200, 40, 40),
            QColor(40, 140, 60), QColor(230, 176, 32), QColor(110, 160, 230), QColor(150, 150, 150)};
}

// The round cap also shapes single points: Grid draws its dots with this pen, and they come out as
// small discs.
QPen Pen(const QColor& c, double w = 1.0)
{
    QPen p(c, w);
    p.setJoinStyle(Qt::RoundJoin);
    p.setCapStyle(Qt::RoundCap);
    return p;
}

// The head is made from the shaft reversed, so that it starts at the tip: two copies are cut to
// the head length and turned 35 degrees to either side. The pen stays changed for the caller,
// while the brush is not touched.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, double head = 2.5)
{
    p.setPen(Pen(c, 1.3));
    p.drawLine(from, to);
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(head);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(head);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// A sheet with its top right corner folded. For the rectangle (3, 1.5, 10, 13) the cut runs from
// (10, 1.5) to (13, 4.5), and the two lines at the end draw the fold inside it.
void Page(QPainter& p, const TPalette& c, QRectF r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(Pen(c.ink));
    p.setBrush(c.paper);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - 3, r.top()), QPointF(r.right() - 3, r.top() + 3));
    p.drawLine(QPointF(r.right() - 3, r.top() + 3), QPointF(r.right(), r.top() + 3));
}

// The lens is centred on (6.5, 6.5); the zoom commands place their signs around that point, so
// moving the lens means moving them too.
void Magnifier(QPainter& p, const TPalette& c)
{
    p.setPen(Pen(c.ink, 1.4));
    p.setBrush(c.paper);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(Pen(c.ink, 2.4));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
}

void Grid(QPainter& p, const QColor& dots)
{
    p.setPen(Pen(dots, 1.4));
    // Both loops give 2, 6, 10 and 14, which makes 16 dots.
    for (int x = 2; x <= 14; x += 4)
        for (int y = 2; y <= 14; y += 4)
            p.drawPoint(QPointF(x, y));
}

// The title bar is a strip 2 units high, painted over the top of the frame.
void Window(QPainter& p, const TPalette& c, QRectF r)
{
    p.setPen(Pen(c.ink));
    p.setBrush(c.paper);
    p.drawRect(r);
    p.setBrush(c.accent);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 2));
}

// The two shapes of the boolean pictures.
QPainterPath FirstShape()
{
    // The square covers 1.5 to 9.5 across and 2.5 to 10.5 down, so its lower right corner lies
    // under the circle.
    QPainterPath a;
    a.addRect(1.5, 2.5, 8, 8);
    return a;
}

// The circle reaches from 6 to 15 both ways and so overlaps the square, without which the
// intersection picture would be empty.
QPainterPath SecondShape()
{
    QPainterPath b;
    b.addEllipse(QPointF(10.5, 10.5), 4.5, 4.5);
    return b;
}

// Both outlines are drawn faintly first, so that the parts the operation removes stay visible
// beside the filled result. The ink pen and fill brush remain set on return, and the XOR picture
// uses them for its second half.
void Boolean(QPainter& p, const TPalette& c, const QPainterPath& filled)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(c.soft));
    p.drawPath(FirstShape());
    p.drawPath(SecondShape());
    p.setPen(Pen(c.ink));
    p.setBrush(c.fill);
    p.drawPath(filled);
}

// `which` runs from 0 to 5: the first three align to a horizontal line at the top, middle or
// bottom, the others to a vertical line at the left, centre or right. For example, 4 gives the
// vertical line with `where` 1, at x = 8.
void Align(QPainter& p, const TPalette& c, int which)
{
    // Two bars and the line they are aligned to.
    const bool vertical = which < 3;   // top, middle, bottom: a horizontal line
    const int where = which % 3;       // 0 start, 1 middle, 2 end
    p.setBrush(c.fill);
    p.setPen(Pen(c.ink));
    if (vertical) {
        const double line = where == 0 ? 2 : where == 1 ? 8 : 14;
        const double h1 = 10, h2 = 6;
        // Gives the upper edge of a bar of height h. With the line at 14, the bars of 10 and 6
        // start at 4 and 8, so both end on the line.
        auto top = [&](double h) { return where == 0 ? line : where == 1 ? line - h / 2 : line - h; };
        p.drawRect(QRectF(3, top(h1), 4, h1));
        p.drawRect(QRectF(9, top(h2), 4, h2));
        p.setPen(Pen(c.red, 1.2));
        p.drawLine(QPointF(1, line), QPointF(15, line));
    } else {
        const double line = where == 0 ? 2 : where == 1 ? 8 : 14;
        const double w1 = 10, w2 = 6;
        // The same sum for the left edge: with the line at 8, widths 10 and 6 start at 3 and 5, so
        // both bars are centred on it.
        auto left = [&](double w) { return where == 0 ? line : where == 1 ? line - w / 2 : line - w; };
        p.drawRect(QRectF(left(w1), 3, w1, 4));
        p.drawRect(QRectF(left(w2), 9, w2, 4));
        p.setPen(Pen(c.red, 1.2));
        p.drawLine(QPointF(line, 1), QPointF(line, 15));
    }
}

// The shackle is drawn first and the body covers its lower ends.
void Padlock(QPainter& p, const TPalette& c, bool closed)
{
    p.setPen(Pen(c.ink, 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (closed) {
        shackle.moveTo(5, 8);
        shackle.lineTo(5, 5);
        // A sweep of -180 from the angle 180 runs clockwise over the top, from the left leg to the
        // right one. A positive sweep would hang the bow downwards.
        shackle.arcTo(QRectF(5, 2, 6, 6), 180, -180);
        shackle.lineTo(11, 8);
    } else {
        shackle.moveTo(5, 8);
        shackle.lineTo(5, 4);
        // The open bow sits one unit higher and ends in the air at (11, 4), with no right leg down
        // to the body.
        shackle.arcTo(QRectF(5, 1, 6, 6), 180, -180);
    }
    p.drawPath(shackle);
    p.setPen(Pen(c.ink));
    p.setBrush(closed ? c.yellow : c.soft);
    p.drawRoundedRect(QRectF(3, 8, 10, 7), 1, 1);
}

void Layers(QPainter& p, const TPalette& c, bool single)
{
    // A flat diamond whose top corner is at height y, 14 units wide and 6 high.
    auto sheet = [&](double y, const QColor& fill, const QColor& ink) {
        QPolygonF d;
        d << QPointF(8, y) << QPointF(15, y + 3) << QPointF(8, y + 6) << QPointF(1, y + 3);
        p.setPen(Pen(ink));
        p.setBrush(fill);
        p.drawPolygon(d);
    };
    if (single) {
        sheet(9, Qt::NoBrush, c.soft);
        sheet(6, c.accent, c.ink);
        sheet(3, Qt::NoBrush, c.soft);
    } else {
        // The lowest sheet comes first and each next one is 3 units higher, half its height, so it
        // covers the back half of the one below.
        sheet(9, c.green, c.ink);
        sheet(6, c.yellow, c.ink);
        sheet(3, c.fill, c.ink);
    }
}

// Paints the command picture of the given number in canvas units. The number is the one passed to
// Icon, so renumbering a case changes the picture that a command shows. Cases may leave pen and
// brush changed, because the engine opens a new painter for each picture, but a changed transform
// is restored. An unknown number paints nothing.
void DrawCmd(QPainter& p, int index, bool dark)
{
    const TPalette c = Colors(dark);
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0:   // new
        Page(p, c, QRectF(3, 1.5, 10, 13));
        break;
    case 1: { // open
        p.setPen(Pen(c.ink));
        p.setBrush(c.yellow);
        QPolygonF f;
        f << QPointF(1.5, 3.5) << QPointF(6, 3.5) << QPointF(7.5, 5) << QPointF(13.5, 5) << QPointF(13.5, 13.5)
          << QPointF(1.5, 13.5);
        p.drawPolygon(f);
        QPolygonF lid;
        // The lid shares the bottom edge of the folder and leans to the right, in a lighter
        // yellow, so it reads as an open flap in front.
        lid << QPointF(3.5, 7.5) << QPointF(15, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
        p.setBrush(c.yellow.lighter(120));
        p.drawPolygon(lid);
        break;
    }
    case 2:   // save
        p.setPen(Pen(c.ink));
        p.setBrush(c.accent);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(c.paper);
        p.drawRect(QRectF(4, 1.5, 8, 5));
        p.drawRect(QRectF(4, 9.5, 8, 5));
        break;
    case 3:   // print
        p.setPen(Pen(c.ink));
        p.setBrush(c.paper);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(c.soft);
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        // The printed sheet is drawn after the body, so it seems to come out of its front.
        p.setBrush(c.paper);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    case 4:   // cut
        p.setPen(Pen(c.ink, 1.2));
        p.drawLine(QPointF(4, 1.5), QPointF(10.5, 11));
        p.drawLine(QPointF(12, 1.5), QPointF(5.5, 11));
        p.setPen(Pen(c.red, 1.3));
        // The handles stay hollow because the brush is still the empty one set before the switch.
        p.drawEllipse(QPointF(4.5, 12.5), 2.2, 2.2);
        p.drawEllipse(QPointF(11.5, 12.5), 2.2, 2.2);
        break;
    case 5:   // copy
        Page(p, c, QRectF(1.5, 1.5, 8, 10));
        // The second page is painted over the first and its paper fill hides the overlap, so the
        // order decides which one lies in front.
        Page(p, c, QRectF(6.5, 4.5, 8, 10));
        break;
    case 6:   // paste
        p.setPen(Pen(c.ink));
        p.setBrush(c.yellow);
        p.drawRoundedRect(QRectF(2, 2.5, 10, 12), 1, 1);
        p.setBrush(c.soft);
        p.drawRect(QRectF(4.5, 1.5, 5, 2.5));
        Page(p, c, QRectF(7, 6.5, 7.5, 8));
        break;
    case 7:   // delete
        p.setPen(Pen(c.red, 2.4));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        break;
    case 8:   // undo
    case 9: { // redo
        p.save();
        if (index == 9) {
            // Together the two calls map x to 16 - x, so the redo arrow is the undo arrow
            // mirrored: its tip moves from 1.5 to 14.5.
            p.translate(16, 0);
            p.scale(-1, 1);
        }
        p.setPen(Pen(c.accent, 1.8));
        QPainterPath curve;
        curve.moveTo(4, 6);
        curve.cubicTo(QPointF(10, 2.5), QPointF(16, 8), QPointF(10, 13.5));
        p.drawPath(curve);
        p.setBrush(c.accent);
        p.setPen(Pen(c.accent));
        QPolygonF head;
        head << QPointF(1.5, 6.5) << QPointF(6.5, 2.5) << QPointF(6.5, 9.5);
        p.drawPolygon(head);
        p.restore();
        break;
    }
    case 10:  // duplicate
        p.setPen(Pen(c.ink));
        p.setBrush(c.soft);
        p.drawRect(QRectF(1.5, 1.5, 8, 8));
        p.setBrush(c.fill);
        p.drawRect(QRectF(6.5, 6.5, 8, 8));
        break;
    case 11:  // move
        Arrow(p, QPointF(8, 8), QPointF(8, 1.5), c.ink);
        Arrow(p, QPointF(8, 8), QPointF(8, 14.5), c.ink);
        Arrow(p, QPointF(8, 8), QPointF(1.5, 8), c.ink);
        Arrow(p, QPointF(8, 8), QPointF(14.5, 8), c.ink);
        break;
    case 12:  // scale
        p.setPen(Pen(c.soft));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(1.5, 8.5, 6, 6));
        // The arrow leads from the corner of the small square towards the faint frame, the size it
        // grows to.
        Arrow(p, QPointF(7, 9), QPointF(13, 3), c.red);
        break;
    case 13: { // rotate
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
        p.setBrush(Qt::NoBrush);
        p.setPen(Pen(c.red, 1.4));
        // drawArc counts in sixteenths of a degree: it starts at the top and runs 270 degrees
        // counter-clockwise to the right side, leaving the upper right quarter open. The head at
        // the top points into that gap.
        p.drawArc(QRectF(2, 2, 12, 12), 90 * 16, 270 * 16);
        p.setBrush(c.red);
        QPolygonF head;
        head << QPointF(8, 0.5) << QPointF(11, 2) << QPointF(8, 3.5);
        p.drawPolygon(head);
        break;
    }
    case 14:  // mirror
    case 15:  // mirror horizontally
    case 16: { // mirror vertically
        p.save();
        if (index == 16) {
            // A point (x, y) lands at (16 - y, x), so the upright mirror line becomes a level one
            // at y = 8 and the left triangle becomes the upper one.
            p.translate(16, 0);
            p.rotate(90);
        }
        p.setPen(QPen(c.red, 1, Qt::DashLine));
        p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
        QPolygonF left;
        left << QPointF(6.5, 3) << QPointF(6.5, 13) << QPointF(1.5, 13);
        QPolygonF right;
        right << QPointF(9.5, 3) << QPointF(9.5, 13) << QPointF(14.5, 13);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPolygon(left);
        p.setBrush(index == 14 ? c.soft : Qt::NoBrush);
        p.drawPolygon(right);
        p.restore();
        break;
    }
    case 17:  // grow / shrink
        p.setPen(Pen(c.soft));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
        Arrow(p, QPointF(5, 5), QPointF(2, 2), c.red, 2);
        Arrow(p, QPointF(11, 11), QPointF(14, 14), c.red, 2);
        break;
    case 18:
        Boolean(p, c, FirstShape().united(SecondShape()));
        break;
    case 19:
        Boolean(p, c, FirstShape().intersected(SecondShape()));
        break;
    case 20:
        // XOR takes two steps: Boolean fills the square without the circle, then the circle
        // without the square is added with the same pen and brush.
        Boolean(p, c, FirstShape().subtracted(SecondShape()));
        p.drawPath(SecondShape().subtracted(FirstShape()));
        break;
    case 21:
        Boolean(p, c, FirstShape().subtracted(SecondShape()));
        break;
    case 22: { // invert
        QPainterPath frame;
        frame.addRect(1.5, 1.5, 13, 13);
        QPainterPath hole;
        hole.addEllipse(QPointF(8, 8), 4, 4);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        // The circle is cut out of the path, not painted over, so the background of the button
        // shows through it.
        p.drawPath(frame.subtracted(hole));
        break;
    }
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
        // The six align pictures must stay consecutive and in this order, since Align works out
        // direction and position from the offset.
        Align(p, c, index - 23);
        break;
    case 29:  // properties
        Page(p, c, QRectF(2.5, 1.5, 11, 13));
        p.setPen(Pen(c.accent, 1.2));
        for (double y : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(5, y), QPointF(11, y));
        break;
    case 30:  // snap to grid on
    case 31:  // off
        // Both states share one drawing: off uses the soft colour for dots and cross, and the red
        // snap point appears only when on.
        Grid(p, index == 30 ? c.ink : c.soft);
        p.setPen(Pen(index == 30 ? c.red : c.soft, 1.4));
        p.drawLine(QPointF(10, 3), QPointF(10, 13));
        p.drawLine(QPointF(5, 8), QPointF(15, 8));
        if (index == 30) {
            p.setBrush(c.red);
            p.drawEllipse(QPointF(10, 10), 1.6, 1.6);
        }
        break;
    case 32:
    case 33:
        // Number 32 shows the single layer and 33 the whole stack.
        Layers(p, c, index == 32);
        break;
    case 34:
    case 35:
        Padlock(p, c, index == 34);
        break;
    case 36:  // grid setup
        p.setPen(Pen(c.soft));
        // Each value gives one vertical and one horizontal line, so the grid has three cells each
        // way.
        for (double v : {1.5, 5.5, 9.5, 13.5}) {
            p.drawLine(QPointF(v, 1.5), QPointF(v, 13.5));
            p.drawLine(QPointF(1.5, v), QPointF(13.5, v));
        }
        p.setPen(Pen(c.ink, 1.4));
        p.setBrush(c.yellow);
        p.drawEllipse(QPointF(11, 11), 3.5, 3.5);
        p.setBrush(c.paper);
        p.drawEllipse(QPointF(11, 11), 1.2, 1.2);
        break;
    case 37:  // grid +
    case 38:  // grid -
        Grid(p, c.soft);
        p.setPen(Pen(c.green, 2.2));
        if (index == 38)
            p.setPen(Pen(c.red, 2.2));
        // Plus and minus share this stroke; the upright one is added only for 37, and the colour
        // tells them apart too.
        p.drawLine(QPointF(4, 8), QPointF(12, 8));
        if (index == 37)
            p.drawLine(QPointF(8, 4), QPointF(8, 12));
        break;
    case 39:  // combine
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(1.5, 1.5, 6, 6));
        p.drawEllipse(QPointF(11, 11), 3.5, 3.5);
        p.setPen(Pen(c.red, 1.4));
        p.drawLine(QPointF(6, 6), QPointF(10, 10));
        break;
    case 40:  // group
        p.setPen(QPen(c.ink, 1, Qt::DashLine));
        // The frame is drawn while no brush is set yet, so it stays empty around the two objects.
        p.drawRect(QRectF(0.5, 0.5, 15, 15));
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(3, 3, 5, 5));
        p.setBrush(c.green);
        p.drawEllipse(QPointF(10.5, 10.5), 3, 3);
        break;
    case 41:  // break apart
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(0.5, 0.5, 5, 5));
        p.setBrush(c.green);
        p.drawEllipse(QPointF(12.5, 12.5), 3, 3);
        Arrow(p, QPointF(8, 8), QPointF(4, 4), c.red, 2);
        Arrow(p, QPointF(8, 8), QPointF(12, 12), c.red, 2);
        break;
    case 42:  // open symbol
    case 43:  // close symbol
        p.setPen(QPen(c.ink, 1, Qt::DashLine));
        p.drawRect(QRectF(1.5, 6.5, 13, 8));
        // The box spans 6.5 to 14.5 in height, so the arrow for open ends inside it at 11, and the
        // one for close starts there and leaves through the top.
        if (index == 42)
            Arrow(p, QPointF(8, 0.5), QPointF(8, 11), c.accent);
        else
            Arrow(p, QPointF(8, 11), QPointF(8, 0.5), c.accent);
        break;
    case 44:  // zoom in
    case 45:  // zoom out
    case 46:  // zoom all
    case 47:  // zoom selection
        // The four zoom pictures share the lens and differ only in the sign on it: plus, minus, a
        // solid frame for all, a dotted red frame for the selection.
        Magnifier(p, c);
        p.setPen(Pen(c.accent, 1.4));
        if (index == 44 || index == 45)
            p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
        if (index == 44)
            p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
        if (index == 46) {
            p.setPen(Pen(c.accent, 1));
            p.drawRect(QRectF(4.5, 4.5, 4, 4));
        }
        if (index == 47) {
            p.setPen(QPen(c.red, 1, Qt::DotLine));
            p.drawRect(QRectF(4.5, 4.5, 4, 4));
        }
        break;
    case 48:  // help
    case 49: { // about
        p.setPen(Pen(c.accent));
        p.setBrush(c.accent);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        QFont f = p.font();
        // The size is set in pixels, which the painter scales along with the canvas, so the letter
        // keeps its proportion to the disc at every icon size.
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, index == 48 ? QStringLiteral("?") : QStringLiteral("i"));
        break;
    }
    case 50:  // cascade
        // Each window is shifted by 3 across and 3.5 down and covers part of the one before it, so
        // the last is in front.
        Window(p, c, QRectF(0.5, 0.5, 9, 7));
        Window(p, c, QRectF(3.5, 4, 9, 7));
        Window(p, c, QRectF(6.5, 7.5, 9, 7));
        break;
    case 51:  // tile horizontally: one above the other
        Window(p, c, QRectF(1.5, 1, 13, 6.5));
        Window(p, c, QRectF(1.5, 8.5, 13, 6.5));
        break;
    case 52:  // tile vertically: side by side
        Window(p, c, QRectF(1, 1.5, 6.5, 13));
        Window(p, c, QRectF(8.5, 1.5, 6.5, 13));
        break;
    default:
        break;
    }
}

// The counterpart of DrawCmd for the edit modes, with a numbering of its own: the same number
// means a different picture here.
void DrawMode(QPainter& p, int index, bool dark)
{
    const TPalette c = Colors(dark);
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0: { // arrow
        QPolygonF a;
        a << QPointF(3, 1) << QPointF(3, 13) << QPointF(6, 10) << QPointF(8.5, 15) << QPointF(10.5, 14)
          << QPointF(8, 9.5) << QPointF(12, 9.5);
        p.setPen(Pen(c.ink));
        p.setBrush(c.paper);
        p.drawPolygon(a);
        break;
    }
    case 1: { // nodes
        QPolygonF poly;
        poly << QPointF(2, 13) << QPointF(4, 3) << QPointF(13, 5) << QPointF(12, 13);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPolygon(poly);
        p.setBrush(c.paper);
        // The handles are squares of 3 units centred on the corners, drawn after the polygon so
        // that its outline does not cross them.
        for (const QPointF& pt : poly)
            p.drawRect(QRectF(pt.x() - 1.5, pt.y() - 1.5, 3, 3));
        break;
    }
    case 2:   // zoom
        Magnifier(p, c);
        break;
    case 3:   // measure
        p.setPen(Pen(c.ink));
        p.setBrush(c.yellow);
        p.save();
        // With the origin moved to the centre, the ruler turns about its own middle and the marks
        // can be counted evenly to both sides.
        p.translate(8, 8);
        p.rotate(-30);
        p.drawRect(QRectF(-7.5, -2.5, 15, 5));
        // Seven marks from -6 to 6; those at -4, 0 and 4 are 3 units long, the others 2.
        for (int i = -6; i <= 6; i += 2)
            p.drawLine(QPointF(i, -2.5), QPointF(i, i % 4 == 0 ? 0.5 : -0.5));
        p.restore();
        break;
    case 4: { // cross section
        p.setPen(Pen(c.ink));
        p.setBrush(c.soft);
        p.drawRect(QRectF(0.5, 10.5, 15, 4));
        QPolygonF layer;
        // The lower edge climbs from 10.5 to 6.5 and back, and the upper edge follows it from 8 to
        // 4, so the layer is 2.5 units thick on its level parts.
        layer << QPointF(0.5, 10.5) << QPointF(4, 10.5) << QPointF(5.5, 6.5) << QPointF(10.5, 6.5)
              << QPointF(12, 10.5) << QPointF(15.5, 10.5) << QPointF(15.5, 8) << QPointF(13, 8)
              << QPointF(11.5, 4) << QPointF(4.5, 4) << QPointF(3, 8) << QPointF(0.5, 8);
        p.setBrush(c.fill);
        p.drawPolygon(layer);
        break;
    }
    case 5:   // rectangle
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawRect(QRectF(1.5, 3.5, 13, 9));
        break;
    case 6: { // trapezoid
        QPolygonF t;
        t << QPointF(1, 13) << QPointF(4.5, 3) << QPointF(11.5, 3) << QPointF(15, 13);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPolygon(t);
        break;
    }
    case 7: { // regular polygon
        QPolygonF h;
        for (int i = 0; i < 6; ++i) {
            // Corners lie every 60 degrees on a circle of radius 6.5, starting at the right: the
            // first is (14.5, 8), the second about (11.25, 13.63).
            const double a = (60.0 * i) * 3.14159265358979 / 180.0;
            h << QPointF(8 + 6.5 * std::cos(a), 8 + 6.5 * std::sin(a));
        }
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPolygon(h);
        break;
    }
    case 8: { // polygon
        QPolygonF poly;
        poly << QPointF(1.5, 14) << QPointF(3, 2) << QPointF(9, 6) << QPointF(14.5, 1.5) << QPointF(12, 14);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPolygon(poly);
        break;
    }
    case 9:   // wire
    case 10: { // smart wire
        QPolygonF w;
        // The plain wire runs at free angles, the smart one only level and upright.
        if (index == 9)
            w << QPointF(2, 13) << QPointF(6, 4) << QPointF(10, 11) << QPointF(14, 3);
        else
            w << QPointF(2, 13) << QPointF(2, 5) << QPointF(10, 5) << QPointF(10, 12) << QPointF(14, 12);
        // The path is stroked twice: a broad flat-ended line for the body of the wire, then a thin
        // one along its centre.
        QPen wide(c.fill, 3.5);
        wide.setJoinStyle(Qt::MiterJoin);
        wide.setCapStyle(Qt::FlatCap);
        p.setPen(wide);
        p.drawPolyline(w);
        p.setPen(Pen(c.ink, 0.8));
        p.drawPolyline(w);
        if (index == 10) {
            p.setBrush(c.red);
            p.setPen(Pen(c.red));
            // The dot marks the last point of the smart wire, so the two must be moved together.
            p.drawEllipse(QPointF(14, 12), 1.5, 1.5);
        }
        break;
    }
    case 11:  // circle
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        break;
    case 12: { // arc
        QPainterPath arc;
        arc.moveTo(8, 8);
        // Since the path starts at the centre, arcTo first draws a line out to the rim, and
        // closing the path makes a sector of 120 degrees.
        arc.arcTo(QRectF(1.5, 1.5, 13, 13), 0, 120);
        arc.closeSubpath();
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        p.drawPath(arc);
        break;
    }
    case 13: { // arc-wire and ring
        QPainterPath ring;
        ring.addEllipse(QPointF(8, 8), 6.5, 6.5);
        QPainterPath inner;
        inner.addEllipse(QPointF(8, 8), 3.5, 3.5);
        p.setPen(Pen(c.ink));
        p.setBrush(c.fill);
        // The inner circle is subtracted, so the middle of the ring stays transparent.
        p.drawPath(ring.subtracted(inner));
        break;
    }
    case 14:  // text
    case 15: { // script
        QFont f = p.font();
        // The script sign is three characters wide, the braces and a space, and is set smaller
        // than the single letter.
        f.setPixelSize(index == 14 ? 14 : 11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(index == 14 ? c.ink : c.accent);
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, index == 14 ? QStringLiteral("A") : QStringLiteral("{ }"));
        break;
    }
    case 16: { // comment
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(1.5, 1.5, 13, 9), 2, 2);
        QPolygonF tail;
        tail << QPointF(4, 10) << QPointF(4, 14.5) << QPointF(8, 10);
        bubble.addPolygon(tail);
        // The tail overlaps the bubble by half a unit. Simplifying joins both into one outline;
        // without it their edges would be drawn across each other.
        bubble = bubble.simplified();
        p.setPen(Pen(c.ink));
        p.setBrush(c.yellow);
        p.drawPath(bubble);
        p.setPen(Pen(c.ink, 0.8));
        p.drawLine(QPointF(4, 5), QPointF(12, 5));
        p.drawLine(QPointF(4, 7.5), QPointF(10, 7.5));
        break;
    }
    default:
        break;
    }
}

// Paints one picture at whatever size the icon is asked for; the disabled
// form is the picture in grey at reduced strength.
class TImageEngine : public QIconEngine {
public:
    TImageEngine(TVorImageList::TDraw draw, int index, bool dark) : draw_(draw), index_(index), dark_(dark) {}

    // Renders into an image of its own and then draws that, because the disabled look is made by
    // changing finished pixels. Modes other than disabled look alike, and the on/off state is
    // ignored.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The image is sized in device pixels: a 24 by 24 rectangle at ratio 2 gives 48 by 48
        // pixels, while the painter below still counts 24 units.
        QImage image(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the loop below writes to the same pixels
            // directly.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            // Maps the 16 units of the canvas onto the rectangle, for example by 1.5 for a width
            // of 24. Width and height scale separately, so a rectangle that is not square
            // stretches the picture.
            p.scale(rect.width() / 16.0, rect.height() / 16.0);
            draw_(p, index_, dark_);
        }
        if (mode == QIcon::Disabled) {
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb px = line[x];
                    // Alpha drops to two fifths, so an opaque pixel goes from 255 to 102.
                    const int a = qAlpha(px) * 2 / 5;
                    // The format holds colours already multiplied by alpha, so the grey must
                    // shrink by the same factor: a grey of 200 at full alpha becomes 80. qMax
                    // avoids a division by zero on fully transparent pixels.
                    const int g = qGray(px) * a / qMax(1, qAlpha(px));
                    line[x] = qRgba(g, g, g, a);
                }
            }
        }
        painter->drawImage(rect, image);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Here `size` counts logical units: 16 by 16 at scale 2 makes a pixmap of 32 by 32 pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm(size * scale);
        // Must be set before the painter opens, since paint reads the ratio from the device to
        // choose its resolution.
        pm.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, and the picture does not cover all of it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    // The caller owns the copy. The engine holds only a function pointer and two values, so copies
    // share nothing that could go stale.
    QIconEngine* clone() const override { return new TImageEngine(draw_, index_, dark_); }
    QString key() const override { return QStringLiteral("TImageEngine"); }

private:
    TVorImageList::TDraw draw_;
    int index_;
    bool dark_;
};

// Makes the list in `slot` on the first call and returns the same one afterwards; count, draw and
// dark matter only that first time. The slot keeps ownership, so callers must not delete the
// result.
const TVorImageList* MakeList(std::unique_ptr<TVorImageList>& slot, int count, TVorImageList::TDraw draw,
                              bool dark)
{
    // Without a GUI application the answer is null and the slot stays empty, so a later call can
    // still succeed. Callers have to expect null.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (!slot)
        slot = std::make_unique<TVorImageList>(count, draw, dark);
    return slot.get();
}

} // namespace

TVorImageList::TVorImageList(int count, TDraw draw, bool dark) : count_(count), draw_(draw), dark_(dark) {}

QIcon TVorImageList::Icon(int index) const
{
    // A number outside the list gives a null icon, not an error.
    if (index < 0 || index >= count_)
        return {};
    // QIcon takes ownership of the engine, which carries its own copy of what it needs, so the
    // icon does not depend on the list.
    return QIcon(new TImageEngine(draw_, index, dark_));
}

const TVorImageList* CmdImageList()
{
    // Each of these four functions has its own static slot, so the light and dark lists exist side
    // by side and last until the program ends.
    static std::unique_ptr<TVorImageList> list;
    return MakeList(list, kCmdCount, DrawCmd, false);
}

const TVorImageList* CmdImageListDark()
{
    static std::unique_ptr<TVorImageList> list;
    return MakeList(list, kCmdCount, DrawCmd, true);
}

const TVorImageList* ModeImgList()
{
    // The mode lists differ from the command lists in count and drawing function; the two must be
    // passed as a matching pair.
    static std::unique_ptr<TVorImageList> list;
    return MakeList(list, kModeCount, DrawMode, false);
}

const TVorImageList* ModeImgListDark()
{
    static std::unique_ptr<TVorImageList> list;
    return MakeList(list, kModeCount, DrawMode, true);
}
