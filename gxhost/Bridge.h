// Internal to gxhost: the runtime state, the bridge's methods looked up once, and the invoke path.
#pragma once
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <string>
#include "clr/ThreadState.h"
#include "gorix/gxhost.h"

// Exported by the runtime, though Debian's headers do not declare them: a GC-safe state entered on one
// call and left on another.
extern "C" {
void* mono_threads_enter_gc_safe_region_unbalanced(void** stackdata);
void mono_threads_exit_gc_safe_region_unbalanced(void* cookie, void** stackdata);
}

namespace gxhost::detail {

/// Every method of the bridge that gxhost calls, bound once at start-up (a missing one stops the start).
struct Bridge {
    MonoDomain* root = nullptr;
    std::string bridgeDir;
    MonoImage* image = nullptr;
    MonoClass *agentClass, *objectIdClass, *errorClass, *carrierClass, *reflectClass;
    /// The default domain's vtable of ObjectId[], for the identifier arrays of calls made there.
    MonoVTable* objectIdArray = nullptr;

    MonoMethod *agentInit, *agentDomainId, *agentCreateInstance, *agentFreeInstance, *agentGetInstance,
        *agentIsDownCastOK, *agentGetIUnknown, *agentGetObjectForIUnknown, *agentAppDomain, *agentInstance,
        *agentIsDefaultDomain, *agentForDomain;
    MonoMethod *agentInvokeMethod, *agentInvokeProperty, *agentGetSetField, *reflectLoadAnAssembly;
    MonoMethod *idCtorObject, *idTarget, *idDispose, *idToString, *idToStringFormat, *idEquals, *idHash;
    MonoClass* objUtilsClass;
    MonoMethod *objUtilsMalloc, *objUtilsCalloc, *objUtilsFree, *objUtilsHAlloc, *objUtilsHFree, *objUtilsToAnsi,
        *objUtilsFreeAnsi, *objUtilsToBSTR, *objUtilsFreeBSTR, *objUtilsHex;
    MonoMethod *errorExtractMsg, *errorCtorMessage, *errorCtorInner;
    MonoMethod *errorFromException, *errorCode, *errorMessage, *errorToString, *errorInner;
    MonoMethod *carrierType, *carrierMessage, *carrierMemberName, *carrierSource, *carrierStackTrace,
        *carrierHelpLink, *carrierInner, *carrierDetailed, *carrierToString;
    MonoMethod *objectToString, *friendlyName, *createDomain;
    MonoClass* transparentProxyClass;
    // Data conversion
    MonoMethod *agentConvertToDNType, *agentConvertToGXType;

    // Reflection catalogue (bound by bindCatalogue)
    MonoMethod *agentGetTypeInfo, *agentFreeTypeInfo, *objUtilsFillTypeInfo, *objUtilsFreeTypeInfo, *reflectFreeTypeInfo;
    MonoMethod *typeGetType, *assemblyGetType;
    MonoMethod *reflectListGAC, *reflectFreeAssemblyList, *reflectGetAssembly, *reflectFreeAssembly, *cacheEnumerator;
    MonoMethod *reflectListNameSpaces, *reflectFreeNamespaceArray, *reflectGetClassInfo, *reflectFreeClassInfo;
    MonoMethod *reflectListMethods, *reflectGetMethods, *reflectFreeMethods, *reflectListProps, *reflectGetProps,
        *reflectFreeProps, *reflectListEvents, *reflectGetEvents, *reflectFreeEvents;
    void (*liveBlocks)(int64_t counts[4]) = nullptr;

    static Bridge& get();
};

/// A method by name and arity; throws std::logic_error naming it when absent.
MonoMethod* method(MonoClass* klass, const char* name, int argc);
/// A method by signature text (":Name(type,...)", namespaces included); throws when absent.
MonoMethod* byDesc(MonoClass* klass, const char* signature);

/// The calling thread attached to the runtime (once; detached when it ends) and GC-unsafe for the
/// life of the guard. Every SDK function that touches managed objects holds one. Between SDK calls
/// the thread is back in the state it had (GC-safe, as the runtime leaves the threads of an
/// embedder), so a collection never waits for a host thread that is busy in the host's own work.
class Entered {
public:
    Entered() = default;
    Entered(const Entered&) = delete;
    /// Attaches the calling thread once.
    static void attach();
    Entered& operator=(const Entered&) = delete;

private:
    /// Attaches the calling thread once, before the region is entered.
    struct Attached {
        Attached();
    };
    Attached m_attached;
    clr::GcUnsafeRegion m_region;
};


/// Leaves the calling thread GC-safe until its next SDK call (or scope) makes it GC-unsafe; returns the
/// runtime's cookie for leaving that state for good.
void* restGcSafe();

/// Invokes a method; virtual methods are resolved on self first, so calls on a cross-domain proxy
/// run in the target domain. A managed exception becomes gxhost::Error.
MonoObject* invoke(MonoMethod* method, MonoObject* self, void** args = nullptr);
/// A static call.
MonoObject* invokeStatic(MonoMethod* method, void** args = nullptr);
/// Turns a managed exception into the host's view of it.
[[noreturn]] void raise(MonoObject* exception);

/// A strong Object for a managed object.
Object wrap(MonoObject* obj);
MonoObject* unwrap(const Object& obj);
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
