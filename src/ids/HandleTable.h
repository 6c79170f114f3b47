// The per-domain registry of GC handle values that the engine allocated for ObjectId.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/object.h>

namespace ids {

/// Every handle value an ObjectId received, per application domain. A value from the host is
/// checked here before the runtime sees it: on Mono, reading or freeing a value that is not a
/// live handle of the current domain crashes the process or returns another domain's object.
class HandleTable {
public:
    /// A new strong handle on obj (not null), registered in the current domain.
    static intptr_t allocate(MonoObject* obj);
    /// The target of value when it is a live handle of the current domain; false otherwise.
    static bool target(intptr_t value, MonoObject** out);
    /// Frees value when it is a live handle of the current domain; false otherwise.
    static bool free(intptr_t value);
    /// How many handles the current domain holds.
    static size_t liveCount();
    /// Handles over every domain that has not unloaded, and how many domains have a registry.
    struct Totals {
        size_t handles = 0;
        size_t domains = 0;
    };
    static Totals totals();
    /// How many handles every domain holds together. Any thread, attached or not.
    static size_t liveTotal();
    /// Forgets every value of a domain: unloading frees its handles, and a later domain may take
    /// over the same runtime structure. A listener of DomainLifecycle.
    static void forgetDomain(MonoDomain* domain);
};

}  // namespace ids
