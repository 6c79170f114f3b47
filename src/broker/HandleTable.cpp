// Per-domain handle registry: a bit per live value, read, set and cleared without a lock.
//
// Each domain's values live in a two-level bit set whose segments never move once made, so a reader
// tests a bit with one atomic load. Which set belongs to the calling thread's domain is remembered per
// thread and checked against an unload count; only the first call of a thread in a domain (and the
// first allocation in a new domain) takes the registry's lock.
#include "broker/HandleTable.h"
#include "clr/FastCall.h"
#include "clr/ThreadState.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/profiler.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace broker {

namespace {
/// The live values of one domain. Values are handle values from the runtime (small and dense in
/// practice, up to 2^32 in principle): segment s holds the bits of values s * kSegmentBits onwards.
class LiveSet {
public:
    LiveSet() = default;
    LiveSet(const LiveSet&) = delete;
    LiveSet& operator=(const LiveSet&) = delete;
    ~LiveSet() {
        for (auto& segment : m_segments)
            delete[] segment.load(std::memory_order_relaxed);
    }

    bool contains(uint32_t value) const noexcept {
        const std::atomic<uint64_t>* words = m_segments[value >> kSegmentShift].load(std::memory_order_acquire);
        return words && (word(words, value).load(std::memory_order_acquire) >> (value % 64) & 1);
    }

    void insert(uint32_t value) {
        std::atomic<uint64_t>* words = segment(value >> kSegmentShift);
        word(words, value).fetch_or(uint64_t(1) << (value % 64), std::memory_order_acq_rel);
        m_count.fetch_add(1, std::memory_order_relaxed);
    }

    /// Clears the value's bit; false when it was not set (so of two frees of one value, one wins).
    bool erase(uint32_t value) noexcept {
        std::atomic<uint64_t>* words = m_segments[value >> kSegmentShift].load(std::memory_order_acquire);
        if (!words)
            return false;
        const uint64_t bit = uint64_t(1) << (value % 64);
        if (!(word(words, value).fetch_and(~bit, std::memory_order_acq_rel) & bit))
            return false;
        m_count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }

    size_t size() const noexcept { return m_count.load(std::memory_order_relaxed); }

private:
    static constexpr unsigned kSegmentShift = 20;  // 2^20 values (128 KiB of bits) per segment
    static constexpr size_t kSegmentWords = (size_t(1) << kSegmentShift) / 64;
    static constexpr size_t kSegments = size_t(1) << (32 - kSegmentShift);

    static std::atomic<uint64_t>& word(std::atomic<uint64_t>* words, uint32_t value) noexcept {
        return words[(value & ((uint32_t(1) << kSegmentShift) - 1)) / 64];
    }
    static const std::atomic<uint64_t>& word(const std::atomic<uint64_t>* words, uint32_t value) noexcept {
        return words[(value & ((uint32_t(1) << kSegmentShift) - 1)) / 64];
    }

    /// The segment of index s, made on first use; a racing maker's copy is dropped.
    std::atomic<uint64_t>* segment(size_t s) {
        std::atomic<uint64_t>* words = m_segments[s].load(std::memory_order_acquire);
        if (words)
            return words;
        auto* made = new std::atomic<uint64_t>[kSegmentWords]();
        if (m_segments[s].compare_exchange_strong(words, made, std::memory_order_acq_rel))
            return made;
        delete[] made;
        return words;
    }

