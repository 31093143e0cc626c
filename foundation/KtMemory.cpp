#include "foundation/KtMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ktmemory {

namespace {

// The first line of a small file, empty when it cannot be read.
std::string FirstLine(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return {};
    char buffer[256] = {};
    const bool read = std::fgets(buffer, sizeof buffer, f) != nullptr;
    std::fclose(f);
    if (!read)
        return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// A byte count written in decimal; 0 for "max", an empty file or anything
// else.
uint64_t Bytes(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 ? static_cast<uint64_t>(value) : 0;
}

// The value of a "Key:   N kB" line of /proc/meminfo, 0 when missing.
uint64_t MemInfo(const std::string& root, const char* key)
{
    std::FILE* f = std::fopen((root + "/proc/meminfo").c_str(), "re");
    if (!f)
        return 0;
    char line[256];
    uint64_t bytes = 0;
    const size_t keyLength = std::strlen(key);
    for (int lines = 0; lines < 200 && std::fgets(line, sizeof line, f); ++lines) {
        if (std::strncmp(line, key, keyLength) != 0 || line[keyLength] != ':')
            continue;
        unsigned long long kb = 0;
        if (std::sscanf(line + keyLength + 1, "%llu", &kb) == 1)
            bytes = static_cast<uint64_t>(kb) * 1024;
        break;
    }
    std::fclose(f);
    return bytes;
}

// The value of a "key N" line of a group's memory.stat, 0 when missing.
uint64_t StatValue(const std::string& path, const char* key)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return 0;
    char line[256];
    uint64_t value = 0;
    const size_t keyLength = std::strlen(key);
    for (int lines = 0; lines < 200 && std::fgets(line, sizeof line, f); ++lines) {
        if (std::strncmp(line, key, keyLength) != 0 || line[keyLength] != ' ')
            continue;
        std::string text(line + keyLength + 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        value = Bytes(text);
        break;
    }
    std::fclose(f);
    return value;
}

// A bound and what of it is used.
struct TBound {
    uint64_t limit = 0;
    uint64_t used = 0;
};

// The tightest limit of a group and the groups above it, `path` relative
// to the hierarchy's mount `mount`: `limitFile` holds the limit, `usageFile`
// the use of the group that sets it. The use counts the group's page cache,
// which the kernel takes back before it refuses memory: like MemAvailable
// for the machine, the inactive file pages (`inactiveKey` of memory.stat)
// are not counted as used.
TBound GroupBound(const std::string& mount, std::string path, const char* limitFile, const char* usageFile,
                  const char* inactiveKey)
{
    TBound bound;
    // A path of more levels than any system nests is not walked further.
    for (int level = 0; level < 64; ++level) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const std::string folder = mount + (path == "/" ? "" : path);
        const uint64_t limit = Bytes(FirstLine(folder + "/" + limitFile));
        if (limit != 0 && (bound.limit == 0 || limit < bound.limit)) {
            bound.limit = limit;
            bound.used = Bytes(FirstLine(folder + "/" + usageFile));
            bound.used -= std::min(bound.used, StatValue(folder + "/memory.stat", inactiveKey));
        }
        if (path.empty() || path == "/")
            break;
        const size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return bound;
}

// The cgroup bound of the process: the least among the v2 hierarchy and
// v1's memory controller.
TBound ControlGroupBound(const std::string& root)
{
    TBound best;
    const auto take = [&best](const TBound& b) {
        if (b.limit != 0 && (best.limit == 0 || b.limit < best.limit))
            best = b;
    };
    std::FILE* f = std::fopen((root + "/proc/self/cgroup").c_str(), "re");
    if (!f)
        return best;
    char buffer[4096];
    for (int lines = 0; lines < 100 && std::fgets(buffer, sizeof buffer, f); ++lines) {
        std::string line(buffer);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        // "hierarchy-id:controllers:path"
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (path.empty() || path.front() != '/')
            continue;
        if (id == "0" && controllers == ",,") {
            for (const char* mount : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
                take(GroupBound(root + mount, path, "memory.max", "memory.current", "inactive_file"));
        } else if (controllers.find(",memory,") != std::string::npos) {
            take(GroupBound(root + "/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes",
                            "total_inactive_file"));
        }
    }
    std::fclose(f);
    return best;
}

} // namespace

TMemoryLimit ReadMemoryLimit(const std::string& root, bool resourceLimits)
{
    TMemoryLimit out;
    uint64_t total = MemInfo(root, "MemTotal");
    if (total == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        total = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                          : uint64_t{1} << 30;
    }
    const uint64_t available = std::min(total, MemInfo(root, "MemAvailable"));
    out.bytes = total;
    out.used = total - (available != 0 ? available : total);
    out.room = total - out.used;
    const auto consider = [&out](uint64_t limit, uint64_t used, TMemorySource source) {
        if (limit == 0)
            return;
        used = std::min(used, limit);
        if (limit < out.bytes) {
            out.bytes = limit;
            out.used = used;
            out.source = source;
        }
        if (limit - used < out.room) {
            out.room = limit - used;
            out.roomSource = source;
        }
    };
    const TBound group = ControlGroupBound(root);
    consider(group.limit, group.used, TMemorySource::ControlGroup);
    if (resourceLimits) {
        const TAddressBound bound = ReadAddressBound(root);
        consider(bound.limit, bound.mapped, TMemorySource::AddressSpace);
    }
    return out;
}

TAddressBound ReadAddressBound(const std::string& root)
{
    TAddressBound out;
    // The address space mapped counts against both limits: the data
    // segment is part of it.
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::string statm = FirstLine(root + "/proc/self/statm");
    out.mapped = Bytes(statm.substr(0, statm.find(' '))) * static_cast<uint64_t>(std::max(1L, pageSize));
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            (out.limit == 0 || static_cast<uint64_t>(limit.rlim_cur) < out.limit))
            out.limit = static_cast<uint64_t>(limit.rlim_cur);
    }
    return out;
}

TMemoryLimit MemoryLimit()
{
    return ReadMemoryLimit("", true);
}

uint64_t HalfOfTheMemory(bool* limited)
{
    const TMemoryLimit limit = MemoryLimit();
    if (limited)
        *limited = limit.source != TMemorySource::Machine;
    return limit.bytes / 2;
}

uint64_t OperationRoom()
{
    return MemoryLimit().room / 4 * 3;
}

} // namespace ktmemory
