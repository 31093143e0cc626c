// The memory limit read from the files a system states it in: the cgroup
// hierarchies (v1, v2, both), the groups above the process's own, a
// container that hides its group's path, and files that say nothing
// usable; an address-space limit set on the process.
#include "common/TestSupport.h"
#include "foundation/KtMemory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using ktmemory::TMemorySource;

namespace {

// The operand is 64 bits wide before the shift, so products such as 8 * kGiB do not overflow an
// int.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A file below the fixture's root, its folders made.
void Write(const std::string& root, const std::string& path, const std::string& text)
{
    // Joined as strings because the paths start with a slash: the path operator / would take such
    // a path as absolute and drop the root, writing to the real /proc or /sys.
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// One made-up system: the files it shows to the process and the limit that must be read from them.
struct TCase {
    // Shown by SCOPED_TRACE when an expectation of this case fails.
    const char* name;
    // proc/self/cgroup, then files below sys/fs/cgroup and their contents.
    const char* cgroup;
    // Paths are relative to sys/fs/cgroup and carry no leading slash; the loop adds the folder.
    std::vector<std::pair<std::string, std::string>> files;
    // The tightest limit found, or the machine's total memory when no group sets one.
    uint64_t bytes;
    TMemorySource source;
    // What may still be taken under that limit: the limit less the use, where inactive file pages
    // do not count as use. It stays between 0 and the limit.
    uint64_t room;
};

} // namespace

// Each case lays out a small file tree, reads the limit with that tree as root, and compares size,
// source and room. The machine's memory is the same throughout, so a result differing from it must
// come from the group files.
TEST(KtMemory, ReadsTheTightestLimitOfTheControlGroups)
{
    // The computer: 8 GiB, 6 GiB of it available.
    const uint64_t total = 8 * kGiB, available = 6 * kGiB;
    const TMemorySource machine = TMemorySource::Machine, group = TMemorySource::ControlGroup;
    // This is 2^63 - 4096, the largest multiple of a 4 KiB page in a signed 64-bit number. Version
    // 1 has no word such as "max", so an unlimited group shows a number far above the machine's 8
    // GiB, and the machine must win.
    const std::string unlimitedV1 = "9223372036854771712";
    // In the page cache cases the limit is 1024 MiB, the use 1000 MiB and the inactive file pages
    // 800 MiB; 200 MiB really count, leaving 824 MiB. Version 1 must take total_inactive_file,
    // since its plain inactive_file is 1 here. The stat must come from the group whose limit
    // applies: with a at 512 MiB, 500 used and 400 inactive, the room is 412 MiB, whatever a/b
    // says.
    const TCase cases[] = {
        {"v2, the process's own group", "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/memory.max", "1073741824\n"}, {"user.slice/app.scope/memory.current", "104857600\n"}},
         kGiB, group, kGiB - 100 * kMiB},
        {"v2, a group above is tighter", "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/memory.max", "max\n"},
          {"user.slice/memory.max", "536870912\n"},
          {"user.slice/memory.current", "268435456\n"}},
         512 * kMiB, group, 256 * kMiB},
        {"v2, no limit anywhere", "0::/user.slice/app.scope\n",
         {{"user.slice/app.scope/memory.max", "max\n"}, {"user.slice/memory.max", "max\n"}},
         total, machine, available},
        {"v2 in a container: the mount's root is the container", "0::/\n",
         {{"memory.max", "2147483648\n"}, {"memory.current", "0\n"}}, 2 * kGiB, group, 2 * kGiB},
        {"v2 under the unified mount of a hybrid system", "0::/app\n",
         {{"unified/app/memory.max", "3221225472\n"}}, 3 * kGiB, group, 3 * kGiB},
        {"v1, unlimited", "4:memory:/process_api/abc\n1:cpu:/\n0::/\n",
         {{"memory/process_api/abc/memory.limit_in_bytes", unlimitedV1}}, total, machine, available},
        {"v1, the group's limit", "9:cpu,memory:/batch/job\n",
         {{"memory/batch/job/memory.limit_in_bytes", "1500000000\n"},
          {"memory/batch/job/memory.usage_in_bytes", "500000000\n"},
          {"memory/batch/memory.limit_in_bytes", unlimitedV1}},
         1500000000, group, 1000000000},
        {"v1 in a container that hides its path", "4:memory:/docker/0123abcd\n",
         {{"memory/memory.limit_in_bytes", "1073741824\n"}, {"memory/memory.usage_in_bytes", "0\n"}}, kGiB, group,
         kGiB},
        {"v1 and v2 both: the tighter", "4:memory:/a\n0::/b\n",
         {{"memory/a/memory.limit_in_bytes", "2147483648\n"}, {"b/memory.max", "1073741824\n"}}, kGiB, group, kGiB},
        {"v2, the group's inactive page cache is room", "0::/a\n",
         {{"a/memory.max", "1073741824\n"},
          {"a/memory.current", "1048576000\n"},
          {"a/memory.stat", "anon 104857600\nfile 943718400\nactive_file 104857600\ninactive_file 838860800\n"}},
         kGiB, group, kGiB - 200 * kMiB},
        {"v2, the stat of the group that sets the limit", "0::/a/b\n",
         {{"a/memory.max", "536870912\n"},
          {"a/memory.current", "524288000\n"},
          {"a/memory.stat", "inactive_file 419430400\n"},
          {"a/b/memory.stat", "inactive_file 1\n"}},
         512 * kMiB, group, 412 * kMiB},
        {"v1, the hierarchy's inactive page cache is room", "4:memory:/job\n",
         {{"memory/job/memory.limit_in_bytes", "1073741824\n"},
          {"memory/job/memory.usage_in_bytes", "1048576000\n"},
          {"memory/job/memory.stat", "cache 943718400\ninactive_file 1\ntotal_cache 943718400\n"
                                     "total_inactive_file 838860800\n"}},
         kGiB, group, kGiB - 200 * kMiB},
        {"more inactive pages than use: the whole limit, no more", "0::/a\n",
         {{"a/memory.max", "1073741824\n"},
          {"a/memory.current", "104857600\n"},
          {"a/memory.stat", "inactive_file 209715200\n"}},
         kGiB, group, kGiB},
        {"a stat that says nothing usable", "4:memory:/b\n",
         {{"memory/b/memory.limit_in_bytes", "1073741824\n"},
          {"memory/b/memory.usage_in_bytes", "104857600\n"},
          {"memory/b/memory.stat", "total_inactive_filex 5\ntotal_inactive_file lots\n"}},
         kGiB, group, kGiB - 100 * kMiB},
        {"use past the limit leaves no room", "0::/a\n",
         {{"a/memory.max", "1073741824\n"}, {"a/memory.current", "2147483648\n"}}, kGiB, group, 0},
        {"files that say nothing usable", "0::/a\nbroken line\n7:memory\n",
         {{"a/memory.max", "lots\n"}, {"memory.max", "\n"}, {"memory/memory.limit_in_bytes", "-5"}}, total, machine,
         available},
        {"no cgroup file", nullptr, {}, total, machine, available},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, removed at the end of the loop body, so no file of one
        // case can be found by the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string root = dir.path().toStdString();
        // In kB, 8388608 is 8 GiB and 6291456 is 6 GiB, the total and available of above. MemFree
        // is different on purpose: a reader that took it for the room would fail the cases without
        // a group limit.
        Write(root, "/proc/meminfo",
              "MemTotal:        8388608 kB\nMemFree:         1000000 kB\nMemAvailable:    6291456 kB\n");
        // A null cgroup leaves the file out altogether, which is not the same as an empty file.
        if (c.cgroup)
            Write(root, "/proc/self/cgroup", c.cgroup);
        for (const auto& [path, text] : c.files)
            Write(root, "/sys/fs/cgroup/" + path, text);
        const ktmemory::TMemoryLimit limit = ktmemory::ReadMemoryLimit(root, false);
        EXPECT_EQ(limit.bytes, c.bytes);
        EXPECT_EQ(limit.source, c.source);
        EXPECT_EQ(limit.room, c.room);
    }
}

