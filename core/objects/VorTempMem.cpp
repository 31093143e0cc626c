/*
 * Hands out a reusable scratch buffer of 8-byte words that grows on demand. The typed requests
 * size it through Pt_i64, while the Pt_obj that takes a record deals itself with one already lying
 * in the buffer. A later request on the same object may free or overwrite what an earlier one
 * returned, so results are short-lived. When such a record has to move, its old block is parked in
 * retired_ and stays readable until the next request.
 */
#include "core/geometry/VorTempMem.h"

#include "core/objects/VorObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Destroyed in the reverse order: third, second, first.
TVorTempMem TempMem;
TVorTempMem TempMem2;
TVorTempMem TempMem3;

TVorTempMem::~TVorTempMem()
{
    std::free(retired_);
    std::free(data_);
}

void TVorTempMem::FreeRetired()
{
    std::free(retired_);
    retired_ = nullptr;
}

bool TVorTempMem::Contains(const void* p) const
{
    const auto* w = static_cast<const uint64_t*>(p);
    return data_ && w >= data_ && w < data_ + capacity_;
}

uint64_t* TVorTempMem::Pt_i64(uint32_t n, bool keep)
{
    FreeRetired();
    if (!data_) {
        const uint32_t words = std::max(n, kFirstWords);
        data_ = static_cast<uint64_t*>(std::malloc(size_t{words} * 8));
        if (!data_) {
            capacity_ = 0;
            return nullptr;
        }
        data_[0] = 0;
        capacity_ = words;
        return data_;
    }
    if (capacity_ >= n)
        return data_;
    if (keep) {
        auto* grown = static_cast<uint64_t*>(std::realloc(data_, size_t{n} * 8));
        if (!grown)
            return nullptr;
        data_ = grown;
        capacity_ = n;
        return data_;
    }
    // Freeing first means the old and new blocks need not fit side by side; the price is that a
    // failure leaves the buffer empty, whereas a failed realloc above keeps it.
    std::free(data_);
    data_ = static_cast<uint64_t*>(std::malloc(size_t{n} * 8));
    capacity_ = data_ ? n : 0;
    return data_;
}

double* TVorTempMem::Pt_dbl(uint32_t n)
{
    return reinterpret_cast<double*>(Pt_i64(n, true));
}

char* TVorTempMem::Pt_char(uint32_t bytes)
{
    // Rounds up with at least one byte to spare: 15 bytes take 2 words, 16 take 3.
    return reinterpret_cast<char*>(Pt_i64(bytes / 8 + 1, false));
}

double* TVorTempMem::Pt_Point(uint32_t n)
{
    return reinterpret_cast<double*>(Pt_i64(n, false));
}

TVorObject* TVorTempMem::Pt_obj(uint32_t n)
{
    uint64_t* p = Pt_i64(n + 1, false);
    if (!p)
        return nullptr;
    p[0] = 0;
    return reinterpret_cast<TVorObject*>(p);
}

TVorObject* TVorTempMem::Pt_obj(uint32_t n, const TVorObject* rec)
{
    if (!rec)
        return Pt_obj(n);
    const uint32_t len = rec->Length();
    // The extra word holds the 0 end marker: n = 10 with a record of 12 words needs 13.
    const uint32_t room = std::max(n + 1, len + 1);
    if (!Contains(rec)) {
        uint64_t* p = Pt_i64(room, false);
        if (!p)
            return nullptr;
        std::memcpy(p, rec->Words(), size_t{len} * 8);
        p[len] = 0;
        return reinterpret_cast<TVorObject*>(p);
    }
    FreeRetired();
    const bool atStart = rec->Words() == data_;
    if (atStart && capacity_ >= room)
        return reinterpret_cast<TVorObject*>(data_);
    // Build in a new block; the old one (holding rec) lives until the next
    // request.
    auto* p = static_cast<uint64_t*>(std::malloc(size_t{std::max(room, capacity_)} * 8));
    if (!p)
        return nullptr;
    // A record at the start takes the whole buffer along, including the words behind it; one
    // further in moves alone to the front and gets a new end marker.
    if (atStart) {
        std::memcpy(p, data_, size_t{capacity_} * 8);
    } else {
        std::memcpy(p, rec->Words(), size_t{len} * 8);
        p[len] = 0;
    }
    retired_ = data_;
    data_ = p;
    capacity_ = std::max(room, capacity_);
    return reinterpret_cast<TVorObject*>(p);
}
