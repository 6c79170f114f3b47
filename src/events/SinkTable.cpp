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
    clr::GcHandle module;  // where new sink types go
    size_t inModule = 0;   // sink types in it
    size_t extraModules = 0;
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
    AssemblySinks& added = list.emplace_back();
    added.assembly = clr::GcHandle::strong(assembly);
    return &added;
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
    AssemblySinks* sinks = sinksOf(assembly, true);
    sinks->types.insert_or_assign(name, std::move(held));
    ++sinks->inModule;
}

MonoObject* SinkTable::currentModule(MonoObject* assembly, MonoObject* first) {
    AssemblySinks* sinks = sinksOf(assembly, true);
    if (!sinks->module)
        sinks->module = clr::GcHandle::strong(first);
    return sinks->inModule < kTypesPerModule ? sinks->module.target() : nullptr;
}

size_t SinkTable::modulesDefined(MonoObject* assembly) {
    return sinksOf(assembly, true)->extraModules + 1;
}

MonoObject* SinkTable::nextModule(MonoObject* assembly, MonoObject* module) {
    AssemblySinks* sinks = sinksOf(assembly, true);
    sinks->module = clr::GcHandle::strong(module);
    sinks->inModule = 0;
    ++sinks->extraModules;
    return module;
}

void SinkTable::forgetDomain(MonoDomain* domain) {
    clr::SafeLock<std::recursive_mutex> hold(g_store->lock);
    auto it = g_store->byDomain.find(domain);
    if (it == g_store->byDomain.end())
        return;
    for (AssemblySinks& a : it->second) {
        a.assembly.release();
        a.module.release();
        for (auto& [name, type] : a.types)
            type.release();
    }
    g_store->byDomain.erase(it);
}

}  // namespace events
