// Thread-safe counters of everything gxrt holds alive.
#pragma once

#include <atomic>
#include <cstdint>

#include "gorix/gxrt.h"

namespace gxrt::detail {

/// One atomic counter per family of live objects.
class LiveCounters {
public:
    /// The process-wide counters.
    static LiveCounters& instance() noexcept;
    /// Current values.
    Live snapshot() const noexcept;

    std::atomic<int64_t> handles{0};
    std::atomic<int64_t> pointers{0};
    std::atomic<int64_t> paths{0};
    std::atomic<int64_t> cookies{0};
    std::atomic<int64_t> descriptorRefs{0};
    std::atomic<int64_t> variants{0};
};

}  // namespace gxrt::detail
