#include "core/objects/VorObjectList.h"

#include "core/objects/VorObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Process heap; a request whose byte size does not fit fails like a refusal.
constexpr uint64_t kCopiedWhenMinimized = 4096;

void* HeapRealloc(void* p, uint64_t words)
{
    if (words == 0 || words > std::numeric_limits<size_t>::max() / 8)
        return nullptr;
    return std::realloc(p, static_cast<size_t>(words) * 8);
}

} // namespace

uint64_t TVorObjectList::Offset(const TVorObject* object) const
{
    if (!object || !data)
        return 0;
    return static_cast<uint64_t>(object->Words() - data);
}

bool TVorObjectList::Holds(const TVorObject* object) const
{
    return data && object && object->Words() >= data && object->Words() < data + used;
}

TVorObject* TVorObjectList::Object(uint64_t offset) const
{
    return data ? reinterpret_cast<TVorObject*>(data + offset) : nullptr;
}

uint64_t* TVorObjectList::AllocMore(uint64_t words, uint64_t reserve, uint64_t least)
{
    least = std::max<uint64_t>(least, 16);
    const uint64_t base = data ? used : 0;
    for (;;) {
        const uint64_t want = base + words + reserve;
        const bool overflow = want < base + words;
        if (!overflow) {
            if (auto* p = static_cast<uint64_t*>(HeapRealloc(data, want))) {
                data = p;
                capacity = want;
                return data;
            }
        }
        if (reserve <= least)
            break;
        reserve = std::max(reserve / 2, least);
    }
    if (!data)
        capacity = 0;
    return nullptr;
}

uint64_t TVorObjectList::GrowthFor(uint64_t used, uint64_t reserve)
{
    // A new list starts with room for a few records, so that the many small
    // symbols of a deep or wide hierarchy stay small.
    constexpr uint64_t kFirstReserve = 32;
    const uint64_t small = std::max<uint64_t>(std::min(reserve, std::max(kFirstReserve, used)), 1);
    return std::max(small, used / 2);
}

uint64_t* TVorObjectList::Minimize()
{
    const uint64_t words = used + 1;
    // A small buffer moves into a block of its size, so that the block it
    // leaves stays whole for the next symbol of a file being read (shrunk in
    // place, it would leave a gap too small for that); a large one is
    // shrunk in place, with nothing to copy.
    uint64_t* p = nullptr;
    if (data && capacity <= kCopiedWhenMinimized && words < capacity) {
        p = static_cast<uint64_t*>(HeapRealloc(nullptr, words));
        if (p) {
            std::memcpy(p, data, static_cast<size_t>(words) * 8);
            std::free(data);
        }
    } else {
        p = static_cast<uint64_t*>(HeapRealloc(data, words));
    }
    if (!p)
        return nullptr;
    data = p;
    capacity = words;
    AddZero();
    return data;
}

void TVorObjectList::FreeData()
{
    std::free(data);
    data = nullptr;
}

TLayerObjectList::TLayerObjectList(TQ5Layer* l, uint64_t n) : layer(l), count(n)
{
    if (n)
        objects = new TVorObject*[n];
}

TLayerObjectList::~TLayerObjectList()
{
    delete[] objects;
}
