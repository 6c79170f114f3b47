// Per-domain handle registry: a set of live values per domain under one reader-writer lock.
#include "ids/HandleTable.h"
#include "clr/ThreadState.h"
#include <mono/metadata/appdomain.h>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <algorithm>
#include <atomic>
#include <vector>

namespace ids {

namespace {
/// The live values of one domain as a bit set indexed by the value itself: the runtime hands out
/// small, dense values, so the set stays small and needs no allocation per handle.
class LiveSet {
public:
    bool contains(uint32_t value) const {
        size_t word = value / 64;
        return word < m_bits.size() && (m_bits[word] >> (value % 64) & 1);
    }
    void insert(uint32_t value) {
        size_t word = value / 64;
        if (word >= m_bits.size())
            m_bits.resize(std::max(word + 1, m_bits.size() * 2));
        m_bits[word] |= uint64_t(1) << (value % 64);
        ++m_count;
    }
    bool erase(uint32_t value) {
        if (!contains(value))
            return false;
        m_bits[value / 64] &= ~(uint64_t(1) << (value % 64));
        --m_count;
        return true;
    }
    size_t size() const { return m_count; }

private:
    std::vector<uint64_t> m_bits;
    size_t m_count = 0;
};

struct Registry {
    std::shared_mutex lock;
    std::unordered_map<MonoDomain*, LiveSet> live;
};

Registry* const g_registry = new Registry;  // never destroyed: handles may be freed during exit

Registry& registry() {
    return *g_registry;
}

bool fits(intptr_t value) {
    return value > 0 && static_cast<uint64_t>(value) <= UINT32_MAX;
}
}  // namespace

intptr_t HandleTable::allocate(MonoObject* obj) {
    Registry& r = registry();
    uint32_t value = mono_gchandle_new(obj, false);
    clr::SafeLock guard(r.lock);
    r.live[mono_domain_get()].insert(value);
    return value;
}

bool HandleTable::target(intptr_t value, MonoObject** out) {
    if (!fits(value))
        return false;
    Registry& r = registry();
    clr::SafeSharedLock guard(r.lock);
    auto domain = r.live.find(mono_domain_get());
    if (domain == r.live.end() || !domain->second.contains(static_cast<uint32_t>(value)))
        return false;
    // Read under the lock so a concurrent free cannot release the handle between check and read.
    *out = mono_gchandle_get_target(static_cast<uint32_t>(value));
    return true;
}

size_t HandleTable::targets(const intptr_t* values, size_t n, MonoObject** out) {
    size_t first = 0;
    for (; first < n && values[first] == 0; ++first)
        out[first] = nullptr;
    if (first == n)
        return n;  // no handle to read: the lock is not needed
    Registry& r = registry();
    clr::SafeSharedLock guard(r.lock);
    auto domain = r.live.find(mono_domain_get());
    for (size_t i = first; i < n; ++i) {
        const intptr_t value = values[i];
        if (value == 0) {
            out[i] = nullptr;
            continue;
        }
        if (!fits(value) || domain == r.live.end() || !domain->second.contains(static_cast<uint32_t>(value)))
            return i;
        out[i] = mono_gchandle_get_target(static_cast<uint32_t>(value));
    }
    return n;
}

bool HandleTable::free(intptr_t value) {
    if (!fits(value))
        return false;
    Registry& r = registry();
    {
        clr::SafeLock guard(r.lock);
        auto domain = r.live.find(mono_domain_get());
        if (domain == r.live.end() || !domain->second.erase(static_cast<uint32_t>(value)))
            return false;
    }
    mono_gchandle_free(static_cast<uint32_t>(value));
    return true;
}

bool HandleTable::exchange(intptr_t old, MonoObject* obj, intptr_t* fresh) {
    if (old == 0) {
        *fresh = obj ? allocate(obj) : 0;
        return true;
    }
    if (!fits(old))
        return false;
    Registry& r = registry();
    const uint32_t value = obj ? mono_gchandle_new(obj, false) : 0;
    bool live;
    {
        clr::SafeLock guard(r.lock);
        LiveSet& set = r.live[mono_domain_get()];
        live = set.erase(static_cast<uint32_t>(old));
        // A new value equal to old means old was free in the runtime: it names nothing of its own.
        if (live && value == old)
            live = false;
        else if (live && value)
            set.insert(value);
    }
    if (!live) {
        if (value)
            mono_gchandle_free(value);
        return false;
    }
    mono_gchandle_free(static_cast<uint32_t>(old));
    *fresh = value;
    return true;
}

size_t HandleTable::liveCount() {
    Registry& r = registry();
    clr::SafeSharedLock guard(r.lock);
    auto domain = r.live.find(mono_domain_get());
    return domain == r.live.end() ? 0 : domain->second.size();
}

HandleTable::Totals HandleTable::totals() {
    Registry& r = registry();
    clr::SafeSharedLock guard(r.lock);
    Totals t;
    t.domains = r.live.size();
    for (const auto& domain : r.live)
        t.handles += domain.second.size();
    return t;
}

size_t HandleTable::liveTotal() {
    return totals().handles;
}

void HandleTable::forgetDomain(MonoDomain* domain) {
    Registry& r = registry();
    clr::SafeLock guard(r.lock);
    r.live.erase(domain);
}

}  // namespace ids
