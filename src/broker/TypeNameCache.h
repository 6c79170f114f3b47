// Answers of Type.GetType by name, per domain, kept from successful look-ups while they hold.
#pragma once
#include <mono/metadata/object.h>

namespace broker {

/// Type.GetType(name) for the names of parameter and property types, which member calls resolve on
/// every look-up (each walks the stack to find its caller). A name that resolved is answered again
/// while MemberCache's counts say a fresh resolution would give the same type: no assembly loaded
/// since, and no path registry changed when the resolution consulted one. A name that did not
/// resolve is resolved again at every call. A domain's answers go with the domain.
class TypeNameCache {
public:
    /// The type of that name in the current domain, or null; resolve does the resolution itself.
    static MonoObject* typeByName(MonoString* name, MonoObject* (*resolve)(MonoString* name));
    /// Drops a domain's answers (its objects went with it); called once the domain is unloaded.
    static void forgetDomain(MonoDomain* domain);
};

}  // namespace broker
