// The clipping library catches what it meets inside a run, memory's
// failures too, and answers a plain failure: with each allocation of an
// operation failing in turn (alone, and with every one after it), the
// adapter either answers as without the failure or throws std::bad_alloc,
// never a refusal, a result cut short or the end of the process (the
// library's cleanup after a failure in its sweep frees blocks twice).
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
#include <utility>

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
    // Runs the operation, then ends the failures and prints its result
    // into `out`.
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
             allocationfaults::Stop();
             PrintTree(tree.children, out);
             return ok;
         }},
        {"exclusive or",
         [](std::string& out) {
             Paths64 result;
             const bool ok = BooleanOp(ClipType::Xor, FillRule::EvenOdd, Subjects(), Clips(), result);
             allocationfaults::Stop();
             out = Print(result);
             return ok;
         }},
        {"rounded grow",
         [](std::string& out) {
             Paths64 result;
             const bool ok = InflatePaths(Subjects(), 60, JoinType::Round, EndType::Polygon, 2.0, 0.5, result);
             allocationfaults::Stop();
             out = Print(result);
             return ok;
         }},
    };
    const std::pair<allocationfaults::TFail, const char*> ways[] = {
        {allocationfaults::TFail::Outright, "alone"},
        {allocationfaults::TFail::AndAllAfter, "and all after"},
    };
    for (const auto& [how, way] : ways) {
        for (const TOperation& op : operations) {
            std::string reference;
            allocationfaults::Fail(0);
            ASSERT_TRUE(op.run(reference)) << op.name;
            const uint64_t counted = allocationfaults::Counted();
            ASSERT_GT(counted, 10u) << op.name;
            uint64_t thrown = 0;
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
                    allocationfaults::Fail(nth, how);
                    try {
                        const bool ok = op.run(printed);
                        code = !ok ? 2 : printed == reference ? 0 : 3;
                    } catch (const std::bad_alloc&) {
                        code = 1;
                    }
                    ::_exit(code);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                const std::string at =
                    std::string(op.name) + ", " + way + ": allocation " + std::to_string(nth) + " of " + std::to_string(counted);
                if (!WIFEXITED(status)) {
                    ADD_FAILURE() << at << " ended the process (signal " << WTERMSIG(status) << ")";
                    continue;
                }
                const int code = WEXITSTATUS(status);
                thrown += code == 1;
                EXPECT_NE(code, 2) << at << " answered as a refusal";
                EXPECT_NE(code, 3) << at << " cut the result short";
            }
            EXPECT_GT(thrown, 0u) << op.name << ", " << way;
        }
    }
}
