// The picture of the clipboard layout that cut and copy announce.
#include "core/document/Q5Layout.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/VorGDICanvas.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

namespace {

const char* const kSvg = "image/svg+xml";
const char* const kPng = "image/png";

// The picture's physical size: 0.2 mm per logical unit, the size a pasted
// picture had always had.
constexpr int kPictureDpi = 127;

} // namespace

// Draws the active symbol's records into a buffer in memory, scaled to the bounds of symbol -1,
// and returns the encoded bytes. The result is empty for another MIME type, when no picture size
// is to be had, or when painting or encoding fails.
QByteArray TQ5Layout::ClipboardPicture(const QString& mimeType)
{
    const bool svg = mimeType == QLatin1String(kSvg);
    if (!svg && mimeType != QLatin1String(kPng))
        return {};
    StopThreads();
    int width = 0, height = 0;
    if (!ClipboardPictureSize(&width, &height))
        return {};
    TQ5Symbol* symbol = GetActiveSymbol();
    TQ5Symbol* main = FindSymbol(-1);
    const bool black = Engine && Engine->Black;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    QImage image;
    // Declared after the buffer, generator and image, so it is destroyed before the devices it
    // paints on.
    QPainter p;
    if (svg) {
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(width, height));
        generator.setViewBox(QRect(0, 0, width, height));
        // At 127 dpi a unit is 25.4 / 127 = 0.2 mm: a width of 500 comes out 100 mm wide.
        generator.setResolution(kPictureDpi);
        if (!p.begin(&generator))
            return {};
    } else {
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull() || !p.begin(&image))
            return {};
    }
    // A new QImage holds uninitialised pixels, so the background must be painted before anything
    // else.
    p.fillRect(QRect(0, 0, width, height), black ? Qt::black : Qt::white);
    PrepareDevice(p, black);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(QColor(255, 0, 0));
    {
        // A line has no extent across: the window gets one nanometre there
        // so that the scale stays finite.
        const std::array<double, 4> bounds = main->Bounds();
        double xmin = bounds[0], xmax = bounds[2], ymin = bounds[1], ymax = bounds[3];
        // A vertical line at x = 40 gets the window 39.5 to 40.5.
        if (xmax == xmin) {
            xmin -= 0.5;
            xmax += 0.5;
        }
        if (ymax == ymin) {
            ymin -= 0.5;
            ymax += 0.5;
        }
        TVorGDICanvas canvas(&p, this);
        canvas.SetMinMax(xmin, ymin, xmax, ymax, width, height);
        const TVorMatrix identity;
        // Records follow one another in memory; one of length zero ends the list.
        for (const TVorObject* o = symbol->GetFirstObject(nullptr); o && o->Length(); o = o->NextObject())
            canvas.DrawObject(o, &identity, 0);
    }
    // QSvgGenerator writes its document to the buffer only when painting ends, so the bytes are
    // complete only after this.
    p.end();
    // Only the PNG is still to be encoded here.
    if (!svg && !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}
