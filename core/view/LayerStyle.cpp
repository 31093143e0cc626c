/*
 * Maps colour, line and hatch numbers to Qt's values, builds hatch tiles for raster operations and
 * tells whether a painter can mix by them.
 */
#include "core/view/LayerStyle.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>

// The top byte is ignored and the result is opaque: 0xFF8000 gives red 0, green 128, blue 255.
QColor LayerColor(int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

Qt::PenStyle LayerLineStyle(int style)
{
    switch (style) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

Qt::BrushStyle LayerHatch(int style)
{
    static constexpr Qt::BrushStyle kHatch[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // Negative styles take the first pattern.
    return kHatch[std::clamp(style, 0, 5)];
}

bool MixesByRasterOp(const QPainter* painter)
{
    const QPaintEngine* engine = painter ? painter->paintEngine() : nullptr;
    // A null painter, or one without an engine, gives false.
    return engine && engine->type() == QPaintEngine::Raster && engine->hasFeature(QPaintEngine::RasterOpModes);
}

QBrush LayerHatchBrush(const QColor& colour, int style, bool black)
{
    // The patterns repeat every 8 pixels from the device's origin, as the
    // tile does.
    QImage tile(8, 8, QImage::Format_RGB32);
    // A pattern brush leaves its gaps unpainted, so this ground shows through them.
    tile.fill(black ? Qt::black : Qt::white);
    QPainter p(&tile);
    p.fillRect(tile.rect(), QBrush(colour, LayerHatch(style)));
    p.end();
    return QBrush(tile);
}
