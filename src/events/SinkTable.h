// The sink types each dynamic assembly holds, by name, and the one lock under which sinks are found or made.
#pragma once
#include <mono/metadata/object.h>
#include <mutex>
#include <string>
#include "clr/ThreadState.h"

namespace events {

/// The sink types the engine completed, per dynamic assembly, found by name in constant time. The
/// runtime's own look-up by name (Assembly.GetType) slows down as a dynamic module fills: at 10^5 sink
/// types a registration cost 14 times what it did at the first. Every sink type is made through this
/// table, so a name it does not hold names no sink type.
class SinkTable {
public:
    /// One thread at a time finds or makes an agent's assembly and sink types, so two first
    /// registrations cannot make two assemblies or one type twice, and reads a sink type's members.
    /// The runtime must not read a dynamic module while another thread writes it: in the cooperative
    /// suspend mode a thread compiling a sink method waited, where the collector waits for it, for a
    /// lock of the runtime that a thread emitting the next sink held while parked for that collection.
    /// So every sink's method is compiled under the hold that completed its type, and its delegates
    /// are made under a hold. Re-entrant: making a type may load an assembly, whose resolution may
    /// register again on the same thread. An engine mutex waited for in the GC-safe state, never the
    /// agent's monitor (see clr/ThreadState.h).
    class Hold {
    public:
        Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        clr::SafeLock<std::recursive_mutex> m_lock;
    };

    /// The sink type of that name in the dynamic assembly (an AssemblyBuilder), or null. Under a Hold.
    static MonoObject* find(MonoObject* assembly, const std::string& name);
    /// Compiles the completed sink type's static method of that name and records the type under its
    /// name in the dynamic assembly. Under the Hold that completed it.
    static void add(MonoObject* assembly, const std::string& name, MonoObject* type, MonoString* methodName);
    /// Forgets the domain's assemblies; their handles went with the domain.
    static void forgetDomain(MonoDomain* domain);
};

}  // namespace events
