// Drawing reads the records in place and keeps its scratch in the drawing
// thread: once a frame has grown the thread's buffers, further frames of the
// same shapes allocate nothing. Every heap allocation of a thread that counts
// is counted here, through malloc and so through operator new too.
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/DrawingThread.h"
#include "tests/common/LayoutRecords.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VOR_COUNT_THROUGH_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VOR_COUNT_THROUGH_SANITIZER 1
#endif

namespace {

// Each thread counts its own allocations, and only while it measures; the
// others (Qt's, the test framework's) may allocate as they like.
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;

void CountAllocation()
{
    if (t_counting)
        ++t_allocations;
}

} // namespace

#ifdef VOR_COUNT_THROUGH_SANITIZER
// The sanitizer's runtime calls these hooks on every allocation.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void OnMalloc(const volatile void*, size_t) { CountAllocation(); }
void OnFree(const volatile void*) {}

struct THooks {
    THooks() { __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree); }
} g_hooks;

} // namespace
#else
// The process's allocator, counted: the C library's own entry points do the
// work.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept
{
    CountAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    CountAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept
{
    CountAllocation();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    CountAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    CountAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) noexcept
{
    CountAllocation();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept
{
    CountAllocation();
    return __libc_pvalloc(size);
}

void free(void* p) noexcept { __libc_free(p); }
}
#endif

namespace {

// The calling thread's allocations while it lives.
class TCounting {
public:
    TCounting() : before_(t_allocations) { t_counting = true; }
    ~TCounting() { t_counting = false; }
    TCounting(const TCounting&) = delete;
    TCounting& operator=(const TCounting&) = delete;
    uint64_t Count() const { return t_allocations - before_; }

private:
    uint64_t before_;
};

// A star of n points about (cx, cy), its radii alternating between r and
// r / 2; fine coordinates where `fine` (a quarter nanometre off).
std::vector<double> Star(double cx, double cy, double r, unsigned n, bool fine)
{
    std::vector<double> xy;
    for (unsigned i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n, s = i % 2 ? r / 2 : r;
        xy.push_back(std::round(cx + s * std::cos(a)) + (fine ? 0.25 : 0));
        xy.push_back(std::round(cy + s * std::sin(a)));
    }
    return xy;
}

// A layout whose main symbol holds many polygons of 33 to 90 points in a
// window of 0..10000 nm (whole and fine points, inside the window, cut by
// its edges, below a pixel) and one of several other shapes. The polygons
// are a few pixels wide, as in a layout of many small shapes: the painter
// itself takes heap memory for outlines of more than 128 pixel corners and
// for fills of many pixels, which is the toolkit's and not the drawing's.
class DrawAllocations : public testing::Test {
protected:
    void SetUp() override
    {
        TQ5Symbol* s = layout_.Symbols;
        int k = 0;
        for (double y = -500; y < 10500; y += 250)
            for (double x = -500; x < 10500; x += 250, ++k) {
                const unsigned n = k % 3 == 0 ? 33 : k % 3 == 1 ? 64 : 90;
                ASSERT_NE(vortest::AddPolygon(s, Star(x, y, 120, n, k % 2 != 0), 1), nullptr);
            }
        for (int i = 0; i < 50; ++i)
            ASSERT_NE(vortest::AddPolygon(s, Star(37 * i, 5000, 3, 64, false), 1), nullptr);
        polygons_ = 0;
        for (const TVorObject* o = s->GetObjectList(); o && o->Length(); o = o->NextObject())
            ++polygons_;
        ASSERT_NE(vortest::AddRect(s, 10, 20, 800, 900, 1), nullptr);
        ASSERT_NE(s->AddBox(4000, 4000, 3000, 500, 30, 1).Record(), nullptr);
        ASSERT_NE(s->AddTrapezoid(0, 0, 2000, 0, 1500, 800, 500, 800, 1).Record(), nullptr);
        ASSERT_NE(s->AddRPoly(7000, 7000, 7600, 7000, 40, 1).Record(), nullptr);
        ASSERT_NE(s->AddCircle(2000, 8000, 900, 1).Record(), nullptr);
        ASSERT_NE(s->AddRing(8000, 2000, 900, 200, 1).Record(), nullptr);
        ASSERT_NE(s->AddArc(5000, 2000, 6000, 2000, 5000, 3000, 64, false, false, 1).Record(), nullptr);
    }

    // One frame: every record drawn as it stands and under each placement.
    void Frame(TDrawingThread& thread, bool polygonsOnly) const
    {
        static const TVorMatrix placements[] = {
            TVorMatrix(1, 0, 0, 1, 150, -75),
            TVorMatrix(0, -1.5, 1.5, 0, 10000, 0),
            TVorMatrix(-0.8, 0.3, 0.3, 0.8, 9000, 1000),
        };
        int i = 0;
        for (const TVorObject* o = layout_.Symbols->GetObjectList(); o && o->Length(); o = o->NextObject(), ++i) {
            if (polygonsOnly && i >= polygons_)
                break;
            thread.DrawShape(o, nullptr);
            for (const TVorMatrix& m : placements)
                thread.DrawShape(o, &m);
        }
    }

    // Draws `frames` frames into a picture of its own in the given format;
    // the allocations of the frames after the first.
    uint64_t AllocationsAfterTheFirstFrame(QImage::Format format, bool polygonsOnly, int frames, bool* drew) const
    {
        QImage image(400, 400, format);
        image.fill(Qt::white);
        uint64_t counted = 0;
        {
            TDrawingThread thread(&image, 0, 0, 10000, 10000);
            Frame(thread, polygonsOnly);
            const TCounting counting;
            for (int f = 1; f < frames; ++f)
                Frame(thread, polygonsOnly);
            counted = counting.Count();
        }
        int black = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                black += (image.pixel(x, y) & 0xFFFFFF) == 0;
        *drew = black > 1000;
        return counted;
    }

    TQ5Layout layout_;
    int polygons_ = 0;
};

// The counting itself sees what it must.
TEST_F(DrawAllocations, TheCountSeesEveryKindOfAllocation)
{
    uint64_t counted = 0;
    {
        const TCounting counting;
        delete new int(5);
        std::vector<double> v(1000);
        v.resize(5000);
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::black);
        counted = counting.Count();
    }
    EXPECT_GE(counted, 4u);
    const uint64_t after = t_allocations;
    delete new int(5);
    EXPECT_EQ(t_allocations, after);
}

TEST_F(DrawAllocations, PolygonsAllocateNothingAfterTheFirstFrame)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8}) {
        bool drew = false;
        EXPECT_EQ(AllocationsAfterTheFirstFrame(format, true, 4, &drew), 0u) << format;
        EXPECT_TRUE(drew) << format;
    }
}

TEST_F(DrawAllocations, OtherShapesAllocateNothingAfterTheFirstFrame)
{
    bool drew = false;
    EXPECT_EQ(AllocationsAfterTheFirstFrame(QImage::Format_RGB32, false, 3, &drew), 0u);
    EXPECT_TRUE(drew);
}

// Each drawing thread keeps its own buffers: threads drawing side by side
// allocate nothing after their first frames either.
TEST_F(DrawAllocations, ThreadsSideBySideAllocateNothingAfterTheirFirstFrames)
{
    constexpr int kThreads = 4;
    std::vector<uint64_t> counted(kThreads, 1);
    std::vector<char> drew(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            bool d = false;
            counted[t] = AllocationsAfterTheFirstFrame(t % 2 ? QImage::Format_Grayscale8 : QImage::Format_RGB32,
                                                       true, 3, &d);
            drew[t] = d;
        });
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(counted[t], 0u) << t;
        EXPECT_TRUE(drew[t]) << t;
    }
}

} // namespace
