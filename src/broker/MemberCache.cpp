// MemberCache: a per-thread table of recently used plans in front of one store under a reader-writer
// lock, and the counts of assembly loads and registry changes that decide whether a plan still holds.
#include "broker/MemberCache.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <atomic>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "clr/Bound.h"
#include "clr/GcHandle.h"
#include "clr/ThreadState.h"

namespace broker {

namespace {
// Counts for the whole process, and this thread's share of them.
std::atomic<uint64_t> g_loads{0};
std::atomic<uint64_t> g_changes{0};
/// Bumped at every domain unload: plans remembered per thread are used only while it is unchanged.
std::atomic<uint64_t> g_unloads{0};
thread_local uint64_t t_loads = 0, t_changes = 0, t_registrations = 0, t_consultations = 0;

void assemblyLoaded(MonoAssembly*, void*) {
    g_loads.fetch_add(1, std::memory_order_acq_rel);
    ++t_loads;
}

bool planHolds(const MemberPlan& plan) noexcept {
    return plan.loads == g_loads.load(std::memory_order_acquire) &&
           (!plan.registryDependent || plan.changes == g_changes.load(std::memory_order_acquire));
}

struct StoredKey {
    MonoDomain* domain;
    uint64_t hash;
    std::string_view bytes;  // into the stored plan's key, or the caller's key for a search
    bool operator==(const StoredKey& o) const noexcept {
        return domain == o.domain && hash == o.hash && bytes == o.bytes;
    }
};

struct StoredKeyHash {
    size_t operator()(const StoredKey& k) const noexcept { return k.hash ^ (reinterpret_cast<uintptr_t>(k.domain) >> 4); }
};

/// One answer: the plan, and the type and member (held by strong handles, freed when the answer goes,
/// given up unfreed when its domain is unloaded, since the runtime frees a domain's handles itself).
struct Stored {
    std::shared_ptr<const MemberPlan> plan;
    clr::GcHandle type;
    clr::GcHandle member;
};

/// Answers per domain beyond which the domain's answers are dropped and collected anew.
constexpr size_t kMaxPerDomain = 4096;

struct Store {
    std::shared_mutex lock;
    std::unordered_map<StoredKey, Stored, StoredKeyHash> entries;
    std::unordered_map<MonoDomain*, size_t> counts;
};
Store* const g_store = new Store;  // never destroyed: its handles must not be freed after the runtime ends

Store& theStore() {
    return *g_store;
}

struct MemoSlot {
    uint64_t hash = 0;
    MonoDomain* domain = nullptr;
    uint64_t unloads = 0;
    std::shared_ptr<const MemberPlan> plan;
};
constexpr size_t kMemoSlots = 256;

}  // namespace

/// The plans this thread used last, by key hash; plans displaced while a PlanUse is open are kept
/// until the outermost one ends.
struct MemberCache::Memo {
    MemoSlot slots[kMemoSlots];
    int uses = 0;
    std::vector<std::shared_ptr<const MemberPlan>> retired;
};

namespace {
using Memo = MemberCache::Memo;
thread_local Memo t_memo;

/// Keys looked up once, by a tag of key and domain in a slot of their own: a key whose tag is in its
/// slot has been looked up before (or collides with one that has, which only stores it one call early).
constexpr size_t kSeenSlots = 8192;
std::atomic<uint64_t> g_seen[kSeenSlots];

uint64_t seenTag(uint64_t hash, MonoDomain* domain) noexcept {
    return (hash ^ (reinterpret_cast<uintptr_t>(domain) * 0x9E3779B97F4A7C15ull)) | 1;
}

std::atomic<uint64_t>& seenSlot(uint64_t tag) noexcept {
    return g_seen[(tag >> 17) % kSeenSlots];
}

MemoSlot& slotFor(Memo& memo, uint64_t hash, MonoDomain* domain) {
    return memo.slots[(hash ^ (reinterpret_cast<uintptr_t>(domain) >> 4)) % kMemoSlots];
}

void remember(Memo& memo, MemoSlot& slot, uint64_t hash, MonoDomain* domain, uint64_t unloads,
              std::shared_ptr<const MemberPlan> plan) {
    if (memo.uses > 0 && slot.plan)
        memo.retired.push_back(std::move(slot.plan));
    slot = MemoSlot{hash, domain, unloads, std::move(plan)};
}

// The counts start with the registration of the calls, before any look-up is stored.
const clr::Bound<bool> g_watching{[] {
    mono_install_assembly_load_hook(&assemblyLoaded, nullptr);
    return true;
}};
}  // namespace

MemberCache::Watch::Watch() noexcept
    : m_loads(g_loads.load(std::memory_order_acquire)),
      m_changes(g_changes.load(std::memory_order_acquire)),
      m_ownLoads(t_loads),
      m_ownChanges(t_changes),
      m_ownRegistrations(t_registrations),
      m_ownConsultations(t_consultations) {}

bool MemberCache::Watch::registered() const noexcept {
    return t_registrations != m_ownRegistrations;
}

bool MemberCache::Watch::consulted() const noexcept {
    return t_consultations != m_ownConsultations;
}

namespace {
/// The counts now, when only the watching thread moved them since the watch began.
bool undisturbed(const uint64_t startLoads, const uint64_t startChanges, uint64_t ownLoads, uint64_t ownChanges,
                 uint64_t* loads, uint64_t* changes) noexcept {
    const uint64_t l = g_loads.load(std::memory_order_acquire);
    const uint64_t c = g_changes.load(std::memory_order_acquire);
    if (l - startLoads != t_loads - ownLoads || c - startChanges != t_changes - ownChanges)
        return false;
    *loads = l;
    *changes = c;
    return true;
}
}  // namespace

MemberCache::PlanUse::PlanUse() noexcept : m_memo(t_memo) {
    ++m_memo.uses;
}

MemberCache::PlanUse::~PlanUse() {
    if (--m_memo.uses == 0)
        m_memo.retired.clear();
}

const MemberPlan* MemberCache::find(const MemberKey& key, const PlanUse& use,
                                    std::shared_ptr<const MemberPlan>* shared) {
    if (!key.valid())
        return nullptr;
    Memo& memo = use.m_memo;
    const uint64_t hash = key.hash();
    MonoDomain* domain = mono_domain_get();
    const uint64_t unloads = g_unloads.load(std::memory_order_acquire);
    const uint64_t tag = seenTag(hash, domain);
    std::atomic<uint64_t>& seen = seenSlot(tag);
    // A key this thread has not used lately reads its seen slot too: fetched alongside its memo slot.
    __builtin_prefetch(&seen);
    MemoSlot& slot = slotFor(memo, hash, domain);
    if (slot.plan && slot.hash == hash && slot.domain == domain && slot.unloads == unloads &&
        key.equals(slot.plan->key) && planHolds(*slot.plan)) {
        if (shared)
            *shared = slot.plan;
        return slot.plan.get();
    }
    if (seen.load(std::memory_order_relaxed) != tag)
        return nullptr;  // never stored (or its slot taken since: then the call stores it again)
    std::shared_ptr<const MemberPlan> plan;
    {
        const std::string bytes = key.bytes();
        Store& s = theStore();
        clr::SafeSharedLock guard(s.lock);
        auto found = s.entries.find(StoredKey{domain, hash, bytes});
        if (found == s.entries.end())
            return nullptr;
        plan = found->second.plan;
    }
    if (!planHolds(*plan))
        return nullptr;
    remember(memo, slot, hash, domain, unloads, std::move(plan));
    if (shared)
        *shared = slot.plan;
    return slot.plan.get();
}

bool MemberCache::stillHolds(const MemberPlan& plan, uint64_t unloads) noexcept {
    return unloads == g_unloads.load(std::memory_order_acquire) && planHolds(plan);
}

uint64_t MemberCache::unloads() noexcept {
    return g_unloads.load(std::memory_order_acquire);
}

bool MemberCache::admit(const MemberKey& key) noexcept {
    if (!key.valid())
        return false;
    const uint64_t tag = seenTag(key.hash(), mono_domain_get());
    std::atomic<uint64_t>& slot = seenSlot(tag);
    if (slot.load(std::memory_order_relaxed) == tag)
        return true;
    slot.store(tag, std::memory_order_relaxed);
    return false;
}

bool MemberCache::members(const MemberKey& key, MonoObject** type, MonoObject** member) {
    if (!key.valid())
        return false;
    const std::string bytes = key.bytes();
    Store& s = theStore();
    clr::SafeSharedLock guard(s.lock);
    auto found = s.entries.find(StoredKey{mono_domain_get(), key.hash(), bytes});
    if (found == s.entries.end() || !planHolds(*found->second.plan))
        return false;
    *type = found->second.type.target();
    *member = found->second.member.target();
    return *member != nullptr;
}

void MemberCache::store(const MemberKey& key, const Watch& watch, std::shared_ptr<MemberPlan> plan, MonoObject* type,
                        MonoObject* member) {
    uint64_t loads = 0, changes = 0;
    if (!key.valid() ||
        !undisturbed(watch.m_loads, watch.m_changes, watch.m_ownLoads, watch.m_ownChanges, &loads, &changes))
        return;  // something else loaded or registered meanwhile: the answer may already be another's
    plan->key = key.bytes();
    plan->hash = key.hash();
    plan->loads = loads;
    plan->changes = changes;
    plan->registryDependent = watch.consulted();
    plan->registers = watch.registered();
    plan->registeredAt.store(changes, std::memory_order_relaxed);
    Stored stored{plan, clr::GcHandle::strong(type), clr::GcHandle::strong(member)};
    MonoDomain* domain = mono_domain_get();
    const StoredKey storedKey{domain, plan->hash, plan->key};
    Store& s = theStore();
    {
        clr::SafeLock<std::shared_mutex> guard(s.lock);
        size_t& count = s.counts[domain];
        auto found = s.entries.find(storedKey);
        if (found != s.entries.end()) {
            s.entries.erase(found);  // a stale answer of the same key gives way
            --count;
        }
        if (count >= kMaxPerDomain) {
            for (auto it = s.entries.begin(); it != s.entries.end();)
                it = it->first.domain == domain ? s.entries.erase(it) : std::next(it);
            count = 0;
        }
        s.entries.emplace(storedKey, std::move(stored));
        ++count;
    }
    Memo& memo = t_memo;
    const uint64_t hash = plan->hash;
    remember(memo, slotFor(memo, hash, domain), hash, domain, g_unloads.load(std::memory_order_acquire), std::move(plan));
}

bool MemberCache::validity(const Watch& watch, Validity* out) noexcept {
    if (!undisturbed(watch.m_loads, watch.m_changes, watch.m_ownLoads, watch.m_ownChanges, &out->loads, &out->changes))
        return false;
    out->registryDependent = watch.consulted();
    return true;
}

bool MemberCache::holds(const Validity& v) noexcept {
    return v.loads == g_loads.load(std::memory_order_acquire) &&
           (!v.registryDependent || v.changes == g_changes.load(std::memory_order_acquire));
}

bool MemberCache::registrationHolds(const MemberPlan& plan) noexcept {
    return plan.registeredAt.load(std::memory_order_acquire) == g_changes.load(std::memory_order_acquire);
}

void MemberCache::registeredAgain(const MemberPlan& plan, const Watch& watch) noexcept {
    uint64_t loads = 0, changes = 0;
    if (undisturbed(watch.m_loads, watch.m_changes, watch.m_ownLoads, watch.m_ownChanges, &loads, &changes))
        plan.registeredAt.store(changes, std::memory_order_release);
}

void MemberCache::registryWritten(bool changed) noexcept {
    ++t_registrations;
    if (changed) {
        g_changes.fetch_add(1, std::memory_order_acq_rel);
        ++t_changes;
    }
}

void MemberCache::registryConsulted() noexcept {
    ++t_consultations;
}

void MemberCache::forgetDomain(MonoDomain* domain) {
    Store& s = theStore();
    clr::SafeLock<std::shared_mutex> guard(s.lock);
    g_unloads.fetch_add(1, std::memory_order_acq_rel);
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        if (it->first.domain != domain) {
            ++it;
            continue;
        }
        it->second.type.release();
        it->second.member.release();
        it = s.entries.erase(it);
    }
    s.counts.erase(domain);
}

size_t MemberCache::size() {
    Store& s = theStore();
    clr::SafeSharedLock guard(s.lock);
    auto found = s.counts.find(mono_domain_get());
    return found == s.counts.end() ? 0 : found->second;
}

}  // namespace broker
