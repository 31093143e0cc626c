#include "foundation/PainterThreads.h"
#include "common/TestSupport.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Paints large blended fills into a picture made before a bound of address
// space that leaves no room for another thread's stack. 0 once painted; a
// paint that waits for a piece no thread runs is ended by the alarm.
int PaintWithoutRoomForThreads()
{
    // Minutes for what takes a fraction of a second.
    ::alarm(120);
    KeepPainterThreads();
    QImage picture(3000, 3000, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    constexpr uint64_t kMiB = uint64_t {1} << 20;
    const uint64_t mapped = vortest::MappedBytes();
    rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(mapped + 2 * kMiB);
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    for (int i = 0; i < 4; ++i) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(20 * i, 80, 160, 128));
    }
    return picture.pixel(10, 10) != QColor(Qt::white).rgb() ? 0 : 1;
}

} // namespace

// The painter spreads a large fill over the pool's threads and waits for
// every piece: with the pool's threads made at start, a paint under a
// bound that leaves no room for a new thread still ends.
TEST(PainterThreadsDeathTest, APaintWithoutRoomForNewThreadsEnds)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer reserves more address space than the bound";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(PaintWithoutRoomForThreads()), ::testing::ExitedWithCode(0), "");
}
