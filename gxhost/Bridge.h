// Internal to gxhost: the runtime state, the bridge's methods looked up once, and the invoke path.
#pragma once
#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <string>
#include "gorix/gxhost.h"

namespace gxhost::detail {

/// Every method of the bridge that gxhost calls, bound once at start-up (a missing one stops the start).
struct Bridge {
    MonoDomain* root = nullptr;
    std::string bridgeDir;
    MonoImage* image = nullptr;
    MonoClass *agentClass, *objectIdClass, *errorClass, *carrierClass, *reflectClass;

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
    MonoMethod *objectToString, *friendlyName;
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
    void (*liveDomainState)(int64_t counts[3]) = nullptr;

    static Bridge& get();
};

/// A method by name and arity; throws std::logic_error naming it when absent.
MonoMethod* method(MonoClass* klass, const char* name, int argc);
/// A method by signature text (":Name(type,...)", namespaces included); throws when absent.
MonoMethod* byDesc(MonoClass* klass, const char* signature);

/// Attaches the calling thread to the runtime once; detaches it when the thread ends.
void attachThread();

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
std::string toUtf8(MonoString* s);
Text toText(MonoString* s);

}  // namespace gxhost::detail
