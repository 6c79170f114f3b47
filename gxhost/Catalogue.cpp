// gxhost::Catalogue: typed calls of the reflection catalogue (DNObjUtils type information, DNReflect).
#include <dlfcn.h>
#include <mono/metadata/debug-helpers.h>
#include <stdexcept>
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace detail {

void bindCatalogue(Bridge& b) {
    b.agentGetTypeInfo = method(b.agentClass, "GetTypeInfoForObject", 2);
    b.agentFreeTypeInfo = method(b.agentClass, "FreeTypeInfo", 1);
    b.objUtilsFillTypeInfo = method(b.objUtilsClass, "FillTypeInfo", 2);
    b.objUtilsFreeTypeInfo = method(b.objUtilsClass, "FreeTypeInfo", 1);
    b.reflectFreeTypeInfo = method(b.reflectClass, "FreeTypeInfo", 1);
    b.reflectListGAC = method(b.reflectClass, "ListGACAssemblies", 0);
    b.reflectFreeAssemblyList = method(b.reflectClass, "FreeAssemblyList", 1);
    b.reflectGetAssembly = method(b.reflectClass, "GetAssembly", 2);
    b.reflectFreeAssembly = method(b.reflectClass, "FreeAssembly", 1);
    b.cacheEnumerator = method(mono_class_from_name(b.image, "Korrand.Gorix", "GlobalAssemblyCache"),
                              "GetAssemblyEnumerator", 0);
    b.reflectListNameSpaces = method(b.reflectClass, "ListNameSpaces", 3);
    b.reflectFreeNamespaceArray = method(b.reflectClass, "FreeNamespaceArray", 2);
    b.reflectGetClassInfo = method(b.reflectClass, "GetClassInfoForType", 2);
    b.reflectFreeClassInfo = method(b.reflectClass, "FreeClassInfo", 1);
    b.reflectListMethods = method(b.reflectClass, "ListMethodsInClass", 3);
    b.reflectGetMethods = method(b.reflectClass, "GetMethodsOrConstrsInClass", 3);
    b.reflectFreeMethods = method(b.reflectClass, "FreeMethodList", 1);
    b.reflectListProps = method(b.reflectClass, "ListPropsInClass", 2);
    b.reflectGetProps = method(b.reflectClass, "GetPropertiesInClass", 2);
    b.reflectFreeProps = method(b.reflectClass, "FreePropertyList", 1);
    b.reflectListEvents = method(b.reflectClass, "ListEventsInClass", 2);
    b.reflectGetEvents = method(b.reflectClass, "GetEventsInClass", 2);
    b.reflectFreeEvents = method(b.reflectClass, "FreeEventList", 1);
    MonoClass* type = mono_class_from_name(mono_get_corlib(), "System", "Type");
    b.typeGetType = byDesc(type, ":GetType(string,bool)");
    b.assemblyGetType = byDesc(mono_class_from_name(mono_get_corlib(), "System.Reflection", "Assembly"),
                                    ":GetType(string,bool)");
    // The engine is loaded by now (the bridge's start-up ran through it); its live counts are an export.
    void* engine = dlopen((b.bridgeDir + "/libKorrand.Gorix.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (engine)
        b.liveBlocks = reinterpret_cast<void (*)(int64_t*)>(dlsym(engine, "GorixLiveBlocks"));
}

}  // namespace detail

namespace {
void recordCall(MonoMethod* m, void* record) {
    Entered entered;
    void* args[] = {&record};
    invokeStatic(m, args);
}
}  // namespace

void Agent::getTypeInfoForObject(Id objectId, gorix::GXTypeInfo* record) const {
    Entered entered;
    intptr_t id = objectId;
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
    if (!b.liveBlocks) {
        // Bound lazily too: the engine may have been loaded after the bridge's methods were bound.
        void* engine = dlopen((b.bridgeDir + "/libKorrand.Gorix.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
        b.liveBlocks = engine ? reinterpret_cast<void (*)(int64_t*)>(dlsym(engine, "GorixLiveBlocks")) : nullptr;
        if (!b.liveBlocks)
            throw std::logic_error("gxhost: the engine exports no live block counts");
    }
    int64_t counts[4] = {};
    b.liveBlocks(counts);
    LiveBlocks live;
    live.cRuntime = counts[0];
    live.ansiStrings = counts[1];
    live.globalHeap = counts[2];
    live.bstrs = counts[3];
    return live;
}

Object Catalogue::type(const std::string& name) {
    Entered entered;
    MonoBoolean throwOnError = true;
    void* args[] = {newString(name), &throwOnError};
    return wrap(invokeStatic(Bridge::get().typeGetType, args));
}

Object Catalogue::assembly(const std::string& assemblyName, const Text& assemblyPath) {
    Entered entered;
    Object loaded = Runtime::start().loadAnAssembly(assemblyName, assemblyPath);
    if (loaded.isNull())
        throw std::logic_error("gxhost: cannot load assembly " + assemblyName);
    return loaded;
}

Object Catalogue::type(const std::string& assemblyName, const Text& assemblyPath, const std::string& typeName) {
    Entered entered;
    Object loaded = assembly(assemblyName, assemblyPath);
    MonoBoolean throwOnError = true;
    void* args[] = {newString(typeName), &throwOnError};
    return wrap(invoke(Bridge::get().assemblyGetType, unwrap(loaded), args));
}

void Catalogue::fillTypeInfo(const Object& type, gorix::GXTypeInfo* record) {
    Entered entered;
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
    return *static_cast<gorix::GXAssemblyList**>(mono_object_unbox(invokeStatic(Bridge::get().reflectListGAC)));
}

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
    void* args[] = {unwrap(type), &pointer, &flag};
    invokeStatic(m, args);
}
}  // namespace

void Catalogue::listMethodsInClass(const Object& type, gorix::GXMethList** variable, bool methods) {
    Entered entered;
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
    memberCall(Bridge::get().reflectGetEvents, type, list);
}

void Catalogue::freeEventList(gorix::GXEventList* list) {
    Entered entered;
    recordCall(Bridge::get().reflectFreeEvents, list);
}

}  // namespace gxhost
