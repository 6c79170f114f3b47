// Per-thread announcements of the handle value being read, so a free never releases it under a reader.
#pragma once
#include <atomic>
#include <cstdint>

namespace ids {

/// One thread's announcement of the handle value it is about to check and pass to the runtime. Only
/// its own thread writes it, except for the one flag a releasing thread sets in it; so a read writes no
/// line that another reader writes.
///
/// The protocol, with DomainHandles' sequentially consistent entries: a reader announces the value and
/// then checks that it is live; a free erases the value and then looks at every announcement. Either
/// the reader sees the value gone (and refuses it), or the free sees the announcement, and then the
/// runtime's handle is not freed by the free: the reader frees it when it moves off the value. A free
/// never waits and nothing is queued: the last thread to hold the value frees it.
class HazardSlot {
public:
    /// A free slot for the calling thread, which keeps it until it gives it back (when it ends).
    static HazardSlot& take();
    /// Gives the slot back for another thread; it announces nothing by now.
    void giveBack() noexcept;

    /// An announcement in the calling thread's own slot for the life of the object (one at a time):
    /// protect() a value before checking it, and the value stays allocated in the runtime until the
    /// next protect() or the end of the hold.
    class Hold {
    public:
        explicit Hold(HazardSlot& mine) noexcept : m_slot(mine) {}
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        /// Announces value (replacing the value announced before).
        void protect(uint32_t value) noexcept;

    private:
        HazardSlot& m_slot;
    };

    /// Frees value in the runtime once no thread announces it: now, or by the last thread that
    /// announced it, when it moves off. Called for a value just erased from its DomainHandles, by the
    /// one thread that erased it; never waits.
    static void release(uint32_t value) noexcept;

private:
    struct Block;
    HazardSlot() = default;
    /// Stores what the thread announces now, and finishes a free handed to it for what it announced
    /// before.
    void announce(uint64_t value) noexcept;

    // The announced value, and kFreeOnLeave once a free of that value was handed to this thread.
    static constexpr uint64_t kFreeOnLeave = uint64_t(1) << 32;
    alignas(64) std::atomic<uint64_t> m_value{0};
    std::atomic<bool> m_taken{false};
};

}  // namespace ids
