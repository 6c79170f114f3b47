// The per-domain registry of GC handle values that the engine allocated for ObjectId.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/object.h>

namespace ids {

/// Every handle value an ObjectId received, per application domain. A value from the host is
/// checked here before the runtime sees it: on Mono, reading or freeing a value that is not a
/// live handle of the current domain crashes the process or returns another domain's object.
/// No operation takes a lock shared by the process (only a thread's first call in a domain does), and
/// a read writes nothing that another reader reads; a read that races a free of the same value gives
/// the target or the refusal, as the runtime's handle is freed only once no reader may still read it.
class HandleTable {
public:
    /// A new strong handle on obj (not null), registered in the current domain.
    static intptr_t allocate(MonoObject* obj);
    /// The target of value when it is a live handle of the current domain; false otherwise.
    static bool target(intptr_t value, MonoObject** out);
    /// The targets of n values, read in turn: out[i] for values[i], null for a zero value. Returns how
    /// many values from the first are live handles of the current domain (or zero): n when all are,
    /// else the index of the first that is not, whose out[] entry and those after it are not written.
    static size_t targets(const intptr_t* values, size_t n, MonoObject** out);
    /// Frees value when it is a live handle of the current domain; false otherwise.
    static bool free(intptr_t value);
    /// A new handle on obj (0 for null) in place of old (0 for none): the new handle is made first, and
    /// when old is not a live handle of the current domain (or the new one has its value) the new one
    /// is freed again and false returned, old left as it was; else old is freed and *fresh receives the
    /// new value.
    static bool exchange(intptr_t old, MonoObject* obj, intptr_t* fresh);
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
