// The table of engine functions gxhost calls directly, one field per line of DirectCalls.def.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"

namespace broker {
class PreparedPlan;
}

namespace host {

/// What GorixDirectCalls returns: the engine's direct entries and its plain native exports. Static, the
/// engine's for the life of the process; every entry may be called from any thread.
struct DirectCalls {
    /// sizeof(DirectCalls) as the engine was built: a host built against another list refuses the table.
    size_t size;
#define GORIX_DIRECT(field, fn, R, params) R(*field) params noexcept;
#include "host/DirectCalls.def"
#undef GORIX_DIRECT
    /// A new, empty plan holder for one prepared method call (agentInvokePrepared), the caller's to free
    /// with freePreparedPlan once no call uses it; null when there is no memory. Any thread, any state.
    broker::PreparedPlan* (*newPreparedPlan)() noexcept;
    void (*freePreparedPlan)(broker::PreparedPlan* plan) noexcept;
    /// DllEnsureInit.
    void (*ensureInit)();
    /// GorixLiveObjectIds, GorixLiveDomainState and GorixLiveBlocks, for hosts and tests that check that
    /// nothing is left behind.
    int64_t (*liveObjectIds)();
    void (*liveDomainState)(int64_t counts[3]);
    void (*liveBlocks)(int64_t counts[4]);
    /// How many domains have unloaded so far (ids::DomainLifecycle::unloads): what a host's per-thread
    /// memo of runtime structures is stamped with. Any thread, any state.
    uint64_t (*domainUnloads)() noexcept;
};

/// The name of the engine's export that returns the table.
inline constexpr const char* kDirectCallsExport = "GorixDirectCalls";

}  // namespace host
