/*
 * Turns a cursor number into a QCursor. For the editor's own numbers, Own picks a path function
 * and a hot spot, Make strokes that path into a 32 x 32 pixmap, and EditCursorShape keeps the
 * result for later calls. Other numbers go through Standard to one of Qt's shapes.
 */
#include "core/view/EditCursors.h"

#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <cmath>
#include <optional>

namespace {

constexpr int kSize = 32;

// A double arrow through the centre along (dx, dy).
QPainterPath DoubleArrow(double dx, double dy)
{
    const double len = std::hypot(dx, dy);
    // (ux, uy) is the unit direction and (nx, ny) its normal; a zero vector would divide by zero.
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    const QPointF c(kSize / 2.0, kSize / 2.0);
    const QPointF a = c + QPointF(ux, uy) * 11, b = c - QPointF(ux, uy) * 11;
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    for (const auto& [tip, sign] : {std::pair{a, -1.0}, std::pair{b, 1.0}}) {
        // The sign turns each head's barbs back towards the centre: for (1, 0) the tip a is (27,
        // 16) and its barbs end at (22, 20) and (22, 12).
        p.moveTo(tip + QPointF(ux, uy) * (5 * sign) + QPointF(nx, ny) * 4);
        p.lineTo(tip);
        p.lineTo(tip + QPointF(ux, uy) * (5 * sign) - QPointF(nx, ny) * 4);
    }
    return p;
}

QPainterPath Magnifier(bool plus)
{
    QPainterPath p;
    p.addEllipse(QPointF(13, 13), 8, 8);
    // The lens reaches about 18.7 on the diagonal, so the handle starts just outside it.
    p.moveTo(19, 19);
    p.lineTo(28, 28);
    p.moveTo(9, 13);
    p.lineTo(17, 13);
    if (plus) {
        p.moveTo(13, 9);
        p.lineTo(13, 17);
    }
    return p;
}

QPainterPath Rotate()
{
    QPainterPath p;
    p.arcMoveTo(QRectF(6, 6, 20, 20), 120);
    // Qt's angles run counter-clockwise, so -270 sweeps clockwise from 120 to -150 degrees, ending
    // at the lower left and leaving the left quarter open.
    p.arcTo(QRectF(6, 6, 20, 20), 120, -270);
    const QPointF end = p.currentPosition();
    p.moveTo(end + QPointF(-5, -1));
    p.lineTo(end);
    p.lineTo(end + QPointF(1, -5));
    return p;
}

QPainterPath Node()
{
    QPainterPath p;
    p.addRect(QRectF(12, 12, 8, 8));
    p.moveTo(16, 2);
    p.lineTo(16, 10);
    p.moveTo(16, 22);
    p.lineTo(16, 30);
    p.moveTo(2, 16);
    p.lineTo(10, 16);
    p.moveTo(22, 16);
    p.lineTo(30, 16);
    return p;
}

QPainterPath Cross()
{
    QPainterPath p;
    p.moveTo(16, 3);
    p.lineTo(16, 29);
    p.moveTo(3, 16);
    p.lineTo(29, 16);
    return p;
}

QPainterPath Hand()
{
    QPainterPath p;
    p.addRoundedRect(QRectF(9, 15, 15, 12), 4, 4);
    for (int i = 0; i < 4; ++i)
        p.addRoundedRect(QRectF(9 + 4 * i, 6 + (i == 0 || i == 3 ? 3 : 0), 3, 11), 1.5, 1.5);
    p.addRoundedRect(QRectF(4, 16, 7, 3), 1.5, 1.5);
    // Merges the overlapping palm, fingers and thumb into one outline, or their inner edges would
    // be stroked too.
    return p.simplified();
}

// Strokes the path twice, wide white and then thin black, which leaves a white rim of (4 - 1.6) /
// 2 = 1.2 pixels on either side, so the cursor shows on dark and light ground.
QCursor Make(const QPainterPath& path, QPoint hotSpot, bool filled)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (filled)
        painter.setBrush(Qt::white);
    painter.drawPath(path);
    painter.end();
    return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

QCursor Own(int number)
{
    const QPoint centre(kSize / 2, kSize / 2);
    switch (number) {
    case ecZoomIn: return Make(Magnifier(true), QPoint(13, 13), false);
    case ecZoomOut: return Make(Magnifier(false), QPoint(13, 13), false);
    case ecRotate: return Make(Rotate(), centre, false);
    case ecNode: return Make(Node(), centre, false);
    case ecCross: return Make(Cross(), centre, false);
    case ecHand: return Make(Hand(), centre, true);
    // y grows downwards, so (1, -1) points to the upper right.
    case ecSizeNESW: return Make(DoubleArrow(1, -1), centre, false);
    case ecSizeNWSE: return Make(DoubleArrow(1, 1), centre, false);
    case ecSizeWE: return Make(DoubleArrow(1, 0), centre, false);
    // Only ecSizeNS is left here, as the caller has checked the range.
    default: return Make(DoubleArrow(0, 1), centre, false);
    }
}

Qt::CursorShape Standard(int number)
{
    switch (number) {
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

QCursor EditCursorShape(int number)
{
    // This test also keeps the index into the array below in bounds; slot 0 stays empty.
    if (number < ecZoomIn || number > ecSizeNS)
        return QCursor(Standard(number));
    // Made once, on first use: pixmaps need the application.
    static std::array<std::optional<QCursor>, ecSizeNS + 1> made;
    std::optional<QCursor>& c = made[static_cast<size_t>(number)];
    if (!c)
        c = Own(number);
    return *c;
}
