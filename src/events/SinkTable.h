// The sink types each dynamic assembly holds, by name, and the one lock under which sinks are found or made.
#pragma once
#include <mono/metadata/object.h>
#include <mutex>
#include <string>
#include "clr/ThreadState.h"

namespace events {

/// The sink types the engine completed, per dynamic assembly, found by name in constant time, and the
/// module each new one goes to. The runtime's own look-up by name (Assembly.GetType) and its token
/// table slow down as one dynamic module fills: past about 7·10^4 sink types in one module a
/// registration cost 8 to 14 times what it did at the first. So the table answers names itself, and
/// a module takes at most kTypesPerModule sink types before the next one is defined in the assembly.
/// Every sink type is made through this table, so a name it does not hold names no sink type.
class SinkTable {
public:
    static constexpr size_t kTypesPerModule = 20000;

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
    /// The module for the next sink type of the dynamic assembly: first (its module "DNEventRegMod")
    /// until that holds kTypesPerModule sink types, then the module that defineNext(n) defines for the
    /// n-th time (n from 1), and so on. Under a Hold.
    template <typename Define>
    static MonoObject* moduleFor(MonoObject* assembly, MonoObject* first, Define&& defineNext) {
        MonoObject* current = currentModule(assembly, first);
        return current ? current : nextModule(assembly, defineNext(modulesDefined(assembly)));
    }
    /// Compiles the completed sink type's static method of that name and records the type under its
    /// name in the dynamic assembly. Under the Hold that completed it.
    static void add(MonoObject* assembly, const std::string& name, MonoObject* type, MonoString* methodName);
    /// The module the assembly's sink types go to while it has room, else null (first when none yet).
    static MonoObject* currentModule(MonoObject* assembly, MonoObject* first);
    /// How many modules were defined after the first.
    static size_t modulesDefined(MonoObject* assembly);
    /// Makes module the one new sink types go to; returns it.
    static MonoObject* nextModule(MonoObject* assembly, MonoObject* module);
    /// Forgets the domain's assemblies; their handles went with the domain.
    static void forgetDomain(MonoDomain* domain);
};

}  // namespace events
