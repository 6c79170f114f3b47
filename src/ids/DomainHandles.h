// The live handle values of one application domain: an array indexed by the runtime's handle slot.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ids {

/// Which strong handle values a domain holds. An entry per runtime slot holds the value allocated in
/// it, or 0: membership is one load, and allocations and frees of different values touch different
/// entries (no lock, no counter shared by all). Entries live in chunks made on first use and kept
/// until the table is destroyed, so a reader never meets freed memory; clear() empties the table for
/// reuse by a later domain.
class DomainHandles {
public:
    DomainHandles();
    ~DomainHandles();
    DomainHandles(const DomainHandles&) = delete;
    DomainHandles& operator=(const DomainHandles&) = delete;

    /// Whether value is live here. Sequentially consistent, so a reader that announced the value
    /// first (HazardSlot) and then finds it live cannot be missed by the free that erases it.
    bool contains(uint32_t value) const noexcept;
    /// Records a value the runtime just allocated. Throws std::bad_alloc when its slot lies beyond
    /// what the table can index, or a chunk cannot be made; std::logic_error for a value that is not
    /// of a strong handle's form.
    void insert(uint32_t value);
    /// Removes value when it is live here; false when it is not (then nothing changes). One thread
    /// wins a race of frees of the same value.
    bool erase(uint32_t value) noexcept;
    /// How many values are live (a walk over the entries: for checks, not hot paths).
    size_t count() const noexcept;
    /// Forgets every value; the chunks stay for the next user.
    void clear() noexcept;

private:
    using Entry = std::atomic<uint32_t>;
    // A strong handle's value is 8 x slot + 3 on this runtime.
    static constexpr uint32_t kTagBits = 3, kStrongTag = 3;
    static constexpr size_t kChunkSlots = size_t(1) << 14;
    static constexpr size_t kChunks = size_t(1) << 12;  // 2^26 slots: far beyond what a process holds

    /// Where a slot's entry lies in its chunk: slots next to each other, which the runtime hands to
    /// threads allocating at the same time, get entries on different cache lines.
    static size_t position(size_t slot) noexcept;
    /// The entry of value's slot; null when no chunk holds it yet (or ever can).
    Entry* find(uint32_t value) const noexcept;

    std::unique_ptr<std::atomic<Entry*>[]> m_chunks;
    std::atomic<size_t> m_chunksUsed{0};  // one past the highest chunk made
};

}  // namespace ids
