// The application domains' lifecycle as the engine hears it: listeners told of every unload.
#pragma once
#include <cstdint>
#include <mono/metadata/appdomain.h>

namespace ids {

/// Reports each domain unload, which the runtime makes known through its profiler, to the listeners
/// given before (per-domain state elsewhere in the engine: a later domain may take over the unloaded
/// one's runtime structure, so nothing may be left keyed by it), in the order they were given.
class DomainLifecycle {
public:
    using Listener = void (*)(MonoDomain* domain);
    /// Adds a listener; any thread. Listeners are never removed.
    static void listen(Listener listener);
    /// Has the runtime report unloads; once per process (later calls do nothing).
    static void watch();
    /// How many domains have unloaded so far: a per-thread cache stamped with this count holds
    /// nothing stale while the count stays the same.
    static uint64_t unloads() noexcept;
};

}  // namespace ids