    std::atomic<std::atomic<uint64_t>*> m_segments[kSegments] = {};
    std::atomic<size_t> m_count{0};
};

struct Registry {
    std::mutex lock;  // guards the map; the sets themselves need none
    std::unordered_map<MonoDomain*, std::unique_ptr<LiveSet>> live;
    /// Bumped at every unload, before the unloaded domain's set goes: sets remembered per thread are
    /// used only while it is unchanged, since a later domain may take over the same address.
    std::atomic<uint64_t> unloads{0};
};

Registry* const g_registry = new Registry;  // never destroyed: handles may be freed during exit

Registry& registry() {
    return *g_registry;
}

/// The set of the calling thread's domain, remembered per thread.
struct RememberedSet {
    MonoDomain* domain = nullptr;
    uint64_t unloads = 0;
    LiveSet* set = nullptr;
};
thread_local RememberedSet t_set;

/// The current domain's set; made when `make` is set, else null when the domain has none yet.
LiveSet* currentSet(bool make) {
    Registry& r = registry();
    MonoDomain* domain = mono_domain_get();
    RememberedSet& remembered = t_set;
    const uint64_t unloads = r.unloads.load(std::memory_order_acquire);
    if (remembered.set && remembered.domain == domain && remembered.unloads == unloads)
        return remembered.set;
    LiveSet* set = nullptr;
    {
        clr::SafeLock<std::mutex> guard(r.lock);
        auto found = r.live.find(domain);
        if (found != r.live.end())
            set = found->second.get();
        else if (make)
            set = r.live.emplace(domain, std::make_unique<LiveSet>()).first->second.get();
    }
    if (set)
        remembered = RememberedSet{domain, unloads, set};
    return set;
}

bool fits(intptr_t value) {
    return value > 0 && static_cast<uint64_t>(value) <= UINT32_MAX;
}
}  // namespace

intptr_t HandleTable::allocate(MonoObject* obj) {
    LiveSet* set = currentSet(true);
    uint32_t value = mono_gchandle_new(obj, false);
    set->insert(value);
    return value;
}

bool HandleTable::target(intptr_t value, MonoObject** out) {
    if (!fits(value))
        return false;
    LiveSet* set = currentSet(false);
    const auto handle = static_cast<uint32_t>(value);
    // A live strong handle never names null: null means a free of the value ran after the test of its
    // bit. The read then counts as one after that free; if the bit is set again, the value was
    // handed out anew meanwhile, and the read is made again.
    while (set && set->contains(handle)) {
        if (MonoObject* obj = mono_gchandle_get_target(handle)) {
            *out = obj;
            return true;
        }
    }
    return false;
}

bool HandleTable::free(intptr_t value) {
    if (!fits(value))
        return false;
    LiveSet* set = currentSet(false);
    if (!set || !set->erase(static_cast<uint32_t>(value)))
        return false;
    mono_gchandle_free(static_cast<uint32_t>(value));
    return true;
}

size_t HandleTable::liveCount() {
    LiveSet* set = currentSet(false);
    return set ? set->size() : 0;
}

void HandleTable::forgetDomain(MonoDomain* domain) {
    Registry& r = registry();
    std::unique_ptr<LiveSet> gone;
    {
        clr::SafeLock<std::mutex> guard(r.lock);
        r.unloads.fetch_add(1, std::memory_order_acq_rel);
        auto found = r.live.find(domain);
        if (found == r.live.end())
            return;
        gone = std::move(found->second);
        r.live.erase(found);
    }
    // No thread runs in an unloaded domain, so no reader still holds its set.
}

namespace {
struct UnloadListeners {
    std::mutex lock;
    std::vector<void (*)(MonoDomain*)> each;
};
UnloadListeners g_unloadListeners;
std::atomic<bool> g_watchingUnloads{false};

UnloadListeners& unloadListeners() {
    return g_unloadListeners;
}
}  // namespace

void HandleTable::addUnloadListener(void (*listener)(MonoDomain* domain)) {
    UnloadListeners& l = unloadListeners();
    clr::SafeLock guard(l.lock);
    l.each.push_back(listener);
}

void HandleTable::watchUnloads() {
    if (g_watchingUnloads.exchange(true))
        return;  // one profiler for the process
    [] {
        MonoProfilerHandle profiler = mono_profiler_create(nullptr);
        mono_profiler_set_domain_unloaded_callback(profiler, [](MonoProfiler*, MonoDomain* domain) {
            forgetDomain(domain);
            clr::FastCall::forgetThunks();
            UnloadListeners& l = unloadListeners();
            clr::SafeLock guard(l.lock);
            for (auto listener : l.each)
                listener(domain);
        });
    }();
}

}  // namespace broker
