#pragma once
// Blocks of one size for the nodes and links of one engine: a run makes and
// drops them by the hundred thousand, and the general allocator's
// bookkeeping for each cost more than the sweeps that use them. A block
// given back is handed out again; the memory goes once every block is back
// (an engine whose results were read holds none), or with the pool.

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

class Bool_Pool
{
public:
    explicit Bool_Pool(size_t size)
        : m_size((std::max(size, sizeof(Free)) + kAlign - 1) / kAlign * kAlign)
    {
    }
    ~Bool_Pool() { Release(); }
    Bool_Pool(const Bool_Pool&) = delete;
    Bool_Pool& operator=(const Bool_Pool&) = delete;

    void* Get()
    {
        ++m_live;
        if (m_free) {
            Free* block = m_free;
            m_free = block->next;
            return block;
        }
        if (m_left == 0) Grow();
        void* block = m_next;
        m_next += m_size;
        --m_left;
        return block;
    }
    void Put(void* block)
    {
        if (--m_live == 0) {
            Release();
            return;
        }
        auto* f = static_cast<Free*>(block);
        f->next = m_free;
        m_free = f;
    }

private:
    struct Free {
        Free* next;
    };
    static constexpr size_t kAlign = alignof(std::max_align_t);

    void Release()
    {
        for (void* chunk : m_chunks) ::operator delete(chunk);
        m_chunks.clear();
        m_free = nullptr;
        m_next = nullptr;
        m_left = 0;
        m_chunkBlocks = 0;
    }

    // Chunks grow with the run, so that a small operation takes little.
    void Grow()
    {
        m_chunkBlocks = m_chunks.empty() ? 64 : std::min<size_t>(m_chunkBlocks * 2, 16384);
        m_chunks.reserve(m_chunks.size() + 1);
        m_next = static_cast<char*>(::operator new(m_chunkBlocks * m_size));
        m_chunks.push_back(m_next);
        m_left = m_chunkBlocks;
    }

    size_t m_size;
    Free* m_free = nullptr;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_chunkBlocks = 0;
    size_t m_live = 0;
    std::vector<void*> m_chunks;
};
