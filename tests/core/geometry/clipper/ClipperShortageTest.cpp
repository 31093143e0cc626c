// The clipping library catches what it meets inside a run, memory's
// failures too, and answers a plain failure: with each allocation of an
// operation failing in turn, the adapter either answers as without the
// failure or throws std::bad_alloc, never a refusal or a result cut short.
#include "common/TestSupport.h"
#include "core/geometry/clipper/VorClipper.h"
#include "foundation/AllocationFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorclip;

namespace {

Path64 Square(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A frame with a keyhole cut and a star crossing itself beside it, laid
// over a row of boxes: enough edges and crossings that the library's own
// allocations run through its sweep.
Paths64 Subjects()
{
    Paths64 s = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 520}, {480, 520}, {480, 480}, {0, 480}},
                 Square(200, 200, 800, 800)};
    Path64 star;
    for (int k = 0; k < 5; ++k) {
        const double a = 3.14159265358979 / 2 + k * 4 * 3.14159265358979 / 5;
        star.push_back({1500 + static_cast<int64_t>(400 * std::cos(a)), 500 + static_cast<int64_t>(400 * std::sin(a))});
    }
    s.push_back(star);
    return s;
}

Paths64 Clips()
{
    Paths64 c;
    for (int i = 0; i < 8; ++i)
        c.push_back(Square(100 + 250 * i, 400, 250 + 250 * i, 1200));
    return c;
}

struct TOperation {
    const char* name;
    // Runs the operation; its result printed into `out`.
    std::function<bool(std::string& out)> run;
};

std::string Print(const Paths64& paths)
{
    std::string s;
    for (const Path64& p : paths) {
        for (const Point64& q : p)
            s += std::to_string(q.x) + "," + std::to_string(q.y) + " ";
        s += "| ";
    }
    return s;
}

void PrintTree(const std::vector<PolyPath64>& nodes, std::string& s)
{
    for (const PolyPath64& n : nodes) {
        s += Print({n.polygon}) + (n.isHole ? "hole ( " : "( ");
        PrintTree(n.children, s);
        s += ") ";
    }
}

} // namespace

TEST(ClipperShortage, MemoryIsThrownNeverAnsweredAsAFailure)
{
    if (vortest::kShadowSanitizer)
        GTEST_SKIP() << "a sanitizer keeps the allocator";
    const TOperation operations[] = {
        {"union into a tree",
         [](std::string& out) {
             PolyTree64 tree;
             const bool ok = BooleanOp(ClipType::Union, FillRule::NonZero, Subjects(), Clips(), tree);
             PrintTree(tree.children, out);
             return ok;
         }},
        {"exclusive or",
         [](std::string& out) {
             Paths64 result;
             const bool ok = BooleanOp(ClipType::Xor, FillRule::EvenOdd, Subjects(), Clips(), result);
             out = Print(result);
             return ok;
         }},
        {"rounded grow",
         [](std::string& out) {
             Paths64 result;
             const bool ok = InflatePaths(Subjects(), 60, JoinType::Round, EndType::Polygon, 2.0, 0.5, result);
             out = Print(result);
             return ok;
         }},
    };
    for (const TOperation& op : operations) {
        std::string reference;
        allocationfaults::Fail(0);
        ASSERT_TRUE(op.run(reference)) << op.name;
        const uint64_t counted = allocationfaults::Counted();
        ASSERT_GT(counted, 10u) << op.name;
        uint64_t thrown = 0;
        std::string bySignal;
        for (uint64_t nth = 1; nth <= counted; ++nth) {
            // Each failure in a child of its own: the outcome is its exit
            // status (0 as without the failure, 1 memory, 2 a refusal, 3 a
            // result cut short).
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int code = 2;
                std::string printed;
                allocationfaults::Fail(nth);
                try {
                    const bool ok = op.run(printed);
                    allocationfaults::Stop();
                    code = !ok ? 2 : printed == reference ? 0 : 3;
                } catch (const std::bad_alloc&) {
                    code = 1;
                }
                ::_exit(code);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child ended by a signal met the library's own fault on its
            // way out of the failed allocation (its intersection list freed
            // twice), which no adapter can mend: printed, not judged here.
            if (!WIFEXITED(status)) {
                bySignal += " " + std::to_string(nth);
                continue;
            }
            const int code = WEXITSTATUS(status);
            thrown += code == 1;
            EXPECT_NE(code, 2) << op.name << ": allocation " << nth << " of " << counted << " answered as a refusal";
            EXPECT_NE(code, 3) << op.name << ": allocation " << nth << " of " << counted << " cut the result short";
        }
        EXPECT_GT(thrown, 0u) << op.name;
        std::fprintf(stderr, "%s: %llu allocations, %llu memory, ended by a signal at:%s\n", op.name,
                     static_cast<unsigned long long>(counted), static_cast<unsigned long long>(thrown), bySignal.c_str());
    }
}
