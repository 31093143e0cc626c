#include "foundation/PainterThreads.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The address space the process maps, read without taking memory.
uint64_t MappedBytes()
{
    char text[128] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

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
    const uint64_t mapped = MappedBytes();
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
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the bound";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the bound";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(PaintWithoutRoomForThreads()), ::testing::ExitedWithCode(0), "");
}
