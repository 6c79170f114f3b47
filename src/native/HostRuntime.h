// Lazy binding of the host runtime's functions by name, and typed calls through the binding table.
#pragma once
#include <cstdint>
#include "clr/ThreadState.h"
#include "gorix/HostFunctions.h"

namespace native {

/// Position of each host function in the binding table, in the order of the host function list.
enum class Slot : int {
#define GORIX_HOST_SLOT(name, result, params, args) name,
    GORIX_HOST_FUNCTIONS(GORIX_HOST_SLOT)
#undef GORIX_HOST_SLOT
};

/// One tag per host function (native::BSTRToGXStr, native::DSDisposeHandle, ...) naming its slot and type.
#define GORIX_HOST_TAG(name, result, params, args)     \
    struct name {                                      \
        static constexpr Slot slot = Slot::name;       \
        using Type = ::gorix::name##Fn;                \
    };
GORIX_HOST_FUNCTIONS(GORIX_HOST_TAG)
#undef GORIX_HOST_TAG

/// The address bound in a slot, binding it first when the slot is still empty. Never returns
/// without an address: when no host module is found, or the module lacks the function, the
/// process ends with a fatal message on standard error and exit code 1.
void* bound(Slot slot);

/// Calls a host function from inside a GC-safe region the caller already holds, so that several host
/// calls in a row share one pair of transitions. The region's only use is to show it is held.
template <typename Fn, typename... Args>
auto callWithin(const clr::GcSafeFromIcall&, Args&&... args) {
    return reinterpret_cast<typename Fn::Type>(bound(Fn::slot))(static_cast<Args&&>(args)...);
}

/// Calls a host function through the binding table: native::call<native::DSDisposeHandle>(h). The call
/// (and a first binding, which takes the loader's lock) runs GC-safe: the host's function may wait on
/// the host's own locks or threads. Arguments are native data only, never managed memory.
template <typename Fn, typename... Args>
auto call(Args&&... args) {
    const clr::GcSafeFromIcall region;
    return callWithin<Fn>(region, static_cast<Args&&>(args)...);
}

/// Records the module named by the host (a dlopen handle); null returns to discovery.
void setModule(void* module) noexcept;

}  // namespace native
