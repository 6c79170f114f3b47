// gxhost::Catalogue: typed calls of the reflection catalogue (DNObjUtils type information, DNReflect).
#include <mono/metadata/debug-helpers.h>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace {
void recordCall(MonoMethod* m, void* record) {
    Entered entered;
    // The argument is the address of the local variable, so the managed method receives the
    // pointer the caller passed. For a pointer to a pointer, as in freeAssemblyList, it receives
    // the address of the host's variable.
    void* args[] = {&record};
    invokeStatic(m, args);
}
}  // namespace

void Agent::getTypeInfoForObject(Id objectId, gorix::GXTypeInfo* record) const {
    Entered entered;
    intptr_t id = objectId;
    // The managed method is handed the address of the host's own record, so nothing is copied back
    // after the call.
    void* args[] = {&id, &record};
    invoke(Bridge::get().agentGetTypeInfo, unwrap(object()), args);
}

void Agent::freeTypeInfo(gorix::GXTypeInfo* record) const {
    Entered entered;
    void* args[] = {&record};
    invoke(Bridge::get().agentFreeTypeInfo, unwrap(object()), args);
}

LiveBlocks Catalogue::liveBlocks() {
    Bridge& b = Bridge::get();
    if (!b.engine)
        notStarted();
    int64_t counts[4] = {};
    b.engine->liveBlocks(counts);
    LiveBlocks live;
    live.cRuntime = counts[0];
    live.ansiStrings = counts[1];
    live.globalHeap = counts[2];
    live.bstrs = counts[3];
    return live;
}

Object Catalogue::type(const std::string& name) {
    // "Type, Assembly": the first comma outside the brackets of generic arguments ends the type name.
    // (Type.GetType called from native code warns on the runtime's standard error, so the assembly's
    // own GetType looks the name up.)
    int depth = 0;
    // Stays npos while no separating comma has been found, which also keeps the loop running. In
    // "List`1[[System.Int32, mscorlib]], mscorlib" the first comma is at depth 2 and is passed
    // over, and the one after the closing brackets is taken. The comma in "System.Int32[,]" is at
    // depth 1 and is passed over too.
    size_t comma = std::string::npos;
    for (size_t i = 0; i < name.size() && comma == std::string::npos; ++i) {
        if (name[i] == '[')
            ++depth;
        else if (name[i] == ']')
            --depth;
        else if (name[i] == ',' && depth == 0)
            comma = i;
    }
    auto trimmed = [](std::string text) {
        // For text made of blanks alone the first erase removes everything. The second search then
        // gives npos, and adding one wraps it to zero, so the result is an empty string and no
        // call is out of range.
        text.erase(0, text.find_first_not_of(" \t"));
        text.erase(text.find_last_not_of(" \t") + 1);
        return text;
    };
    // A name without an assembly is looked for in the core library only, not in other loaded
    // assemblies.
    if (comma == std::string::npos)
        return type("mscorlib", std::nullopt, trimmed(name));
    // All that follows the comma goes on as the assembly name, version and culture included. Such
    // a name holds a comma of its own, so displayName leaves it unchanged.
    return type(trimmed(name.substr(comma + 1)), std::nullopt, trimmed(name.substr(0, comma)));
}

