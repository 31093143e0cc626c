// Times flattening the view benchmark's layout (about a million shapes in
// 20 symbols placed as arrays and instances) into its main symbol, and
// deleting the duplicates among 200,000 rectangles of which 10 % are copies,
// beside the merge of the same rectangles, which deletes duplicates first.
//
//   bench_flatten [--skip-merge]

#include "foundation/KtProgramInfo.h"
#include "ViewBenchLayout.h"

#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

double Ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// 180,000 random rectangles and 20,000 copies of some of them, the copies
// spread through the list, all selected.
void DuplicatedRectangles(TQ5Symbol* s)
{
    // The copies are part of the 200,000: 180,000 rectangles are drawn at random and the other
    // 20,000 repeat some of them.
    constexpr int kCount = 200000, kCopies = kCount / 10;
    // The fixed seed gives every call the same rectangles, so the duplicates case and the merge
    // case in main work on equal input.
    std::mt19937 rng(5);
    const double field = 450000;
    // Whole numbers, so coordinates stay exact as doubles; a side is at least 100, which rules out
    // empty rectangles.
    std::uniform_int_distribution<int64_t> pos(0, int64_t(field)), size(100, 2000);
    struct Rect {
        double x1, y1, x2, y2;
    };
    std::vector<Rect> rects;
    for (int i = 0; i < kCount - kCopies; ++i) {
        const double x = double(pos(rng)), y = double(pos(rng));
        rects.push_back({x, y, x + double(size(rng)), y + double(size(rng))});
    }
    for (int i = 0; i < kCopies; ++i) {
        // Taken by value, because the insert below moves the elements. The pick runs over the list
        // as grown so far, so a copy can itself be copied and a rectangle can occur more than
        // twice.
        const Rect copy = rects[rng() % rects.size()];
        // The modulus is size + 1 so that the position after the last element can be drawn too.
        rects.insert(rects.begin() + std::ptrdiff_t(rng() % (rects.size() + 1)), copy);
    }
    for (const Rect& r : rects)
        s->AddRectangle(r.x1, r.y1, r.x2, r.y2, 1).Record();
    for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
        r->Select();
    s->EvaluateSelection();
}

} // namespace

static const char* const kUsage =
    "Usage: bench_flatten [--skip-merge]\n"
    "Flattens a layout of about a million shapes; deletes duplicates among\n"
    "200,000 rectangles beside their merge.\n";

int main(int argc, char** argv)
{
    if (const int status = KtDeveloperOptions(argc, argv, "bench_flatten", kUsage, {"--skip-merge"}); status >= 0)
        return status;
    // Has to precede the QApplication, which picks its platform plugin when constructed; a
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool merge = !(argc > 1 && std::strcmp(argv[1], "--skip-merge") == 0);
    {
        // Each case has a block of its own, so its layout is destroyed before the next one is
        // built.
        TQ5Layout layout;
        const int64_t shapes = viewbench::Build(layout);
        TQ5Symbol* main = layout.Symbols;
        main->UndoList->NewOperation();
        const auto start = std::chrono::steady_clock::now();
        main->Flatten();
        const double ms = Ms(start);
        std::printf("flatten: %.0f ms (%lld shapes placed, %llu records in the main symbol)\n", ms,
                    static_cast<long long>(shapes), static_cast<unsigned long long>(main->Records().Count()));
    }
    {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        DuplicatedRectangles(s);
        s->UndoList->NewOperation();
        const auto start = std::chrono::steady_clock::now();
        s->DeleteDuplicates(true);
        const double ms = Ms(start);
        // NumSelected serves as the count of rectangles left, which holds as long as the survivors
        // stay selected; DuplicatedRectangles selected all of them.
        std::printf("delete duplicates: %.0f ms (%u of 200000 rectangles left)\n", ms, s->NumSelected);
    }
    if (merge) {
        TQ5Layout layout;
        TQ5Symbol* s = layout.Symbols;
        DuplicatedRectangles(s);
        s->Extra().SingleLayer = 1;
        s->UndoList->NewOperation();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = s->Merge();
        // A failed merge is marked in the printed line but leaves the exit status at 0.
        std::printf("merge (duplicates deleted first): %.0f ms%s\n", Ms(start), ok ? "" : " (failed)");
    }
    return 0;
}
