// What a prepared member call keeps between its calls: the plan of its last cached call.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>
#include <mono/metadata/object.h>
#include "broker/MemberPlan.h"

namespace broker {

/// The plan a prepared method call's last cached call used, for targets of one class with one number of
/// arguments in one domain, so that the next call of that shape neither makes a key of the call's names
/// nor asks the cache. The cache's rules still decide: the plan serves only while MemberCache::stillHolds
/// (no assembly load or registry change made it stale, no domain unloaded since). The names it was found
/// for are the prepared call's, which never change. Shared by every thread that calls the prepared call.
class PreparedPlan {
public:
    PreparedPlan() = default;
    PreparedPlan(const PreparedPlan&) = delete;
    PreparedPlan& operator=(const PreparedPlan&) = delete;

    /// The kept plan when it serves a call on a target of klass (null for none) with `arity` arguments in
    /// the current domain and still holds; else null. Takes no lock and writes nothing.
    const MemberPlan* get(MonoClass* klass, size_t arity) const noexcept;
    /// Keeps the plan that served such a call. Plans kept before stay alive with this object (a reader
    /// may still hold one); past a few replacements nothing more is kept and calls ask the cache.
    void keep(std::shared_ptr<const MemberPlan> plan, MonoClass* klass, size_t arity);

private:
    struct Kept {
        std::shared_ptr<const MemberPlan> plan;
        MonoDomain* domain;
        uint64_t unloads;
        MonoClass* klass;
        size_t arity;
    };
    static constexpr size_t kMostKept = 16;
    std::atomic<const Kept*> m_current{nullptr};
    std::mutex m_lock;  // taken by keep only
    std::vector<std::unique_ptr<const Kept>> m_kept;
};

}  // namespace broker