// Under an address-space limit (as `prlimit --as` sets it) the limit is
// that, and the room what is not mapped yet. In a child, whose limit dies
// with it.
TEST(KtMemory, FollowsTheAddressSpaceLimit)
{
    // Read before the fork, as the bound the child's own limit must stay below to be the tightest
    // one.
    const ktmemory::TMemoryLimit free = ktmemory::MemoryLimit();
    ASSERT_GT(free.bytes, 0u);
    // The address sanitizer maps terabytes of shadow up front: no
    // address-space limit can be set under it.
    if (vortest::MappedBytes() + 256 * kMiB >= free.bytes)
        GTEST_SKIP() << "the process maps more than the machine's memory already";
    // The limit is set in a child because it holds for a whole process and would starve the tests
    // that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status only: a failed expectation recorded here would
    // stay in the child's memory. It leaves by _exit, so that it neither runs the parent's exit
    // handlers nor flushes output buffers copied by the fork.
    if (child == 0) {
        // A limit 256 MiB above what the process maps now.
        const uint64_t mapped = vortest::MappedBytes();
        // The 256 MiB on top leave the child room to allocate while it reads its limits.
        const uint64_t wanted = mapped + 256 * kMiB;
        rlimit limit{};
        // Fetched first so that the hard limit keeps its value; only the soft one is lowered.
        getrlimit(RLIMIT_AS, &limit);
        // Status 4 means the set-up does not fit: the mapped size reads as zero, or the wanted
        // limit is not below the one already in force.
        if (mapped == 0 || wanted >= free.bytes)
            _exit(4);
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        const ktmemory::TMemoryLimit under = ktmemory::MemoryLimit();
        bool limited = false;
        const uint64_t half = ktmemory::HalfOfTheMemory(&limited);
        // The bound on room matters besides the sum: the numbers are unsigned, so a room that
        // wrapped around could still add up to the wanted limit.
        const bool ok = under.bytes == wanted && under.source == TMemorySource::AddressSpace && limited &&
                        half == wanted / 2 && under.room <= wanted && under.room + under.used == wanted &&
                        under.used > 0 && ktmemory::OperationRoom() <= under.room;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting for this very child also clears it from the process table.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is settled before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
