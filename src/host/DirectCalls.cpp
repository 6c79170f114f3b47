// The engine's table of direct entries for gxhost: each agent operation wrapped as its internal call is.
#include "host/DirectCalls.h"
#include <mono/metadata/exception.h>
#include <new>
#include "broker/DomainAgent.h"
#include "broker/MemberAccess.h"
#include "broker/PreparedPlan.h"
#include "errors/DNError.h"
#include "events/DelegateAnswer.h"
#include "ids/DomainLifecycle.h"
#include "ids/ObjectId.h"

#define GORIX_EXPORT extern "C" __attribute__((visibility("default")))

GORIX_EXPORT void DllEnsureInit();
GORIX_EXPORT int64_t GorixLiveObjectIds();
GORIX_EXPORT void GorixLiveDomainState(int64_t counts[3]);
GORIX_EXPORT void GorixLiveBlocks(int64_t counts[4]);

namespace {

/// An engine function as a direct entry: the same arguments, its failure returned (null for none), so
/// a host sees what the managed façade's internal call hands its caller.
template <typename F>
struct Direct;
template <typename... Args>
struct Direct<void (*)(Args...)> {
    template <void (*Fn)(Args...)>
    static MonoObject* entry(Args... args) noexcept {
        try {
            Fn(args...);
            return nullptr;
        } catch (...) {
            return errors::currentAsManagedAtBoundary();
        }
    }
};

broker::PreparedPlan* newPreparedPlan() noexcept {
    return new (std::nothrow) broker::PreparedPlan;
}

void freePreparedPlan(broker::PreparedPlan* plan) noexcept {
    delete plan;
}

// Positional, in the order of the list: a field whose declared type differs from its adapter's fails here.
#define GORIX_DIRECT(field, fn, R, params) &Direct<decltype(&fn)>::template entry<&fn>,
const host::DirectCalls g_directCalls = {
    sizeof(host::DirectCalls),
#include "host/DirectCalls.def"
    &newPreparedPlan,
    &freePreparedPlan,
    &DllEnsureInit,
    &GorixLiveObjectIds,
    &GorixLiveDomainState,
    &GorixLiveBlocks,
    &ids::DomainLifecycle::unloads,
};
#undef GORIX_DIRECT

}  // namespace

/// The direct entries and plain exports in one table, static for the life of the process. Any thread;
/// the agent entries need DllEnsureInit to have run first (it registers what they use).
GORIX_EXPORT const host::DirectCalls* GorixDirectCalls() {
    return &g_directCalls;
}
