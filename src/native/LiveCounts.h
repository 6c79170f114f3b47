// Live block counts of the memory families, kept per thread so that counting a block takes no locked
// instruction.
#pragma once
#include <atomic>
#include <cstdint>

namespace native {

/// Counts of blocks handed out and not yet released, one counter per family. Each thread adds to a
/// share of its own with plain loads and stores; a reader sums every share. Shares are never freed:
/// a thread that ends leaves its share (and its counts) to the next thread that starts, so the sum
/// stays exact whichever thread releases a block.
class LiveCounts {
public:
    enum Family { kCRuntime, kAnsiStrings, kGlobalHeap, kBstrs, kFamilies };

    /// Adds delta to the family's count on the calling thread's share.
    static void add(Family family, int64_t delta) noexcept {
        std::atomic<int64_t>& count = mine().count[family];
        count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
    /// The family's count over every thread; exact while no thread counts meanwhile. Any thread.
    static int64_t total(Family family) noexcept;

    struct Share {
        std::atomic<int64_t> count[kFamilies] = {};
        std::atomic<bool> taken{true};
        Share* next = nullptr;
    };

private:
    static Share& mine() noexcept {
        Share* share = t_share;
        return share ? *share : claim();
    }
    /// Takes over a share left by an ended thread, or links a new one; also arranges for the share
    /// to be left when the thread ends.
    static Share& claim() noexcept;

    /// Leaves the thread's share for a later thread when the thread ends.
    struct Leave {
        Share* share;
        ~Leave();
    };

    static thread_local Share* t_share;
};

}  // namespace native
