// Per-domain handle registry without a process-wide lock: a DomainHandles per domain, found through a
// per-thread memo, and HazardSlot announcements so no read passes a freed handle to the runtime.
#include "ids/HandleTable.h"
#include "clr/ThreadState.h"
#include "ids/DomainHandles.h"
#include "ids/DomainLifecycle.h"
#include "ids/HazardSlot.h"
#include <mono/metadata/appdomain.h>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace ids {

namespace {
/// Which table each domain has. Taken only when a thread first meets a domain (and after unloads), for
/// the totals, and when a domain unloads; reads, allocations and frees go through the thread's memo.
struct Registry {
    std::mutex lock;
    std::unordered_map<MonoDomain*, DomainHandles*> live;
    // Tables are never destroyed: a thread may still hold one from its memo while its domain unloads.
    // An unloaded domain's table is emptied and waits here for the next domain.
    std::vector<std::unique_ptr<DomainHandles>> all;
    std::vector<DomainHandles*> spare;
};

Registry* const g_registry = new Registry;  // never destroyed: handles may be freed during exit

DomainHandles* tableOf(MonoDomain* domain) {
    Registry& r = *g_registry;
    clr::SafeLock<std::mutex> guard(r.lock);
    DomainHandles*& table = r.live[domain];
    if (table)
        return table;
    if (!r.spare.empty()) {
        table = r.spare.back();
        r.spare.pop_back();
        return table;
    }
    r.all.push_back(std::make_unique<DomainHandles>());
    table = r.all.back().get();
    return table;
}

/// What a thread keeps for its calls, in one thread-local object: the current domain's table and its
/// hazard slot, taken on the first read and given back when the thread ends.
class ThreadState {
public:
    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState() {
        if (m_slot)
            m_slot->giveBack();
        m_slot = nullptr;
    }
    DomainHandles& table() { return *m_seen.get(&tableOf); }
    HazardSlot& slot() {
        if (!m_slot)
            m_slot = &HazardSlot::take();
        return *m_slot;
    }

private:
    DomainMemo<DomainHandles*> m_seen;
    HazardSlot* m_slot = nullptr;
};

thread_local ThreadState t_state;

DomainHandles& current() {
    return t_state.table();
}

bool fits(intptr_t value) {
    return value > 0 && static_cast<uint64_t>(value) <= UINT32_MAX;
}

/// A value the runtime just allocated, entered in the table; freed again if that fails.
uint32_t enter(DomainHandles& table, uint32_t value) {
    try {
        table.insert(value);
    } catch (...) {
        mono_gchandle_free(value);
        throw;
    }
    return value;
}
}  // namespace

intptr_t HandleTable::allocate(MonoObject* obj) {
    DomainHandles& table = current();
    return enter(table, mono_gchandle_new(obj, false));
}

bool HandleTable::target(intptr_t value, MonoObject** out) {
    if (!fits(value))
        return false;
    ThreadState& state = t_state;
    const DomainHandles& table = state.table();
    HazardSlot::Hold hold(state.slot());
    hold.protect(static_cast<uint32_t>(value));
    if (!table.contains(static_cast<uint32_t>(value)))
        return false;
    *out = mono_gchandle_get_target(static_cast<uint32_t>(value));
    return true;
}

size_t HandleTable::targets(const intptr_t* values, size_t n, MonoObject** out) {
    size_t first = 0;
    for (; first < n && values[first] == 0; ++first)
        out[first] = nullptr;
    if (first == n)
        return n;
    ThreadState& state = t_state;
    const DomainHandles& table = state.table();
    HazardSlot::Hold hold(state.slot());
    for (size_t i = first; i < n; ++i) {
        const intptr_t value = values[i];
        if (value == 0) {
            out[i] = nullptr;
            continue;
        }
        if (!fits(value))
            return i;
        hold.protect(static_cast<uint32_t>(value));
        if (!table.contains(static_cast<uint32_t>(value)))
            return i;
        out[i] = mono_gchandle_get_target(static_cast<uint32_t>(value));
    }
    return n;
}

bool HandleTable::free(intptr_t value) {
    if (!fits(value) || !current().erase(static_cast<uint32_t>(value)))
        return false;
    HazardSlot::release(static_cast<uint32_t>(value));
    return true;
}

bool HandleTable::exchange(intptr_t old, MonoObject* obj, intptr_t* fresh) {
    if (old == 0) {
        *fresh = obj ? allocate(obj) : 0;
        return true;
    }
    if (!fits(old))
        return false;
    DomainHandles& table = current();
    const uint32_t value = obj ? mono_gchandle_new(obj, false) : 0;
    // A new value equal to old means old was free in the runtime: it names nothing of its own.
    if (value == old) {
        mono_gchandle_free(value);
        return false;
    }
    if (value)
        enter(table, value);
    if (!table.erase(static_cast<uint32_t>(old))) {
        // The new value was live for a moment: a reader that guessed it may hold it.
        if (value && table.erase(value))
            HazardSlot::release(value);
        return false;
    }
    HazardSlot::release(static_cast<uint32_t>(old));
    *fresh = value;
    return true;
}

size_t HandleTable::liveCount() {
    return current().count();
}

HandleTable::Totals HandleTable::totals() {
    Registry& r = *g_registry;
    clr::SafeLock<std::mutex> guard(r.lock);
    Totals t;
    t.domains = r.live.size();
    for (const auto& domain : r.live)
        t.handles += domain.second->count();
    return t;
}

size_t HandleTable::liveTotal() {
    return totals().handles;
}

void HandleTable::forgetDomain(MonoDomain* domain) {
    Registry& r = *g_registry;
    clr::SafeLock<std::mutex> guard(r.lock);
    auto it = r.live.find(domain);
    if (it == r.live.end())
        return;
    // The runtime freed the domain's handles as it unloaded; only the table's record of them is left.
    it->second->clear();
    r.spare.push_back(it->second);
    r.live.erase(it);
}

}  // namespace ids
