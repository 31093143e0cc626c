// The growable buffer of 8-byte words in which a symbol keeps its records
// back to back, and the per-layer index built for drawing.
//
// The list only manages memory. The word at index `used` is always the 0 end
// marker; a record is identified by its word offset. The list never frees its
// buffer by itself: exactly one owner does (FreeData).
#pragma once

#include <cstdint>

class TVorObject;
class TQ5Layer;

class TVorObjectList {
public:
    uint64_t* data = nullptr;
    uint64_t capacity = 0;
    uint64_t count = 0;
    uint64_t used = 0;

    TVorObjectList() = default;

    void AddZero() { data[used] = 0; }
    uint64_t Offset(const TVorObject* object) const;
    // Whether the record lies within the words held (its address, not its
    // contents: a copy elsewhere is not held).
    bool Holds(const TVorObject* object) const;
    TVorObject* Object(uint64_t offset) const;
    // Grows so that `words` more words fit, with `reserve` extra words when
    // memory allows (halved down to `least`, at most 16, on failure). Null
    // when the heap refuses; the list is then unchanged. count and used are
    // left alone.
    uint64_t* AllocMore(uint64_t words, uint64_t reserve, uint64_t least = 16);
    // The reserve to grow by when `used` words are held and the owner asks
    // for `reserve`: small lists double up to that reserve, and a list never
    // grows by less than half its size, so that appending stays linear
    // however long the list gets.
    static uint64_t GrowthFor(uint64_t used, uint64_t reserve);
    // Shrinks the buffer to used + 1 words; null (list unchanged) on failure.
    uint64_t* Minimize();
    // Returns the buffer to the heap; capacity, count and used stay.
    void FreeData();
};

// What a reader of a symbol's records sees: the words and the records of
// its list, none of them writable, following the list as it grows. The
// writable list stays behind the symbol's storing primitives, which check
// what they store; a road that would write a record past them does not
// compile.
class TRecordsView {
public:
    TRecordsView(const TVorObjectList& list) : list_(&list) {}
    const uint64_t* Data() const { return list_->data; }
    uint64_t Capacity() const { return list_->capacity; }
    uint64_t Count() const { return list_->count; }
    uint64_t Used() const { return list_->used; }
    uint64_t Offset(const TVorObject* object) const { return list_->Offset(object); }
    bool Holds(const TVorObject* object) const { return list_->Holds(object); }
    const TVorObject* Object(uint64_t offset) const { return list_->Object(offset); }

private:
    const TVorObjectList* list_;
};

class TLayerObjectList {
public:
    TQ5Layer* layer = nullptr;
    TVorObject** objects = nullptr;
    uint64_t count = 0;

    TLayerObjectList(TQ5Layer* l, uint64_t n);
    ~TLayerObjectList();
    TLayerObjectList(const TLayerObjectList&) = delete;
    TLayerObjectList& operator=(const TLayerObjectList&) = delete;
};
