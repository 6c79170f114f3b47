// The library's native exports: start-up, shutdown, naming the host runtime module, and per-domain counts.
#include <mono/metadata/appdomain.h>
#include "ids/HandleTable.h"
#include "catalogue/TypeFacts.h"
#include "native/HostRuntime.h"
#include "native/MemoryFamilies.h"
#include "host/Lifecycle.h"
#include "clr/ThreadState.h"

#define GORIX_EXPORT extern "C" __attribute__((visibility("default")))

// Absent when the library is loaded into a process without the runtime: then nothing is registered.
#pragma weak mono_get_root_domain

GORIX_EXPORT void RegisterInternalCalls();

namespace {
/// Static data is set up by the loader and torn down at exit on this platform, so the start-up and
/// shutdown routine has nothing left to do but report success.
int32_t nativeRoutine(int32_t /*reason*/, void* /*context*/) {
    return 1;
}

host::Lifecycle g_lifecycle(&nativeRoutine, nullptr);

host::Lifecycle& lifecycle() {
    return g_lifecycle;
}
}  // namespace

/// Runs the native start-up once, and registers the internal calls when the runtime is running
/// (again on every call, which is harmless). Any thread; the host calls it after loading the library.
GORIX_EXPORT void DllEnsureInit() {
    if (mono_get_root_domain && mono_get_root_domain())
        RegisterInternalCalls();
    // The start-up spins while another thread runs it: a wait, so in the GC-safe state.
    if (mono_get_root_domain)
        clr::waitSafely([] { return lifecycle().initialize(); });
    else
        lifecycle().initialize();
}

/// Runs the native shutdown once; after it, start-up no longer runs. Any thread.
GORIX_EXPORT void DllForceTerm() {
    if (mono_get_root_domain)
        clr::waitSafely([] { return lifecycle().terminate(); });
    else
        lifecycle().terminate();
}

/// Names the host runtime module (a dlopen handle, still owned by the caller) for host functions not
/// bound yet; null returns to discovery. Returns its argument.
GORIX_EXPORT void* SetGXRTModule(void* module) {
    native::setModule(module);
    return module;
}

/// What the engine keeps per application domain, over the domains that have not unloaded: live
/// identifiers, domains with an identifier registry, domains with type facts. For hosts and tests
/// that check that an unloaded domain left nothing behind. Any thread.
GORIX_EXPORT void GorixLiveDomainState(int64_t counts[3]) {
    const ids::HandleTable::Totals ids = ids::HandleTable::totals();
    counts[0] = static_cast<int64_t>(ids.handles);
    counts[1] = static_cast<int64_t>(ids.domains);
    counts[2] = static_cast<int64_t>(catalogue::TypeFacts::domainCount());
}


/// Identifiers live in every domain, for hosts and tests that check that each one was freed. Any thread.
GORIX_EXPORT int64_t GorixLiveObjectIds() {
    return static_cast<int64_t>(ids::HandleTable::liveTotal());
}

/// Live block counts of the four families (C-runtime, catalogue strings, global heap, BSTRs), for
/// hosts and tests that check that every record went back. Any thread.
GORIX_EXPORT void GorixLiveBlocks(int64_t counts[4]) {
    native::LiveBlocks live = native::MemoryFamilies::live();
    counts[0] = live.cRuntime;
    counts[1] = live.ansiStrings;
    counts[2] = live.globalHeap;
    counts[3] = live.bstrs;
}
