// Internal to gxhost: the runtime state, the bridge's methods looked up once, and the invoke path.
#pragma once
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <atomic>
#include <string>
#include "clr/AssemblyName.h"
#include "clr/ThreadState.h"
#include "host/DirectCalls.h"
#include "gorix/gxhost.h"

// Exported by the runtime, though Debian's headers do not declare them: a GC-safe state entered on one
// call and left on another.
extern "C" {
void* mono_threads_enter_gc_safe_region_unbalanced(void** stackdata);
void mono_threads_exit_gc_safe_region_unbalanced(void* cookie, void** stackdata);
}

namespace gxhost::detail {

/// The runtime state, and every class and method that gxhost calls, bound once at start-up from one list
/// (a missing one stops the start).
struct Bridge {
    /// Set once start-up has bound everything; every call before (or after a failed start) is refused.
    std::atomic<bool> ready{false};
    MonoDomain* root = nullptr;
    std::string bridgeDir;
    MonoImage* image = nullptr;
    /// The default domain's vtable of ObjectId[], for the identifier arrays of calls made there.
    MonoVTable* objectIdArray = nullptr;
    /// The default domain's vtable of DomainAgent: an agent object with it is that domain's own (never
    /// a proxy), for as long as the process runs, as the default domain never unloads.
    MonoVTable* agentVTable = nullptr;
    // The classes and methods of gxhost/BridgeMethods.def, one field each.
#define GXHOST_CLASS(field, image, nameSpace, name) MonoClass* field = nullptr;
#define GXHOST_METHOD(field, klass, signature) MonoMethod* field = nullptr;
#include "BridgeMethods.def"
#undef GXHOST_CLASS
#undef GXHOST_METHOD
    /// The engine's direct entries and native exports, from the one place that opens the engine.
    const host::DirectCalls* engine = nullptr;

    static Bridge& get();
};

using clr::AssemblyName;

/// A name as the SDK's messages show it: whole up to 256 bytes, else its start and its length.
std::string clip(const std::string& name);
/// A failure the SDK detects itself: Error 1172 with the message.
[[noreturn]] void fail(const std::string& message);
/// The refusal of a call made while the runtime is not up (before Runtime::start, or after it failed).
[[noreturn]] void notStarted();

/// The started runtime (Runtime::start without starting one): refuses the call when it is not up.
Runtime& started();

/// A method by name and arity; fails naming it when absent.
MonoMethod* method(MonoClass* klass, const char* name, int argc);
/// A method by signature text (":Name(type,...)", namespaces included); throws when absent.
MonoMethod* byDesc(MonoClass* klass, const char* signature);

/// The calling thread attached to the runtime (once; detached when it ends), GC-unsafe and in the
/// default domain for the life of the guard. Every SDK function that touches managed objects holds
/// one. Between SDK calls the thread is back in the state it had (GC-safe, as the runtime leaves
/// the threads of an embedder), so a collection never waits for a host thread that is busy in the
/// host's own work. A thread that arrives inside another domain (a host callback run by an event
/// raised there, a host runtime hook reached from that domain's conversions) is moved to the
/// default domain, whose objects the SDK holds, and back afterwards.
class Entered {
public:
    Entered() = default;
    Entered(const Entered&) = delete;
    /// Attaches the calling thread once; refuses the call (notStarted) while the runtime is not up.
    static void attach();
    Entered& operator=(const Entered&) = delete;

private:
    /// Attaches the calling thread once, before the region is entered.
    struct Attached {
        Attached();
    };
    /// The default domain for the guard's life, when the thread was in another one.
    struct InDefaultDomain {
        InDefaultDomain();
        ~InDefaultDomain();
        MonoDomain* previous = nullptr;
    };
    Attached m_attached;
    clr::GcUnsafeRegion m_region;
    InDefaultDomain m_domain;
};


/// Leaves the calling thread GC-safe until its next SDK call (or scope) makes it GC-unsafe; returns the
/// runtime's cookie for leaving that state for good.
void* restGcSafe();

/// Invokes a method; virtual methods are resolved on self first, so calls on a cross-domain proxy
/// run in the target domain. A managed exception becomes gxhost::Error.
MonoObject* invoke(MonoMethod* method, MonoObject* self, void** args = nullptr);
/// A static call.
MonoObject* invokeStatic(MonoMethod* method, void** args = nullptr);
/// Calls an instance method of a value type on the value at the address, unboxed: a struct's
/// methods are neither virtual nor reached through a proxy, so nothing is boxed or resolved.
MonoObject* invokeOnValue(MonoMethod* method, void* value, void** args = nullptr);
/// Turns a managed exception into the host's view of it.
[[noreturn]] void raise(MonoObject* exception);
/// The engine's direct entries (the runtime is started).
inline const host::DirectCalls& engine() {
    return *Bridge::get().engine;
}
/// Raises the failure a direct entry returned, as its managed method would have thrown it.
inline void check(MonoObject* failure) {
    if (failure)
        raise(failure);
}
/// The agent itself when the engine can be called on it directly (it lives in the calling thread's
/// domain); null for a cross-domain proxy, whose calls go through the managed method so that remoting
/// runs them in the agent's own domain, and for a null agent (the managed call then refuses it).
MonoObject* directAgent(MonoObject* agent) noexcept;
/// Whether the agent is the default agent (Runtime::defaultAgent), once that is made: the agent that
/// lives as long as the process.
bool isDefaultAgent(const Agent& agent) noexcept;
/// The carrier chain of a DNError, outermost first; stops quietly where a text cannot be read.
std::vector<Carrier> carrierChain(MonoObject* dnError) noexcept;

/// What a delegate type's Invoke takes and gives.
struct DelegateShape {
    size_t parameters = 0;
    bool returns = false;
};
/// The shape of the named delegate type (no assembly name: the core library); Error for a type that
/// does not resolve or is no delegate type.
DelegateShape delegateShape(const Text& assemblyName, const Text& assemblyPath, const std::string& typeName);

/// A strong Object for a managed object.
Object wrap(MonoObject* obj);
/// The object behind an Object: its pinned address, or the runtime's read of its handle.
MonoObject* unwrap(const Object& obj);
/// The same object held by a handle that pins it, so that unwrap reads its address without the
/// runtime (a call that enters the GC-unsafe state, a shared counter and a stack copy each time). Only
/// for objects of the default domain, which never unloads: an unload frees the handles of its objects.
Object pinned(Object obj);
MonoString* newString(const std::string& utf8);
MonoString* newText(const Text& text);
/// A managed ObjectId[] holding the host's identifiers.
MonoArray* idArray(const Id* ids, size_t count);
/// Copies the identifiers of a managed ObjectId[] back into the host's, as far as both reach.
void copyIds(MonoArray* from, Id* ids, size_t count);
/// A managed int[] and string[] of the host's values.
MonoArray* intArray(const std::vector<int32_t>& values);
MonoArray* textArray(const std::vector<Text>& values);
std::string toUtf8(MonoString* s);
Text toText(MonoString* s);

}  // namespace gxhost::detail
