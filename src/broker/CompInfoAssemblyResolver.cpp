// CompInfoAssemblyResolver: registration under lower-cased names, resolution of the library's own
// name to the running copy, and the fall-back load from a registered path.
#include "broker/CompInfoAssemblyResolver.h"
#include <mono/metadata/appdomain.h>
#include "broker/DomainAgent.h"
#include "clr/Delegates.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Monitor.h"
#include "clr/Strings.h"

namespace broker {

namespace {
MonoClass* hashtable() {
    static MonoClass* const klass = clr::corlibClass("System.Collections", "Hashtable");
    return klass;
}

MonoClass* assemblyClass() {
    static MonoClass* const klass = clr::corlibClass("System.Reflection", "Assembly");
    return klass;
}

/// s.Trim(), or the empty string for null.
MonoString* trimmed(MonoString* s) {
    static const clr::Method trim(mono_get_string_class(), "Trim()");
    return s ? reinterpret_cast<MonoString*>(trim.invoke(s)) : clr::newString("");
}

MonoString* lowered(MonoString* s) {
    static const clr::Method toLower(mono_get_string_class(), "ToLower()");
    return reinterpret_cast<MonoString*>(toLower.invoke(s));
}

/// The library's own assembly as the current domain sees it.
MonoObject* runningLibrary() {
    static const clr::Method assemblyOf(clr::corlibClass("System", "Type"), "get_Assembly()");
    return assemblyOf.invokeVirtual(clr::typeObject(DomainAgent::managedClass()));
}
}  // namespace

MonoClass* CompInfoAssemblyResolver::managedClass() {
    static MonoClass* const klass = clr::bridgeClass("CompInfoAssemblyResolver");
    return klass;
}

void CompInfoAssemblyResolver::registerPath(MonoObject* registry, MonoString* assemblyName, MonoString* assemblyPath) {
    static const clr::Method setItem(hashtable(), "set_Item(object,object)");
    if (!assemblyName)
        clr::throwNullReference();  // lower-casing a null name
    MonoString* key = lowered(assemblyName);
    clr::MonitorLock held(registry);
    void* args[] = {key, assemblyPath};
    setItem.invokeVirtual(registry, args);
}

void CompInfoAssemblyResolver::resolve(MonoObject* registry, MonoObject* args, MonoObject** assembly) {
    static const clr::Method requested(clr::corlibClass("System", "ResolveEventArgs"), "get_Name()");
    static const clr::Method getItem(hashtable(), "get_Item(object)");
    static const clr::Method loadFrom(assemblyClass(), "LoadFrom(string)");
    static const std::u16string_view ownPrefix = u"korrand.gorix,";
    *assembly = nullptr;
    try {
        auto name = args ? reinterpret_cast<MonoString*>(requested.invoke(args)) : nullptr;
        if (!name || mono_string_length(name) == 0)
            return;
        MonoString* key = lowered(trimmed(name));
        if (clr::chars(key).substr(0, ownPrefix.size()) == ownPrefix) {
            clr::store(assembly, runningLibrary());
            return;
        }
        clr::MonitorLock held(registry);
        void* keyArg[] = {key};
        auto path = reinterpret_cast<MonoString*>(getItem.invokeVirtual(registry, keyArg));
        if (!path || mono_string_length(path) == 0)
            return;
        void* pathArg[] = {path};
        clr::store(assembly, loadFrom.invoke(nullptr, pathArg));
    } catch (...) {
        *assembly = nullptr;  // the platform reports its own load failure to whoever asked
    }
}

void CompInfoAssemblyResolver::hook() noexcept {
    try {
        static const clr::Method currentDomain(clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()");
        static const clr::Method addResolve(clr::corlibClass("System", "AppDomain"),
                                            "add_AssemblyResolve(System.ResolveEventHandler)");
        static const clr::Method resolver(managedClass(), "Resolver(object,System.ResolveEventArgs)");
        MonoObject* handler =
            clr::newStaticDelegate(clr::corlibClass("System", "ResolveEventHandler"), resolver.get());
        void* args[] = {handler};
        addResolve.invokeVirtual(currentDomain.invoke(nullptr), args);
    } catch (...) {
        // Without the hook, registrations are kept but nothing consults them.
    }
}

MonoObject* CompInfoAssemblyResolver::loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath) {
    static const clr::Method registerAssemblyPath(managedClass(), "RegisterAssemblyPath(string,string)");
    static const clr::Method load(assemblyClass(), "Load(string)");
    MonoString* path = trimmed(assemblyPath);
    MonoString* name = trimmed(assemblyName);
    if (mono_string_length(name) == 0)
        return nullptr;
    try {
        void* registration[] = {name, path};
        registerAssemblyPath.invoke(nullptr, registration);
        void* args[] = {name};
        return load.invoke(nullptr, args);
    } catch (const clr::ManagedException&) {
        return nullptr;  // not found, bad format, unreadable: the caller reports a missing type
    }
}

}  // namespace broker
