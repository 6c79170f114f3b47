// CompInfoAssemblyResolver: registration under lower-cased names, resolution of the library's own
// name to the running copy, and the fall-back load from a registered path.
#include "broker/CompInfoAssemblyResolver.h"
#include <stdexcept>
#include <mono/metadata/appdomain.h>
#include "broker/DomainAgent.h"
#include "broker/MemberCache.h"
#include "clr/Bound.h"
#include "clr/Delegates.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Monitor.h"
#include "clr/Strings.h"

namespace broker {

namespace {
/// Requests for the library itself, by their lower-cased names.
constexpr std::u16string_view kOwnPrefix = u"korrand.gorix,";

const clr::Bound<MonoClass*> g_resolverClass{[] { return clr::bridgeClass("CompInfoAssemblyResolver"); }};
const clr::Bound<MonoClassField*> g_pathRegistryField{[] {
    MonoClassField* field = mono_class_get_field_from_name(g_resolverClass, "m_pathRegistry");
    if (!field)
        throw std::logic_error("field not found: Korrand.Gorix.CompInfoAssemblyResolver::m_pathRegistry");
    return field;
}};

/// The current domain's path registry (the resolver class's static table, made by its initialiser).
MonoObject* pathRegistry() {
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), g_resolverClass);
    mono_runtime_class_init(vtable);
    MonoObject* registry = nullptr;
    mono_field_static_get_value(vtable, g_pathRegistryField, &registry);
    if (!registry)
        clr::throwNullReference();
    return registry;
}
const clr::Bound<clr::Method> g_resolverHandler{[] {
    return clr::Method(g_resolverClass, "Resolver(object,System.ResolveEventArgs)");
}};

const clr::Bound<MonoClass*> g_hashtableClass{[] { return clr::corlibClass("System.Collections", "Hashtable"); }};
const clr::Bound<clr::Method> g_hashtableGetItem{[] { return clr::Method(g_hashtableClass, "get_Item(object)"); }};
const clr::Bound<clr::Method> g_hashtableSetItem{[] {
    return clr::Method(g_hashtableClass, "set_Item(object,object)");
}};

const clr::Bound<MonoClass*> g_assemblyClass{[] { return clr::corlibClass("System.Reflection", "Assembly"); }};
const clr::Bound<clr::Method> g_assemblyLoad{[] { return clr::Method(g_assemblyClass, "Load(string)"); }};
const clr::Bound<clr::Method> g_assemblyLoadFrom{[] { return clr::Method(g_assemblyClass, "LoadFrom(string)"); }};
const clr::Bound<clr::Method> g_typeAssembly{[] {
    return clr::Method(clr::corlibClass("System", "Type"), "get_Assembly()");
}};

const clr::Bound<clr::Method> g_stringTrim{[] { return clr::Method(mono_get_string_class(), "Trim()"); }};
const clr::Bound<clr::Method> g_stringToLower{[] { return clr::Method(mono_get_string_class(), "ToLower()"); }};

const clr::Bound<clr::Method> g_requestedName{[] {
    return clr::Method(clr::corlibClass("System", "ResolveEventArgs"), "get_Name()");
}};
const clr::Bound<MonoClass*> g_resolveEventHandlerClass{[] {
    return clr::corlibClass("System", "ResolveEventHandler");
}};
const clr::Bound<clr::Method> g_currentDomain{[] {
    return clr::Method(clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()");
}};
const clr::Bound<clr::Method> g_addAssemblyResolve{[] {
    return clr::Method(clr::corlibClass("System", "AppDomain"), "add_AssemblyResolve(System.ResolveEventHandler)");
}};

/// s.Trim(), or the empty string for null.
MonoString* trimmed(MonoString* s) {
    return s ? reinterpret_cast<MonoString*>(g_stringTrim->invoke(s)) : clr::newString("");
}

MonoString* lowered(MonoString* s) {
    return reinterpret_cast<MonoString*>(g_stringToLower->invoke(s));
}

/// Whether two registry values (paths or null) are the same text.
bool sameText(MonoString* a, MonoString* b) {
    return a == b || (a && b && clr::chars(a) == clr::chars(b));
}

/// The library's own assembly as the current domain sees it.
MonoObject* runningLibrary() {
    return g_typeAssembly->invokeVirtual(clr::typeObject(DomainAgent::managedClass()));
}
}  // namespace

MonoClass* CompInfoAssemblyResolver::managedClass() {
    return g_resolverClass;
}

void CompInfoAssemblyResolver::registerPath(MonoObject* registry, MonoString* assemblyName, MonoString* assemblyPath) {
    if (!assemblyName)
        clr::throwNullReference();  // lower-casing a null name
    MonoString* key = lowered(assemblyName);
    clr::MonitorLock held(registry);
    void* keyArg[] = {key};
    auto before = reinterpret_cast<MonoString*>(g_hashtableGetItem->invokeVirtual(registry, keyArg));
    void* args[] = {key, assemblyPath};
    g_hashtableSetItem->invokeVirtual(registry, args);
    // Cached member look-ups that went through the registry hold only while it stays as it was.
    MemberCache::registryWritten(!sameText(before, assemblyPath));
}

void CompInfoAssemblyResolver::resolve(MonoObject* registry, MonoObject* args, MonoObject** assembly) {
    *assembly = nullptr;
    try {
        auto name = args ? reinterpret_cast<MonoString*>(g_requestedName->invoke(args)) : nullptr;
        if (!name || mono_string_length(name) == 0)
            return;
        MonoString* key = lowered(trimmed(name));
        if (clr::chars(key).substr(0, kOwnPrefix.size()) == kOwnPrefix) {
            clr::store(assembly, runningLibrary());
            return;
        }
        MemberCache::registryConsulted();
        clr::MonitorLock held(registry);
        void* keyArg[] = {key};
        auto path = reinterpret_cast<MonoString*>(g_hashtableGetItem->invokeVirtual(registry, keyArg));
        if (!path || mono_string_length(path) == 0)
            return;
        void* pathArg[] = {path};
        clr::store(assembly, g_assemblyLoadFrom->invoke(nullptr, pathArg));
    } catch (...) {
        *assembly = nullptr;  // the platform reports its own load failure to whoever asked
    }
}

void CompInfoAssemblyResolver::hook() noexcept {
    try {
        MonoObject* handler = clr::newStaticDelegate(g_resolveEventHandlerClass, g_resolverHandler->get());
        void* args[] = {handler};
        g_addAssemblyResolve->invokeVirtual(g_currentDomain->invoke(nullptr), args);
    } catch (...) {
        // Without the hook, registrations are kept but nothing consults them.
    }
}

MonoString* CompInfoAssemblyResolver::registerForLoad(MonoString* assemblyName, MonoString* assemblyPath) {
    MonoString* path = trimmed(assemblyPath);
    MonoString* name = trimmed(assemblyName);
    if (mono_string_length(name) == 0)
        return nullptr;
    registerPath(pathRegistry(), name, path);
    return name;
}

MonoObject* CompInfoAssemblyResolver::loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath) {
    try {
        MonoString* name = registerForLoad(assemblyName, assemblyPath);
        if (!name)
            return nullptr;
        void* args[] = {name};
        return g_assemblyLoad->invoke(nullptr, args);
    } catch (const clr::ManagedException&) {
        return nullptr;  // not found, bad format, unreadable: the caller reports a missing type
    }
}

}  // namespace broker
