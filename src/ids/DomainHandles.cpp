// DomainHandles: chunked entries per runtime slot, read and written without a lock.
#include "ids/DomainHandles.h"
#include <new>
#include <stdexcept>

namespace ids {

DomainHandles::DomainHandles() : m_chunks(new std::atomic<Entry*>[kChunks]()) {}

DomainHandles::~DomainHandles() {
    for (size_t i = 0; i < kChunks; ++i)
        delete[] m_chunks[i].load(std::memory_order_relaxed);
}

size_t DomainHandles::position(size_t slot) noexcept {
    constexpr size_t kPerLine = 64 / sizeof(Entry);
    const size_t offset = slot % kChunkSlots;
    return offset % kPerLine * (kChunkSlots / kPerLine) + offset / kPerLine;
}

DomainHandles::Entry* DomainHandles::find(uint32_t value) const noexcept {
    const size_t slot = value >> kTagBits;
    if (slot >= kChunks * kChunkSlots)
        return nullptr;
    Entry* chunk = m_chunks[slot / kChunkSlots].load(std::memory_order_acquire);
    return chunk ? &chunk[position(slot)] : nullptr;
}

bool DomainHandles::contains(uint32_t value) const noexcept {
    const Entry* entry = find(value);
    return entry && entry->load(std::memory_order_seq_cst) == value;
}

void DomainHandles::insert(uint32_t value) {
    if ((value & ((1u << kTagBits) - 1)) != kStrongTag)
        throw std::logic_error("the runtime gave a strong handle of an unknown form");
    const size_t slot = value >> kTagBits;
    if (slot >= kChunks * kChunkSlots)
        throw std::bad_alloc();
    std::atomic<Entry*>& place = m_chunks[slot / kChunkSlots];
    Entry* chunk = place.load(std::memory_order_acquire);
    if (!chunk) {
        // Made once per chunk; a thread that loses the race to publish its chunk drops it.
        Entry* made = new Entry[kChunkSlots]();
        if (place.compare_exchange_strong(chunk, made, std::memory_order_acq_rel))
            chunk = made;
        else
            delete[] made;
        size_t used = m_chunksUsed.load(std::memory_order_relaxed);
        const size_t needed = slot / kChunkSlots + 1;
        while (used < needed && !m_chunksUsed.compare_exchange_weak(used, needed, std::memory_order_relaxed)) {
        }
    }
    chunk[position(slot)].store(value, std::memory_order_release);
}

bool DomainHandles::erase(uint32_t value) noexcept {
    Entry* entry = find(value);
    uint32_t expected = value;
    return entry && entry->compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
}

size_t DomainHandles::count() const noexcept {
    size_t live = 0;
    const size_t used = m_chunksUsed.load(std::memory_order_relaxed);
    for (size_t c = 0; c < used; ++c) {
        const Entry* chunk = m_chunks[c].load(std::memory_order_acquire);
        for (size_t i = 0; chunk && i < kChunkSlots; ++i)
            live += chunk[i].load(std::memory_order_relaxed) != 0;
    }
    return live;
}

void DomainHandles::clear() noexcept {
    const size_t used = m_chunksUsed.load(std::memory_order_relaxed);
    for (size_t c = 0; c < used; ++c) {
        Entry* chunk = m_chunks[c].load(std::memory_order_acquire);
        for (size_t i = 0; chunk && i < kChunkSlots; ++i)
            chunk[i].store(0, std::memory_order_relaxed);
    }
}

}  // namespace ids
