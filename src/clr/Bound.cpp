// The list of start-up look-ups, and the one pass that makes them.
#include "clr/Bound.h"
#include <mutex>
#include <stdexcept>
#include "clr/ThreadState.h"

namespace clr {

namespace {
// Constant-initialised, so every Bound's constructor (run when the library loads) finds it ready.
BoundBase* g_first = nullptr;
std::mutex g_bindLock;
std::atomic<bool> g_allBound{false};
thread_local bool t_binding = false;
}  // namespace

BoundBase::BoundBase() noexcept : m_next(g_first) {
    g_first = this;
}

void BoundBase::bindNow() const {
    if (m_bound.load(std::memory_order_acquire))
        return;
    if (!t_binding)
        throw std::logic_error("a runtime look-up was used before the internal calls were registered");
    const_cast<BoundBase*>(this)->bind();
    m_bound.store(true, std::memory_order_release);
}

void bindAll() {
    if (g_allBound.load(std::memory_order_acquire))
        return;
    SafeLock<std::mutex> hold(g_bindLock);
    if (g_allBound.load(std::memory_order_relaxed))
        return;
    struct Binding {
        Binding() { t_binding = true; }
        ~Binding() { t_binding = false; }
    } binding;
    for (BoundBase* b = g_first; b; b = b->m_next)
        b->ensure();
    g_allBound.store(true, std::memory_order_release);
}

}  // namespace clr
