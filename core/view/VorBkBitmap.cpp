/*
 * Loads a background picture from a file at construction, gives it a process-wide id and derives
 * three reference points from its size; an empty name or unreadable file leaves the image null.
 */
#include "core/view/VorBkBitmap.h"

#include <QImageReader>
#include <QString>

#include <atomic>

namespace {

int64_t NextPictureId()
{
    static std::atomic<int64_t> counter{0};
    return ++counter;
}

} // namespace

TVorBkBitmap::TVorBkBitmap(const std::string& name) : fileName(name), Id(NextPictureId())
{
    if (!fileName.empty()) {
        QImageReader reader(QString::fromStdString(fileName));
        // Colour pictures and masks are drawn alike as 32-bit pixels.
        QImage loaded;
        if (reader.read(&loaded) && !loaded.isNull())
            image = loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!image.isNull()) {
        width = image.width();
        height = image.height();
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // A 200 by 100 picture gets (20, 90), (180, 90) and (180, 10).
    const float points[6] = {0.1f * w, 0.9f * h, 0.9f * w, 0.9f * h, 0.9f * w, 0.1f * h};
    std::copy(points, points + 6, source);
}
