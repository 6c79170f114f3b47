// DeliveryGate: entry and exit of deliveries counted without a lock, and the closer's GC-safe wait.
#include "DeliveryGate.h"
#include "clr/ThreadState.h"

namespace gxhost::detail {

namespace {
/// The gates this thread's deliveries are inside, innermost first: one link per running delivery, on
/// that delivery's own stack frame.
struct Inside {
    const DeliveryGate* gate;
    const Inside* outer;
};
thread_local const Inside* t_inside = nullptr;
}  // namespace

std::optional<int32_t> DeliveryGate::run(EventDelivery& delivery) {
    // Counted before the gate is read, as close() sets the gate before it reads the count (both
    // sequentially consistent): either the closer sees this delivery and waits for it, or this
    // delivery sees the gate closed and stays out.
    m_inside.fetch_add(1);
    struct Exit {
        DeliveryGate& gate;
        ~Exit() { gate.leave(); }
    } exit{*this};
    if (m_closed.load())
        return std::nullopt;
    const Inside here{this, t_inside};
    t_inside = &here;
    struct Unlink {
        const Inside& here;
        ~Unlink() { t_inside = here.outer; }
    } unlink{here};
    return m_callback(delivery);
}

void DeliveryGate::leave() noexcept {
    m_inside.fetch_sub(1);
    if (!m_closed.load())
        return;
    // Taking the lock orders this exit after the closer's last look at the count, or before it.
    { clr::SafeLock<std::mutex> hold(m_lock); }
    m_left.notify_all();
}

int64_t DeliveryGate::insideOnThisThread() const noexcept {
    int64_t own = 0;
    for (const Inside* i = t_inside; i; i = i->outer)
        own += i->gate == this ? 1 : 0;
    return own;
}

void DeliveryGate::close() noexcept {
    m_closed.store(true);
    const int64_t own = insideOnThisThread();
    // GC-safe: a delivery being waited for may be on a managed thread that needs a collection to
    // finish before it can leave, and the collection must not wait for this thread.
    clr::waitSafely([&] {
        std::unique_lock<std::mutex> hold(m_lock);
        m_left.wait(hold, [&] { return m_inside.load() <= own; });
    });
    if (own == 0) {
        EventCallback gone;
        gone.swap(m_callback);  // destroyed here, outside the wait: no delivery can reach it any more
    }
}

}  // namespace gxhost::detail
