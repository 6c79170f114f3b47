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
    static void add(Family family, int64_t delta) noexcept;
    /// The family's count over every thread; exact while no thread counts meanwhile. Any thread.
    static int64_t total(Family family) noexcept;

    /// The counts of one piece of work that makes and releases its blocks on one thread (an event
    /// delivery's records), kept in the work's frame: only what is left unbalanced when it goes reaches
    /// the thread's share, so work that releases everything it made touches no shared count.
    class Local {
    public:
        Local() noexcept = default;
        Local(const Local&) = delete;
        Local& operator=(const Local&) = delete;
        ~Local() {
            for (int family = 0; family < kFamilies; ++family)
                if (m_count[family])
                    LiveCounts::add(static_cast<Family>(family), m_count[family]);
        }
        void add(Family family, int64_t delta) noexcept { m_count[family] += delta; }

    private:
        int64_t m_count[kFamilies] = {};
    };

    struct Share {
        std::atomic<int64_t> count[kFamilies] = {};
        std::atomic<bool> taken{true};
        Share* next = nullptr;
    };
};

}  // namespace native
