#include "core/view/LayerStyle.h"

#include <algorithm>
#include <cmath>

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
    return kHatch[std::clamp(style, 0, 5)];
}

TVorMatrix ArrayElementBase(double magnification, double angle)
{
    TVorMatrix m;
    m.Scale(0, 0, std::fabs(magnification), magnification);
    m.Rotate(0, 0, angle);
    return m;
}