namespace {
/// "4.0.0.0" of a display name as numbers, so that 10.0 sorts above 9.0.
std::vector<long> versionOf(const std::string& displayName) {
    std::vector<long> parts;
    size_t at = displayName.find("Version=");
    if (at == std::string::npos)
        return parts;
    std::string text = displayName.substr(at + 8, displayName.find(',', at) - at - 8);
    for (size_t start = 0; start <= text.size();) {
        size_t dot = text.find('.', start);
        // A part that is not a number counts as 0. Vectors compare element by element, so "10.0"
        // as {10, 0} is above "9.0" as {9, 0}, while a name without a version gives an empty
        // vector, which sorts below any other.
        parts.push_back(std::strtol(text.substr(start, dot - start).c_str(), nullptr, 10));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

/// The cache's entries by simple name (lower case): the display name with the highest version.
struct CacheNames {
    // Guards both fields below.
    std::mutex lock;
    // A separate flag, because an empty map is also a valid result of reading the cache.
    bool read = false;
    std::map<std::string, std::string> best;
};

CacheNames g_cacheNames;

CacheNames& cacheNames() {
    return g_cacheNames;
}

std::map<std::string, std::string> readCache() {
    std::map<std::string, std::string> best;
    gorix::GXAssemblyList* list = Catalogue::listGACAssemblies();
    struct Release {
        // A reference to the local pointer, so that its address can be passed to freeAssemblyList.
        // The native list is released on return and also when building the map throws, and for
        // that reason the names are copied into strings.
        gorix::GXAssemblyList*& list;
        ~Release() { Catalogue::freeAssemblyList(&list); }
    } release{list};
    for (int32_t i = 0; i < list->numAssemblies; ++i) {
        const char* full = list->assemblies[i].fullName;
        if (!full)
            continue;
        std::string name = full;
        std::string key = lower(name.substr(0, name.find(',')));
        auto found = best.find(key);
        // The comparison is strict, so of two entries with equal versions the first one listed
        // stays.
        if (found == best.end() || versionOf(name) > versionOf(found->second))
            best[key] = name;
    }
    return best;
}
}  // namespace

std::string Catalogue::displayName(const std::string& assemblyName) {
    // A name with a comma is taken as a full display name and one with a slash as a path. Both are
    // returned unchanged, without reading the cache.
    if (assemblyName.empty() || assemblyName.find(',') != std::string::npos ||
        assemblyName.find('/') != std::string::npos)
        return assemblyName;
    CacheNames& names = cacheNames();
    {
        // The surrounding braces end this lock before readCache runs.
        clr::SafeLock<std::mutex> guard(names.lock);
        if (names.read) {
            auto found = names.best.find(lower(assemblyName));
            return found == names.best.end() ? assemblyName : found->second;
        }
    }
    // Read outside the lock, which is never held across a call into the runtime.
    std::map<std::string, std::string> best = readCache();
    clr::SafeLock<std::mutex> guard(names.lock);
    // Two threads may both find the cache unread and read it at the same time. The first to get
    // here stores its map, the other's is dropped, and both then search the stored one. If
    // readCache throws, the flag stays false and the next call reads again.
    if (!names.read) {
        names.best = std::move(best);
        names.read = true;
    }
    auto found = names.best.find(lower(assemblyName));
    return found == names.best.end() ? assemblyName : found->second;
}

Object Catalogue::assembly(const std::string& assemblyName, const Text& assemblyPath) {
    // Comes first so that a call made while the runtime is not up is refused before anything else
    // happens.
    Runtime& runtime = started();
    Entered entered;
    // The agent's class hooks the domain's assembly resolution, which a load by path relies on.
    runtime.defaultAgent();
    const bool hasPath = assemblyPath && !assemblyPath->empty();
    // With a path the name stays as the caller gave it. Without one a simple name is widened to
    // the display name of the highest version in the cache, and a name not found there goes
    // through unchanged.
    const std::string name = hasPath ? assemblyName : displayName(assemblyName);
    Object loaded = runtime.loadAnAssembly(name, assemblyPath);
    if (!loaded.isNull())
        return loaded;
    // The bridge's loader keeps no reason; the platform's own load gives it.
    std::vector<Carrier> causes;
    Object error;
    // This second load serves only to obtain an exception that explains the failure, and its
    // result is not used. Should it succeed, causes stays empty and the message below ends without
    // a reason.
    try {
        void* args[] = {newString(hasPath ? *assemblyPath : name)};
        invokeStatic(hasPath ? Bridge::get().assemblyLoadFrom : Bridge::get().assemblyLoad, args);
    } catch (const Error& e) {
        causes = e.causes();
        error = e.error();
    }
    // The front of the chain is the outermost cause. Its message may be absent and then counts as
    // empty text. Names, path and reason are all clipped, so a very long input cannot swell the
    // message.
    fail("the assembly " + clip(name) + (hasPath ? " (path " + clip(*assemblyPath) + ")" : std::string()) + " did not load" +
         (causes.empty() ? "" : ": " + clip(causes.front().message.value_or(""))));
}

Object Catalogue::type(const std::string& assemblyName, const Text& assemblyPath, const std::string& typeName) {
    Entered entered;
    // Held as an Object, so the assembly stays reachable while the type name string is allocated
    // below.
    Object loaded = assembly(assemblyName, assemblyPath);
    // Makes a missing type raise an exception, which invoke turns into an Error, instead of
    // returning null to the caller.
    MonoBoolean throwOnError = true;
    void* args[] = {newString(typeName), &throwOnError};
    return wrap(invoke(Bridge::get().assemblyGetType, unwrap(loaded), args));
}

void Catalogue::fillTypeInfo(const Object& type, gorix::GXTypeInfo* record) {
    Entered entered;
    // The type is a reference and is passed directly, while the record is a native pointer and is
    // passed through the address of its variable.
    void* args[] = {unwrap(type), &record};
    invokeStatic(Bridge::get().objUtilsFillTypeInfo, args);
}

void Catalogue::freeTypeInfo(gorix::GXTypeInfo* record) {
    Entered entered;
    recordCall(Bridge::get().objUtilsFreeTypeInfo, record);
}

void Catalogue::reflectFreeTypeInfo(gorix::GXTypeInfo* record) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeTypeInfo, record);
}

