// What a peer answered stands in for a later run only when nothing that can
// change the answer changed: a wrong hit would let a test pass on a peer's
// reading of other bytes.
#include "common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Counts its runs in a file it is not told about, so that a run taken from
// the cache shows; writes its input in capitals to its output.
constexpr const char* kPeer = R"sh(#!/bin/sh
echo run >> "$(dirname "$0")/runs"
tr a-z A-Z < "$1" > "$2"
echo "printed $(cat "$1")"
[ "$(cat "$1")" != fail ]
)sh";

int Runs(const vortest::TempDir& dir)
{
    const std::string text = fs::exists(dir / "runs") ? vortest::ReadFile(dir / "runs") : std::string();
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace

TEST(PeerCache, AKeptAnswerStandsOnlyForTheSamePeerArgumentsAndInputBytes)
{
    vortest::TempDir dir, kept;
    const char* before = std::getenv("VORANT_PEER_CACHE");
    const std::string old = before ? before : "";
    setenv("VORANT_PEER_CACHE", kept.Path().c_str(), 1);

    vortest::WriteFile(dir / "peer.sh", kPeer);
    fs::permissions(dir / "peer.sh", fs::perms::owner_all);
    auto run = [&](const fs::path& in, const fs::path& out, const std::string& mode = "-") {
        vortest::PeerRun r;
        r.program = (dir / "peer.sh").string();
        r.arguments = {in.string(), out.string(), mode};
        r.inputs = {in};
        r.outputs = {out};
        return vortest::RunPeerCached(r);
    };

    vortest::WriteFile(dir / "a.txt", "abc");
    vortest::PeerResult first = run(dir / "a.txt", dir / "a.out");
    EXPECT_TRUE(first.finished);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.out, "printed abc\n");
    EXPECT_EQ(Runs(dir), 1);

    // The same bytes under other names: the kept answer, and its file.
    vortest::WriteFile(dir / "b.txt", "abc");
    vortest::PeerResult second = run(dir / "b.txt", dir / "b.out");
    EXPECT_EQ(second.out, "printed abc\n");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(vortest::ReadFile(dir / "b.out"), "ABC");
    EXPECT_EQ(Runs(dir), 1);

    // Other bytes, another argument: the peer runs.
    vortest::WriteFile(dir / "b.txt", "abd");
    EXPECT_EQ(run(dir / "b.txt", dir / "b.out").out, "printed abd\n");
    EXPECT_EQ(Runs(dir), 2);
    EXPECT_EQ(run(dir / "a.txt", dir / "a.out", "other").out, "printed abc\n");
    EXPECT_EQ(Runs(dir), 3);

    // A failed run is not kept.
    vortest::WriteFile(dir / "f.txt", "fail");
    EXPECT_EQ(run(dir / "f.txt", dir / "f.out").exitCode, 1);
    EXPECT_EQ(run(dir / "f.txt", dir / "f.out").exitCode, 1);
    EXPECT_EQ(Runs(dir), 5);

    // A folder or a path not there yet may be where the peer writes: never kept.
    vortest::WriteFile(dir / "c.txt", "xyz");
    for (int i = 0; i < 2; ++i) {
        vortest::PeerRun r;
        r.program = (dir / "peer.sh").string();
        r.arguments = {(dir / "c.txt").string(), (dir / "c.out").string()};
        r.inputs = {dir / "c.txt", dir.Path()};
        vortest::RunPeerCached(r);
    }
    EXPECT_EQ(Runs(dir), 7);

    // Without the cache every run is a run.
    setenv("VORANT_PEER_CACHE", "0", 1);
    run(dir / "a.txt", dir / "a.out");
    EXPECT_EQ(Runs(dir), 8);

    if (before)
        setenv("VORANT_PEER_CACHE", old.c_str(), 1);
    else
        unsetenv("VORANT_PEER_CACHE");
}
