// CompInfoAssemblyResolver: registration under lower-cased names, resolution of the library's own
// name to the running copy, and the fall-back load from a registered path.
#include "broker/CompInfoAssemblyResolver.h"
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
#include <mono/metadata/appdomain.h>
#include "broker/DomainAgent.h"
#include "broker/MemberCache.h"
#include "catalogue/GlobalAssemblyCache.h"
#include "clr/Bound.h"
#include "clr/Delegates.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/StaticField.h"
#include "clr/ThreadState.h"
#include "clr/Strings.h"

namespace broker {

namespace {
/// Guards every domain's path registry. Not the registry's own monitor: a thread waiting for a monitor
/// entered from the engine can hold up a collection (see clr/ThreadState.h). Re-entrant, as loading an
/// assembly under it may resolve another one on the same thread.
std::recursive_mutex g_registryLock;

/// Requests for the library itself, by their lower-cased names.
constexpr std::u16string_view kOwnPrefix = u"korrand.gorix,";

const clr::Bound<MonoClass*> g_resolverClass{[] { return clr::bridgeClass("CompInfoAssemblyResolver"); }};
const clr::Bound<clr::StaticField> g_pathRegistryField{[] {
    return clr::StaticField(g_resolverClass, "m_pathRegistry");
}};

/// The current domain's path registry (the resolver class's static table, made by its initialiser).
MonoObject* pathRegistry() {
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), g_resolverClass);
    mono_runtime_class_init(vtable);
    MonoObject* registry = g_pathRegistryField->object(vtable);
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

/// A version's numbers ("4.0.0.0"), for comparing versions.
std::vector<unsigned long> versionNumbers(const std::string& text) {
    std::vector<unsigned long> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        numbers.push_back(std::strtoul(text.substr(start, end - start).c_str(), nullptr, 10));
        start = end + 1;
    }
    return numbers;
}

std::string asciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

/// The folder of a cache folder that holds a simple name: the name itself, else the one that differs
/// only in case (assembly names ignore case; the folders keep the assemblies' own).
std::string cacheFolderName(const std::string& folder, const std::string& simpleName) {
    std::error_code error;
    if (std::filesystem::is_directory(folder + "/" + simpleName, error))
        return simpleName;
    const std::string wanted = asciiLower(simpleName);
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (asciiLower(entry.path().filename().string()) == wanted)
            return entry.path().filename().string();
    return simpleName;
}

/// The display name of the highest version the assembly cache holds under a simple name (neutral
/// culture first within a version, the first cache folder first within both); empty when it holds none
/// or the name is not simple.
std::string highestInCache(const std::string& simpleName) {
    if (simpleName.empty() || simpleName.find_first_of(",/\\") != std::string::npos || simpleName[0] == '.')
        return {};
    std::string best;
    std::vector<unsigned long> bestVersion;
    bool bestNeutral = false;
    for (const std::string& folder : catalogue::GlobalAssemblyCache::folders()) {
        const std::string cached = cacheFolderName(folder, simpleName);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/" + cached, error)) {
            // <version>_<culture>_<token>
            const std::string identity = entry.path().filename().string();
            const size_t first = identity.find('_'), second = identity.find('_', first + 1);
            if (first == std::string::npos || second == std::string::npos ||
                !std::filesystem::exists(entry.path() / (cached + ".dll"), error))
                continue;
            const std::string version = identity.substr(0, first), culture = identity.substr(first + 1, second - first - 1),
                              token = identity.substr(second + 1);
            const auto numbers = versionNumbers(version);
            const bool neutral = culture.empty();
            if (!best.empty() && (numbers < bestVersion || (numbers == bestVersion && (bestNeutral || !neutral))))
                continue;
            best = cached + ", Version=" + version + ", Culture=" + (neutral ? "neutral" : culture) +
                   ", PublicKeyToken=" + (token.empty() ? "null" : token);
            bestVersion = numbers;
            bestNeutral = neutral;
        }
    }
    return best;
}


std::string trimmedText(const std::string& s) {
    const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

/// The simple name a request asks for when it names no identity: a bare name, or the form a type
/// name's bare assembly name takes in the runtime's request ("Name, Version=0.0.0.0, Culture=neutral,
/// PublicKeyToken=null"). Empty for a request of a particular identity (a cache assembly always has a
/// public key token).
std::string simpleNameOf(const std::string& requested) {
    size_t comma = requested.find(',');
    const std::string name = trimmedText(requested.substr(0, comma));
    while (comma != std::string::npos) {
        const size_t next = requested.find(',', comma + 1);
        const std::string part = asciiLower(trimmedText(requested.substr(comma + 1, next - comma - 1)));
        if (part != "version=0.0.0.0" && part != "culture=neutral" && part != "publickeytoken=null")
            return {};
        comma = next;
    }
    return name;
}

/// A simple name that no search found, loaded as the highest version the assembly cache holds; null
/// when the cache has none. A later request of the name finds the assembly already loaded, so every
/// request of a simple name resolves alike, whichever call makes it first.
MonoObject* loadFromCache(MonoString* requested) {
    const std::string name = highestInCache(simpleNameOf(clr::toUtf8(requested)));
    if (name.empty())
        return nullptr;
    void* args[] = {clr::newString(name)};
    return g_assemblyLoad->invoke(nullptr, args);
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
    clr::SafeLock<std::recursive_mutex> held(g_registryLock);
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
        clr::SafeLock<std::recursive_mutex> held(g_registryLock);
        void* keyArg[] = {key};
        auto path = reinterpret_cast<MonoString*>(g_hashtableGetItem->invokeVirtual(registry, keyArg));
        if (!path || mono_string_length(path) == 0) {
            clr::store(assembly, loadFromCache(trimmed(name)));
            return;
        }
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
