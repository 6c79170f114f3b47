// The one table of internal calls, and the adapter that keeps every C++ failure inside the engine.
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mutex>
#include "broker/CompInfoAssemblyResolver.h"
#include "broker/DomainAgent.h"
#include "broker/HandleTable.h"
#include "catalogue/DNObjUtils.h"

#include "broker/MemberAccess.h"
#include "broker/SyncInvokeTable.h"
#include "catalogue/DNReflect.h"
#include "catalogue/MemberCatalogue.h"
#include "convert/GXConvert.h"
#include "catalogue/GlobalAssemblyCache.h"
#include "convert/ConverterCookies.h"
#include "broker/ObjectId.h"
#include "errors/DNError.h"
#include "errors/ExceptionCarrier.h"

namespace {

/// Wraps an engine function as an internal call of InternalCalls: receives the (unused) InternalCalls
/// object first, runs the function, and returns the failure as a managed exception object (or null).
/// Nothing unwinds into the runtime, so C++ destructors always run.
template <auto Fn>
struct Icall;

template <typename... Args, void (*Fn)(Args...)>
struct Icall<Fn> {
    static MonoObject* entry(MonoObject* /*calls*/, Args... args) noexcept {
        try {
            Fn(args...);
            return nullptr;
        } catch (...) {
            try {
                return errors::currentAsManaged();
            } catch (...) {
                return reinterpret_cast<MonoObject*>(mono_get_exception_execution_engine("engine failure"));
            }
        }
    }
};

struct Entry {
    const char* name;
    const void* function;
};

template <auto Fn>
constexpr Entry icall(const char* name) {
    return Entry{name, reinterpret_cast<const void*>(&Icall<Fn>::entry)};
}

#define GORIX_ICALL(name, fn) icall<&fn>("Korrand.Gorix.InternalCalls::" name)

const Entry table[] = {
    GORIX_ICALL("ObjectIdAlloc", broker::objectIdAlloc),
    GORIX_ICALL("ObjectIdTarget", broker::objectIdTarget),
    GORIX_ICALL("ObjectIdDispose", broker::objectIdDispose),
    GORIX_ICALL("ObjectIdEquals", broker::objectIdEquals),
    GORIX_ICALL("ObjectIdToString", broker::objectIdToString),

    GORIX_ICALL("CarrierSnapshot", errors::carrierSnapshot),
    GORIX_ICALL("CarrierDetailedMessage", errors::carrierDetailedMessage),
    GORIX_ICALL("CarrierToString", errors::carrierToString),
    GORIX_ICALL("ErrorToString", errors::errorToString),
    GORIX_ICALL("ErrorGetObjectData", errors::errorGetObjectData),
    GORIX_ICALL("ErrorRead", errors::errorRead),
    GORIX_ICALL("ErrorFromException", errors::errorFromException),

    GORIX_ICALL("AgentInit", broker::DomainAgent::init),
    GORIX_ICALL("AgentLease", broker::DomainAgent::lease),
    GORIX_ICALL("AgentForDomain", broker::DomainAgent::forDomain),
    GORIX_ICALL("AgentCreateInstance", broker::DomainAgent::createInstance),
    GORIX_ICALL("AgentFreeInstance", broker::DomainAgent::freeInstance),
    GORIX_ICALL("AgentIsDownCastOK", broker::DomainAgent::isDownCastOK),
    GORIX_ICALL("AgentGetIUnknownForObject", broker::DomainAgent::getIUnknownForObject),
    GORIX_ICALL("AgentGetObjectForIUnknown", broker::DomainAgent::getObjectForIUnknown),

    // Host interface: catalogue memory and error text for the host
    GORIX_ICALL("ObjUtilsMalloc", catalogue::objUtilsMalloc),
    GORIX_ICALL("ObjUtilsFree", catalogue::objUtilsFree),
    GORIX_ICALL("ObjUtilsHAlloc", catalogue::objUtilsHAlloc),
    GORIX_ICALL("ObjUtilsHFree", catalogue::objUtilsHFree),
    GORIX_ICALL("ObjUtilsToAnsiString", catalogue::objUtilsToAnsiString),
    GORIX_ICALL("ObjUtilsFreeAnsiString", catalogue::objUtilsFreeAnsiString),
    GORIX_ICALL("ObjUtilsToBSTR", catalogue::objUtilsToBSTR),
    GORIX_ICALL("ObjUtilsFreeBSTR", catalogue::objUtilsFreeBSTR),
    GORIX_ICALL("ObjUtilsBytesToHexString", catalogue::objUtilsBytesToHexString),
    GORIX_ICALL("ErrorExtractMsg", errors::errorExtractMsg),

    // Member invocation, assembly resolution and UI-thread marshalling (broker)
    GORIX_ICALL("AgentStaticInit", broker::DomainAgent::staticInit),
    GORIX_ICALL("AgentInvokeMethod", broker::MemberAccess::invokeMethod),
    GORIX_ICALL("AgentInvokeProperty", broker::MemberAccess::invokeProperty),
    GORIX_ICALL("AgentGetSetField", broker::MemberAccess::getSetField),
    GORIX_ICALL("AgentControlHandleCreated", broker::DomainAgent::controlHandleCreated),
    GORIX_ICALL("ResolverRegister", broker::CompInfoAssemblyResolver::registerPath),
    GORIX_ICALL("ResolverResolve", broker::CompInfoAssemblyResolver::resolve),
    GORIX_ICALL("ReflectLoadAnAssembly", catalogue::DNReflect::loadAnAssembly),
    GORIX_ICALL("SyncTableAdd", broker::SyncInvokeTable::add),
    GORIX_ICALL("SyncTableRemove", broker::SyncInvokeTable::remove),
    GORIX_ICALL("SyncTableLookup", broker::SyncInvokeTable::lookup),

    // Data conversion: the converter, and the agent's conversion operations
    GORIX_ICALL("ConvertInit", convert::convertInit),
    GORIX_ICALL("AgentConverter", broker::DomainAgent::converter),
    GORIX_ICALL("AgentConvertToDNType", broker::DomainAgent::convertToDNType),
    GORIX_ICALL("AgentConvertToGXType", broker::DomainAgent::convertToGXType),

    // References and variants
    GORIX_ICALL("ConvertReleaseCookies", convert::convertReleaseCookies),
    GORIX_ICALL("ConvertCreatesCopy", catalogue::memberCreatesCopy),

    // Reflection catalogue
    GORIX_ICALL("ObjUtilsFillTypeInfo", catalogue::objUtilsFillTypeInfo),
    GORIX_ICALL("ObjUtilsFreeTypeInfo", catalogue::objUtilsFreeTypeInfo),
    GORIX_ICALL("ObjUtilsGetEnumInfo", catalogue::objUtilsGetEnumInfo),
    GORIX_ICALL("ObjUtilsFreeGXEnumInfo", catalogue::objUtilsFreeGXEnumInfo),
    GORIX_ICALL("AgentGetTypeInfoForObject", catalogue::agentGetTypeInfoForObject),
    GORIX_ICALL("CacheGetAssemblyEnumerator", catalogue::GlobalAssemblyCache::getAssemblyEnumerator),
    GORIX_ICALL("ReflectListGACAssemblies", catalogue::DNReflect::listGACAssemblies),
    GORIX_ICALL("ReflectFreeAssemblyList", catalogue::DNReflect::freeAssemblyList),
    GORIX_ICALL("ReflectGetAssembly", catalogue::DNReflect::getAssembly),
    GORIX_ICALL("ReflectFreeAssembly", catalogue::DNReflect::freeAssembly),
    GORIX_ICALL("ReflectStaticInit", catalogue::DNReflect::staticInit),
    GORIX_ICALL("ReflectListNameSpaces", catalogue::DNReflect::listNameSpaces),
    GORIX_ICALL("ReflectFreeNamespaceArray", catalogue::DNReflect::freeNamespaceArray),
    GORIX_ICALL("ReflectGetClassInfoForType", catalogue::DNReflect::getClassInfoForType),
    GORIX_ICALL("ReflectFreeClassInfo", catalogue::DNReflect::freeClassInfo),
    GORIX_ICALL("ReflectIsGenericType", catalogue::DNReflect::isGenericType),
    GORIX_ICALL("ReflectIsGenericMethod", catalogue::DNReflect::isGenericMethod),
    GORIX_ICALL("ReflectGetNestedType", catalogue::DNReflect::getNestedType),
    GORIX_ICALL("ReflectCompareClassInfo", catalogue::DNReflect::compareClassInfo),
    GORIX_ICALL("ReflectEqualsClassInfo", catalogue::DNReflect::equalsClassInfo),
    GORIX_ICALL("ReflectCompareNSpaceInfo", catalogue::DNReflect::compareNSpaceInfo),
    GORIX_ICALL("ReflectEqualsNSpaceInfo", catalogue::DNReflect::equalsNSpaceInfo),
    GORIX_ICALL("ReflectListMethods", catalogue::DNReflect::listMethods),
    GORIX_ICALL("ReflectGetMethodsOrConstrs", catalogue::DNReflect::getMethodsOrConstrs),
    GORIX_ICALL("ReflectFreeMethodList", catalogue::DNReflect::freeMethodList),
    GORIX_ICALL("ReflectListProps", catalogue::DNReflect::listProps),
    GORIX_ICALL("ReflectGetProperties", catalogue::DNReflect::getProperties),
    GORIX_ICALL("ReflectFreePropertyList", catalogue::DNReflect::freePropertyList),
    GORIX_ICALL("ReflectListEvents", catalogue::DNReflect::listEvents),
    GORIX_ICALL("ReflectGetEvents", catalogue::DNReflect::getEvents),
    GORIX_ICALL("ReflectFreeEventList", catalogue::DNReflect::freeEventList),
};

}  // namespace

/// Registers every internal call with the runtime, once per process; later calls (one from each new
/// domain's Engine, and DllEnsureInit) return at once, or wait until the first has finished. The runtime's
/// table is process-wide and keeps its own copy of a name at every registration, even of a name it has,
/// so registering again would grow it with each domain. Callers are GC-safe (a P/Invoke, or the host).
extern "C" __attribute__((visibility("default"))) void RegisterInternalCalls() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (const Entry& e : table)
            mono_add_internal_call(e.name, e.function);
        broker::HandleTable::watchUnloads();
    });
}
