// Table of armed failures and call counts, one entry per fault point.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "gorix/gxrtTesting.h"

namespace gxrt::detail {

/// Counts calls of every fault point and fires the failures tests arm.
class FaultTable {
public:
    /// The process-wide table.
    static FaultTable& instance() noexcept;
    /// Counts one call of the point; gives the injected status when an armed failure fires now.
    std::optional<int32_t> enter(FaultPoint point) noexcept;
    /// Arms a one-shot failure on the nth next call.
    void arm(FaultPoint point, int nth, int32_t status);
    /// Disarms the point.
    void clear(FaultPoint point) noexcept;
    /// Disarms every point.
    void clearAll() noexcept;
    /// Failures fired at the point since it was last armed.
    int fired(FaultPoint point) const noexcept;
    /// Calls of the point so far.
    uint64_t calls(FaultPoint point) const noexcept;

    /// One thread's call counts, entered in the table for the thread's life.
    struct ThreadCounts;

private:
    struct Point {
        bool armed = false;
        int remaining = 0;
        int32_t status = 0;
        int fired = 0;
    };
    static constexpr std::size_t kCount = static_cast<std::size_t>(FaultPoint::Count);

    friend struct ThreadCounts;
    ThreadCounts& countsOfThisThread() noexcept;

    mutable std::mutex m_mutex;
    std::atomic<int> m_armed{0};  // lets unarmed calls skip the lock
    std::array<Point, kCount> m_points;
    // Calls are counted per thread, without a locked instruction on the host's hot paths; a reader
    // adds the counts of the live threads to those of the threads that have ended.
    mutable std::mutex m_countsMutex;
    std::vector<ThreadCounts*> m_threads;
    std::array<uint64_t, kCount> m_ended{};
};

}  // namespace gxrt::detail
