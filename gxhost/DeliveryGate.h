// DeliveryGate: the deliveries running in one subscription's callable, and the end that waits for them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include "gorix/gxhost.h"

namespace gxhost::detail {

/// Holds a subscription's callable and counts the deliveries inside it. Once closed, no delivery
/// enters any more, and the closer waits until every delivery inside on another thread has left; the
/// closing thread's own deliveries (it ends the subscription from inside its callable) are not waited
/// for, so ending from a callable cannot deadlock on itself.
class DeliveryGate {
public:
    explicit DeliveryGate(EventCallback callback) noexcept : m_callback(std::move(callback)) {}
    DeliveryGate(const DeliveryGate&) = delete;
    DeliveryGate& operator=(const DeliveryGate&) = delete;

    /// Runs the callable for one delivery on the calling thread and returns its status; nothing, without
    /// calling it, once the gate is closed. What the callable throws passes through.
    std::optional<int32_t> run(EventDelivery& delivery);

    /// Closes the gate, then waits (in the GC-safe state, holding nothing) until the only deliveries
    /// inside are the calling thread's. The callable is destroyed here when none is; otherwise it goes
    /// with the gate, after the calling thread's own deliveries have returned.
    void close() noexcept;

private:
    /// A delivery's exit: wakes a closer, which may be waiting for this very one.
    void leave() noexcept;
    /// How many of the deliveries inside run on the calling thread.
    int64_t insideOnThisThread() const noexcept;

    EventCallback m_callback;
    std::atomic<int64_t> m_inside{0};
    std::atomic<bool> m_closed{false};
    std::mutex m_lock;                // only for m_left's waits
    std::condition_variable m_left;
};

}  // namespace gxhost::detail
