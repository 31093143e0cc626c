// Growable scratch buffer of 8-byte words. Object operations return their
// results in one of these instead of allocating; a result stays valid until
// the next request to the same buffer.
#pragma once

#include <cstdint>

class TVorObject;

class TVorTempMem {
public:
    static constexpr uint32_t kFirstWords = 512;

    TVorTempMem() = default;
    ~TVorTempMem();
    TVorTempMem(const TVorTempMem&) = delete;
    TVorTempMem& operator=(const TVorTempMem&) = delete;

    // Room for at least n words: the first allocation takes max(n, 512) words
    // and clears word 0; later growth is exact. With keep the contents are
    // kept (and on failure the old block stays); without, they are lost (and
    // on failure the buffer is left empty). Null when the heap refuses.
    uint64_t* Pt_i64(uint32_t n, bool keep);
    double* Pt_dbl(uint32_t n);
    char* Pt_char(uint32_t bytes);
    // Room for a record of n words and the end word; word 0 cleared.
    TVorObject* Pt_obj(uint32_t n);
    // Room for max(n, rec's length) + 1 words holding a copy of rec and a zero
    // end word. When rec already lies at the start of this buffer it stays
    // there. When rec lies in this buffer and the buffer must move (or rec is
    // not at its start), the result is built in a new block and the old one is
    // kept alive until the next request, so rec stays readable meanwhile.
    TVorObject* Pt_obj(uint32_t n, const TVorObject* rec);
    double* Pt_Point(uint32_t n);

    uint64_t* Data() const { return data_; }
    uint32_t Capacity() const { return capacity_; }

private:
    void FreeRetired();
    bool Contains(const void* p) const;

    uint64_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint64_t* retired_ = nullptr;
};

// Main-thread scratch buffers: results of object operations and record
// building (TempMem), point arrays of tools and routers (TempMem2) and the
// temporary shapes of the editing modes (TempMem3).
extern TVorTempMem TempMem;
extern TVorTempMem TempMem2;
extern TVorTempMem TempMem3;
