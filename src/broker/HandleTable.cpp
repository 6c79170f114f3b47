// Per-domain handle registry: a set of live values per domain under one reader-writer lock.
#include "broker/HandleTable.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/profiler.h>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace broker {

namespace {
struct Registry {
    std::shared_mutex lock;
    std::unordered_map<MonoDomain*, std::unordered_set<uint32_t>> live;
};

Registry& registry() {
    static Registry* const instance = new Registry;  // never destroyed: handles may be freed during exit
    return *instance;
}

bool fits(intptr_t value) {
    return value > 0 && static_cast<uint64_t>(value) <= UINT32_MAX;
}
}  // namespace

intptr_t HandleTable::allocate(MonoObject* obj) {
    Registry& r = registry();
    uint32_t value = mono_gchandle_new(obj, false);
    std::unique_lock guard(r.lock);
    r.live[mono_domain_get()].insert(value);
    return value;
}

bool HandleTable::target(intptr_t value, MonoObject** out) {
    if (!fits(value))
        return false;
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    auto domain = r.live.find(mono_domain_get());
    if (domain == r.live.end() || !domain->second.count(static_cast<uint32_t>(value)))
        return false;
    // Read under the lock so a concurrent free cannot release the handle between check and read.
    *out = mono_gchandle_get_target(static_cast<uint32_t>(value));
    return true;
}

bool HandleTable::free(intptr_t value) {
    if (!fits(value))
        return false;
    Registry& r = registry();
    {
        std::unique_lock guard(r.lock);
        auto domain = r.live.find(mono_domain_get());
        if (domain == r.live.end() || !domain->second.erase(static_cast<uint32_t>(value)))
            return false;
    }
    mono_gchandle_free(static_cast<uint32_t>(value));
    return true;
}

size_t HandleTable::liveCount() {
    Registry& r = registry();
    std::shared_lock guard(r.lock);
    auto domain = r.live.find(mono_domain_get());
    return domain == r.live.end() ? 0 : domain->second.size();
}

void HandleTable::forgetDomain(MonoDomain* domain) {
    Registry& r = registry();
    std::unique_lock guard(r.lock);
    r.live.erase(domain);
}

void HandleTable::watchUnloads() {
    static const bool watching = [] {
        MonoProfilerHandle profiler = mono_profiler_create(nullptr);
        mono_profiler_set_domain_unloaded_callback(profiler, [](MonoProfiler*, MonoDomain* domain) {
            forgetDomain(domain);
        });
        return true;
    }();
    (void)watching;
}

}  // namespace broker