gorix::GXAssemblyList* Catalogue::listGACAssemblies() {
    Entered entered;
    // The managed method returns a native pointer in a box. The list it points to lies outside the
    // collector's care, so the caller has to release it with freeAssemblyList, as readCache does.
    return *static_cast<gorix::GXAssemblyList**>(mono_object_unbox(invokeStatic(Bridge::get().reflectListGAC)));
}

// Takes the address of the caller's pointer and not the pointer itself, so the managed side can
// reach the variable as well as the list.
void Catalogue::freeAssemblyList(gorix::GXAssemblyList** list) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeAssemblyList, list);
}

void Catalogue::getAssembly(const Object& assembly, gorix::GXAssembly* record) {
    Entered entered;
    void* args[] = {unwrap(assembly), &record};
    invokeStatic(Bridge::get().reflectGetAssembly, args);
}

void Catalogue::freeAssembly(gorix::GXAssembly* record) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeAssembly, record);
}

Object Catalogue::assemblyEnumerator() {
    Entered entered;
    return wrap(invokeStatic(Bridge::get().cacheEnumerator));
}

void Catalogue::listNameSpaces(const Object& assembly, int32_t flags, gorix::GXAssemblyInfo* info) {
    Entered entered;
    void* args[] = {unwrap(assembly), &flags, &info};
    invokeStatic(Bridge::get().reflectListNameSpaces, args);
}

void Catalogue::freeNamespaceArray(gorix::GXNamespaceInfo** block, int32_t count) {
    Entered entered;
    // block already is the address of the host's variable. The extra & only makes it an argument,
    // like the count beside it.
    void* args[] = {&block, &count};
    invokeStatic(Bridge::get().reflectFreeNamespaceArray, args);
}

void Catalogue::getClassInfoForType(const Object& type, gorix::GXClassInfo* record) {
    Entered entered;
    void* args[] = {unwrap(type), &record};
    invokeStatic(Bridge::get().reflectGetClassInfo, args);
}

void Catalogue::freeClassInfo(gorix::GXClassInfo* record) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeClassInfo, record);
}

namespace {
/// A member-list call: the type and one pointer, and for methods the flag.
void memberCall(MonoMethod* m, const Object& type, void* pointer, const bool* methods = nullptr) {
    Entered entered;
    MonoBoolean flag = methods && *methods;
    // Three arguments are built in every case. For the property and event methods, bound with two
    // parameters, the runtime follows their signature and does not read the third, so the flag's
    // default of false has no effect there.
    void* args[] = {unwrap(type), &pointer, &flag};
    invokeStatic(m, args);
}
}  // namespace

void Catalogue::listMethodsInClass(const Object& type, gorix::GXMethList** variable, bool methods) {
    Entered entered;
    // Passes the address of the host's list pointer, whereas getMethodsOrConstrsInClass passes a
    // list that already exists. memberCall treats both as one untyped pointer, so the compiler
    // cannot catch a mix-up of the two here.
    memberCall(Bridge::get().reflectListMethods, type, variable, &methods);
}

void Catalogue::getMethodsOrConstrsInClass(const Object& type, gorix::GXMethList* list, bool methods) {
    Entered entered;
    memberCall(Bridge::get().reflectGetMethods, type, list, &methods);
}

void Catalogue::freeMethodList(gorix::GXMethList* list) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeMethods, list);
}

void Catalogue::listPropsInClass(const Object& type, gorix::GXPropList** variable) {
    Entered entered;
    // Without the last argument memberCall gets a null flag pointer, which suits a method bound
    // with two parameters.
    memberCall(Bridge::get().reflectListProps, type, variable);
}

void Catalogue::getPropertiesInClass(const Object& type, gorix::GXPropList* list) {
    Entered entered;
    memberCall(Bridge::get().reflectGetProps, type, list);
}

void Catalogue::freePropertyList(gorix::GXPropList* list) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeProps, list);
}

void Catalogue::listEventsInClass(const Object& type, gorix::GXEventList** variable) {
    Entered entered;
    memberCall(Bridge::get().reflectListEvents, type, variable);
}

void Catalogue::getEventsInClass(const Object& type, gorix::GXEventList* list) {
    Entered entered;
    // The list must exist before this call, since its own address is passed and there is no
    // variable through which a new one could be returned.
    memberCall(Bridge::get().reflectGetEvents, type, list);
}

void Catalogue::freeEventList(gorix::GXEventList* list) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeEvents, list);
}

}  // namespace gxhost
