// A drawing thread writes a layer picture while the main thread's painter
// works on it, with or without the lock that orders them. Started by
// PictureRaceTest under the thread checker, which must report the unlocked
// run through the project's suppressions.
//   picture_race unlocked|locked|copied draw|scaled|brush|convert WIDTH HEIGHT
// unlocked: the thread's writes and the painter's work are not ordered;
// locked: both hold one mutex; copied: the thread copies rows in with
// memcpy (a call the checker intercepts) instead of writing words.
// draw: the painter draws the picture into the frame at its own size, as
// the canvas composes; scaled: it draws a smaller picture smoothed and
// scaled over the whole picture; brush: it fills the picture with a brush
// of another picture; convert: it converts the picture to another format,
// as our code does, through ConvertedPicture. The last three are what Qt
// spreads over its thread pool for big pictures.
#include "foundation/CheckedPicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The thread writes every pixel with its own stores, as the drawing
// threads' direct fills and strokes do.
void WritePicture(uchar* bits, qsizetype stride, int width, int height, uint32_t colour)
{
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(bits + y * stride);
        for (int x = 0; x < width; ++x)
            line[x] = colour;
    }
}

void CopyPicture(uchar* bits, qsizetype stride, int width, int height, uint32_t colour)
{
    const std::vector<uint32_t> row(static_cast<size_t>(width), colour);
    for (int y = 0; y < height; ++y)
        std::memcpy(bits + y * stride, row.data(), row.size() * sizeof(uint32_t));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string mode = argv[1], use = argv[2];
    if (mode != "unlocked" && mode != "locked" && mode != "copied")
        return 2;
    if (use != "draw" && use != "scaled" && use != "brush" && use != "convert")
        return 2;
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // The pictures of the canvas: the layers' picture and the frame.
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    // What the painter brings in: a third of the picture's size, in stripes.
    QImage small(std::max(1, width / 3), std::max(1, height / 3), QImage::Format_RGB32);
    for (int y = 0; y < small.height(); ++y)
        std::memset(small.scanLine(y), y % 2 ? 0x40 : 0xc0, static_cast<size_t>(small.bytesPerLine()));
    QImage converted;
    // The memory the thread writes, taken before it starts.
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();

    std::mutex lock;
    const bool locked = mode == "locked";
    // Relaxed: it lets the painter run after the writes without ordering
    // them, so the checker's verdict does not hang on the timing.
    std::atomic<bool> written{false};
    std::thread drawing([&] {
        std::unique_lock guard(lock, std::defer_lock);
        if (locked)
            guard.lock();
        if (mode == "copied")
            CopyPicture(bits, stride, width, height, 0xff204080u);
        else
            WritePicture(bits, stride, width, height, 0xff204080u);
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    {
        std::unique_lock guard(lock, std::defer_lock);
        if (locked)
            guard.lock();
        if (use == "draw") {
            QPainter p(&frame);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(0, 0, width, height), picture, QRectF(0, 0, width, height));
        } else if (use == "scaled") {
            QPainter p(&picture);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, width, height), small);
        } else if (use == "brush") {
            QPainter p(&picture);
            p.fillRect(QRect(0, 0, width, height), QBrush(small));
        } else {
            converted = ConvertedPicture(picture, QImage::Format_RGB888);
        }
    }
    drawing.join();
    // What the painter made of the picture.
    const QImage& made = use == "draw" ? frame : use == "convert" ? converted : picture;
    std::printf("%08x\n", static_cast<unsigned>(made.pixel(width / 2, height / 2)));
    return 0;
}
