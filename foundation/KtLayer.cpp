/*
 * Builds the record of a layout layer and paints its legend swatch. Construction either takes the
 * given colours and styles and brings them into range, or derives them from the layer id. Drawing
 * then turns the stored numbers into Qt colours, pens and brushes and paints one shape twice,
 * first into the mask and then into the swatch. Both passes share the pen, the brush pattern and
 * the size, so the two images match pixel for pixel.
 */
#include "foundation/KtLayer.h"

#include "foundation/KtNumberText.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace {

constexpr int32_t Rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// Indexed by id & 15.
constexpr int32_t kDefaultColors[16] = {
    Rgb(0, 128, 128),   Rgb(128, 128, 224), Rgb(96, 224, 96),  Rgb(32, 160, 160),
    Rgb(198, 188, 185), Rgb(128, 0, 128),   Rgb(128, 128, 0),  Rgb(192, 192, 192),
    Rgb(128, 128, 128), Rgb(0, 0, 255),     Rgb(0, 255, 0),    Rgb(0, 255, 255),
    Rgb(255, 0, 0),     Rgb(255, 0, 255),   Rgb(255, 255, 0),  Rgb(224, 224, 224),
};

// The inverse of Rgb: red sits in the lowest byte, so 65280 gives green 255 with red and blue 0.
// Bits above the lowest 24 are dropped.
QColor ToQColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Qt::PenStyle PenStyleOf(uint8_t lineStyle)
{
    switch (lineStyle) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

Qt::BrushStyle BrushStyleOf(int8_t fillStyle)
{
    switch (fillStyle) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    case 6: return Qt::NoBrush;
    // Takes in -1, the stored form of solid.
    default: return Qt::SolidPattern;
    }
}

// The outline covers columns 2 to w - 3 and rows 2 to h - 3.
void DrawSwatch(QImage* image, int w, int h, const QColor& line, const QColor& fill, Qt::PenStyle pen,
                Qt::BrushStyle brush)
{
    if (!image || image->isNull())
        return;
    QPainter p(image);
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    // The white ground is already painted, so an image too small for the outline stays plain
    // white.
    if (w < 5 || h < 5)
        return;
    p.setPen(QPen(line, 1, pen));
    p.setBrush(QBrush(fill, brush));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height: for w = 20
    // the width of 15 spans columns 2 to 17.
    p.drawRect(QRect(2, 2, w - 5, h - 5));
}

} // namespace

int32_t TQ5Layer::DefaultColor(int32_t id)
{
    // Ids repeat the table every 16 entries, so 17 takes entry 1; the mask also keeps a negative
    // id inside the table. 254 is tested first, as it would otherwise take entry 14.
    return id == 254 ? Rgb(186, 22, 246) : kDefaultColors[id & 15];
}

TQ5Layer::TQ5Layer(int32_t id, int32_t layerNumber, int32_t datatype, const std::string& name, int32_t fillColor,
                   int32_t lineColor, int8_t fillStyle, uint8_t lineStyle, bool polarity)
    : Id(id), LayerNumber(layerNumber), Datatype(datatype), FillColor(fillColor), LineColor(lineColor),
      FillStyle(fillStyle), LineStyle(lineStyle), Polarity(polarity)
{
    const std::string number = ktnum::FormatInteger(layerNumber);
    const std::string type = ktnum::FormatInteger(datatype);
    if (!name.empty())
        LongName = name;
    else
        LongName = datatype != 0 ? "Layer " + number + " Datatype " + type : "Layer " + number;
    ShortName = datatype != 0 ? "L" + number + "D" + type : "L" + number;
    // With -1 the line colour and both style arguments are ignored too.
    if (fillColor == -1) {
        FillColor = LineColor = DefaultColor(id);
        FillStyle = -1;
        LineStyle = 0;
    } else {
        Normalise();
    }
}

TQ5Layer::TQ5Layer(const TQ5Layer* other)
    : LongName(other->LongName), ShortName(other->ShortName), Id(other->Id), LayerNumber(other->LayerNumber),
      Datatype(other->Datatype), FillColor(other->FillColor), LineColor(other->LineColor),
      FillStyle(other->FillStyle), LineStyle(other->LineStyle), Visible(other->Visible), Locked(other->Locked),
      Selected(other->Selected), Polarity(other->Polarity), OutlineOnly(other->OutlineOnly)
{
    // The source's fields are public and may have changed since its construction, so the copied
    // values are checked again.
    Normalise();
}

void TQ5Layer::Normalise()
{
    if (LineColor < 0)
        LineColor = FillColor;
    // The cast turns negative styles into large values, so one comparison catches both ends: -1
    // becomes 255 and is stored as -1 again.
    if (static_cast<uint8_t>(FillStyle) > 6)
        FillStyle = -1;
    if (LineStyle > 4)
        LineStyle = 0;
}

void TQ5Layer::DrawBitmap(QImage* swatch, QImage* mask) const
{
    if (!swatch || swatch->isNull())
        return;
    const int w = swatch->width(), h = swatch->height();
    const Qt::PenStyle pen = PenStyleOf(LineStyle);
    const Qt::BrushStyle brush = BrushStyleOf(FillStyle);
    DrawSwatch(mask, w, h, Qt::black, Qt::black, pen, brush);
    DrawSwatch(swatch, w, h, ToQColor(LineColor), ToQColor(FillColor), pen, brush);
}
