// DomainLifecycle: one profiler for the process, its unload report handed to every listener in turn.
#include "ids/DomainLifecycle.h"
#include <mono/metadata/profiler.h>
#include <atomic>
#include <mutex>
#include <vector>
#include "clr/ThreadState.h"

namespace ids {

namespace {
struct Listeners {
    std::mutex lock;
    std::vector<DomainLifecycle::Listener> each;
};
Listeners g_listeners;
std::atomic<bool> g_watching{false};
std::atomic<uint64_t> g_unloads{0};

void unloaded(MonoProfiler*, MonoDomain* domain) {
    // Counted before the listeners run, so a DomainMemo read from a listener already sees a new
    // count and makes its value again.
    g_unloads.fetch_add(1, std::memory_order_release);
    // Held through the calls below, so a listener must not call listen(): it would wait for a lock
    // its own thread holds.
    clr::SafeLock guard(g_listeners.lock);
    for (DomainLifecycle::Listener listener : g_listeners.each)
        listener(domain);
}
}  // namespace

void DomainLifecycle::listen(Listener listener) {
    clr::SafeLock guard(g_listeners.lock);
    g_listeners.each.push_back(listener);
}

void DomainLifecycle::watch() {
    // Of several racing callers one reads false and goes on; the others may return before the
    // callback is set.
    if (g_watching.exchange(true))
        return;
    mono_profiler_set_domain_unloaded_callback(mono_profiler_create(nullptr), &unloaded);
}

uint64_t DomainLifecycle::unloads() noexcept {
    return g_unloads.load(std::memory_order_acquire);
}

}  // namespace ids
