// PreparedPlan: one published plan per prepared call, read without a lock.
#include "broker/PreparedPlan.h"
#include <mono/metadata/appdomain.h>
#include "broker/MemberCache.h"
#include "clr/ThreadState.h"

namespace broker {

const MemberPlan* PreparedPlan::get(MonoClass* klass, size_t arity) const noexcept {
    const Kept* k = m_current.load(std::memory_order_acquire);
    if (!k || k->klass != klass || k->arity != arity || k->domain != mono_domain_get() ||
        !MemberCache::stillHolds(*k->plan, k->unloads))
        return nullptr;
    return k->plan.get();
}

void PreparedPlan::keep(std::shared_ptr<const MemberPlan> plan, MonoClass* klass, size_t arity) {
    const uint64_t unloads = MemberCache::unloads();
    MonoDomain* domain = mono_domain_get();
    clr::SafeLock<std::mutex> hold(m_lock);
    if (m_kept.size() >= kMostKept)
        return;
    m_kept.push_back(std::make_unique<const Kept>(Kept{std::move(plan), domain, unloads, klass, arity}));
    m_current.store(m_kept.back().get(), std::memory_order_release);
}

}  // namespace broker
