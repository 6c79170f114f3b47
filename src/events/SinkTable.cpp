// SinkTable: per domain, each dynamic assembly's sink types by name behind strong handles, under one lock.
#include "events/SinkTable.h"
#include <mono/metadata/appdomain.h>
#include <memory>
#include <unordered_map>
#include <vector>
#include <mono/metadata/class.h>
#include "clr/GcHandle.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace events {

namespace {
/// One dynamic assembly and its sink types. A domain has one per agent that registered (usually one).
struct AssemblySinks {
    clr::GcHandle assembly;
    std::unordered_map<std::string, clr::GcHandle> types;
};

struct Store {
    std::recursive_mutex lock;
    std::unordered_map<MonoDomain*, std::vector<AssemblySinks>> byDomain;
};
Store* const g_store = new Store;  // outlives every unload report

AssemblySinks* sinksOf(MonoObject* assembly, bool create) {
    std::vector<AssemblySinks>& list = g_store->byDomain[mono_domain_get()];
    for (AssemblySinks& a : list)
        if (a.assembly.target() == assembly)
            return &a;
    if (!create)
        return nullptr;
    list.push_back(AssemblySinks{clr::GcHandle::strong(assembly), {}});
    return &list.back();
}
}  // namespace

SinkTable::Hold::Hold() : m_lock(g_store->lock) {}

MonoObject* SinkTable::find(MonoObject* assembly, const std::string& name) {
    AssemblySinks* sinks = assembly ? sinksOf(assembly, false) : nullptr;
    if (!sinks)
        return nullptr;
    auto it = sinks->types.find(name);
    return it == sinks->types.end() ? nullptr : it->second.target();
}

void SinkTable::add(MonoObject* assembly, const std::string& name, MonoObject* type, MonoString* methodName) {
    MonoClass* sink = clr::classOfType(type);
    const std::string method = clr::toUtf8(methodName);
    if (MonoMethod* m = sink ? mono_class_get_method_from_name(sink, method.c_str(), -1) : nullptr)
        mono_compile_method(m);
    clr::GcHandle held = clr::GcHandle::strong(type);
    sinksOf(assembly, true)->types.insert_or_assign(name, std::move(held));
}

void SinkTable::forgetDomain(MonoDomain* domain) {
    clr::SafeLock<std::recursive_mutex> hold(g_store->lock);
    auto it = g_store->byDomain.find(domain);
    if (it == g_store->byDomain.end())
        return;
    for (AssemblySinks& a : it->second) {
        a.assembly.release();
        for (auto& [name, type] : a.types)
            type.release();
    }
    g_store->byDomain.erase(it);
}

}  // namespace events
