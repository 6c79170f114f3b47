// DeliveryTypes: two small maps behind a reader-writer lock each, emptied when any domain unloads.
#include "events/DeliveryTypes.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <cstring>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include "broker/HandleTable.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Bound.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "clr/ThreadState.h"

namespace events {

namespace {
struct Api {
    clr::Method toString{mono_get_object_class(), "ToString()"};
    clr::Method typeByName{clr::corlibClass("System", "Type"), "GetType(string)"};
    clr::Method assemblyType{clr::corlibClass("System.Reflection", "Assembly"), "GetType(string)"};
    MonoAssembly* bridge = mono_image_get_assembly(mono_class_get_image(clr::bridgeClass("DomainAgent")));
};
const clr::Bound<Api> g_api([] { return Api{}; });

/// The text of each class's type. Classes are only ever added; entries go when a domain unloads,
/// since the classes of its assemblies may go with it.
struct Names {
    std::shared_mutex lock;
    std::unordered_map<MonoClass*, std::string> texts;
};
Names g_names;

/// The type each text names, as the runtime's type (the same in every domain for the two
/// assemblies searched); keyed by the text's hash, compared in full.
struct Types {
    struct Entry {
        std::string name;
        MonoType* type;
    };
    std::shared_mutex lock;
    std::unordered_multimap<size_t, Entry> byHash;
};
Types g_types;

void forget(MonoDomain*) {
    {
        clr::SafeLock<std::shared_mutex> hold(g_names.lock);
        g_names.texts.clear();
    }
    clr::SafeLock<std::shared_mutex> hold(g_types.lock);
    g_types.byHash.clear();
}

const clr::Bound<bool> g_forgetsOnUnload([] {
    broker::HandleTable::addUnloadListener(&forget);
    return true;
});

MonoObject* lookUp(const char* name) {
    const Api& api = g_api;
    void* args[] = {clr::newString(name)};
    if (MonoObject* type = api.typeByName.invoke(nullptr, args))
        return type;
    auto* bridge = reinterpret_cast<MonoObject*>(mono_assembly_get_object(mono_domain_get(), api.bridge));
    return api.assemblyType.invokeVirtual(bridge, args);
}
}  // namespace

char* DeliveryTypes::nameText(MonoClass* klass) {
    {
        clr::SafeSharedLock hold(g_names.lock);
        auto it = g_names.texts.find(klass);
        if (it != g_names.texts.end())
            return catalogue::DNObjUtils::toAnsiString(std::string_view(it->second));
    }
    const Api& api = g_api;
    std::string text = clr::toUtf8(reinterpret_cast<MonoString*>(api.toString.invokeVirtual(clr::typeObject(klass))));
    char* result = catalogue::DNObjUtils::toAnsiString(std::string_view(text));
    clr::SafeLock<std::shared_mutex> hold(g_names.lock);
    g_names.texts.emplace(klass, std::move(text));
    return result;
}

MonoObject* DeliveryTypes::typeNamed(const char* name) {
    const std::string_view text(name);
    const size_t hash = std::hash<std::string_view>{}(text);
    {
        clr::SafeSharedLock hold(g_types.lock);
        auto [first, last] = g_types.byHash.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (it->second.name == text)
                return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), it->second.type));
    }
    MonoObject* type = lookUp(name);
    if (!type)
        return nullptr;
    MonoType* runtimeType = clr::monoTypeOf(type);
    clr::SafeLock<std::shared_mutex> hold(g_types.lock);
    g_types.byHash.emplace(hash, Types::Entry{std::string(text), runtimeType});
    return type;
}

}  // namespace events
