/*
 * Reads a picture file in the constructor and produces on demand the recoloured variant that a
 * view paints. The constructor fills the public image, its size and the reference points; a failed
 * load leaves the image null and those numbers zero. Shown works from that image and never changes
 * it. Its mutable cache holds one variant with its key, and a lock covers both, so threads can
 * share a const object.
 */
#include "core/objects/VorBkBitmap.h"

#include "foundation/CheckedPicture.h"

#include <QFile>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t NextPictureId()
{
    static std::atomic<int64_t> counter{0};
    return ++counter;
}

double Fading(int level)
{
    switch (level) {
    case 0: return 0.4;
    case 1: return 0.7;
    case 2: return 1.0;
    default: return 0.5;
    }
}

double Contrast(int level)
{
    switch (level) {
    case 0: return 1.0;
    case 1: return 0.7;
    case 2: return 0.4;
    default: return 0.5;
    }
}

} // namespace

TVorBkBitmap::TVorBkBitmap(const std::string& name) : fileName(name), Id(NextPictureId())
{
    if (!fileName.empty()) {
        // A pipe or a device could keep the open or the read waiting for
        // ever: only a regular file is read, opened without waiting.
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The check asks the open descriptor, not the name, so the file tested is the very one
        // read afterwards.
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // Named, so that the reader takes the suffix as its first guess
            // and the content after it, as for a reader given the name.
            QFile file(QString::fromStdString(fileName));
            // Once the open succeeds, QFile owns the descriptor and closes it; only the failing
            // branch may close it by hand.
            if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                QImageReader reader(&file);
                QImage loaded;
                if (reader.read(&loaded) && !loaded.isNull())
                    image = ConvertedPicture(loaded, QImage::Format_ARGB32);
            } else {
                ::close(fd);
            }
        } else {
            // A name that could not be opened at all leaves NotRegular false.
            if (fd >= 0) {
                NotRegular = true;
                ::close(fd);
            }
        }
    }
    if (!image.isNull()) {
        width = image.width();
        height = image.height();
    }
    // A picture of 200 x 100 gives (20, 90), (180, 90), (180, 10).
    const double w = width, h = height;
    const double points[6] = {0.1 * w, 0.9 * h, 0.9 * w, 0.9 * h, 0.9 * w, 0.1 * h};
    for (int i = 0; i < 6; ++i)
        source[i] = static_cast<float>(points[i]);
}

QImage TVorBkBitmap::Shown(int fading, int contrast, bool invert, bool black) const
{
    // After the clamp both levels run from 0 to 4, and contrast, invert and black together stay
    // below 20, so no two variants share a key. Fading 2, contrast 0 on black gives 60 + 4 + 1 =
    // 65. Keys are never negative, so the initial -1 matches none.
    const int key = (std::clamp(fading, -1, 3) + 1) * 20 + (std::clamp(contrast, -1, 3) + 1) * 4 + invert * 2 + black;
    std::lock_guard guard(shownLock_);
    if (key == shownKey_ || image.isNull())
        return image.isNull() ? image : shown_;
    const double a = Fading(fading), c = Contrast(contrast);
    const double s = invert ? -c : c;
    // On white, the plain picture keeps white at 1 and lifts black to 1 - c, while the inverted
    // one turns black to 1 and white to 1 - c. On black, the values run between 0 and c instead.
    const double t = invert ? (black ? c : 1.0) : (black ? 0.0 : 1.0 - c);
    const double background = black ? 0.0 : 1.0;
    // Colour scale and shift, then gamma, per channel value.
    double level[256];
    for (int v = 0; v < 256; ++v)
        level[v] = std::pow(std::clamp(s * v / 255.0 + t, 0.0, 1.0), 2.0);
    QImage out(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Fading scales the pixel's own alpha: an opaque black pixel at fading 0 and contrast
            // 0 on white gives 255 * 0.6 = 153.
            const double alpha = a * qAlpha(in[x]) / 255.0;
            auto mix = [&](int v) {
                return static_cast<int>(std::lround(255.0 * (alpha * level[v] + (1.0 - alpha) * background)));
            };
            o[x] = qRgb(mix(qRed(in[x])), mix(qGreen(in[x])), mix(qBlue(in[x])));
        }
    }
    shown_ = out;
    shownKey_ = key;
    return shown_;
}
