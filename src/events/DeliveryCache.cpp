// DeliveryCache: per-domain state found through a per-thread pointer, a map of class texts, the thread's
// memos of recent texts and types, and the domain unload that forgets them.
#include "events/DeliveryCache.h"
#include "ids/DomainLifecycle.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include "ids/HandleTable.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Bound.h"
#include "clr/GcHandle.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "clr/ThreadState.h"
#include "convert/GXConvert.h"
#include "convert/TypeHint.h"

namespace events {

namespace {
struct Api {
    clr::Method toString{mono_get_object_class(), "ToString()"};
    clr::Method typeByName{clr::bridgeClass("BridgeTypes"), "ByName(string)"};  // Type.GetType, the bridge calling
    clr::Method assemblyType{clr::corlibClass("System.Reflection", "Assembly"), "GetType(string)"};
    MonoClass* agent = clr::bridgeClass("DomainAgent");
    clr::Field agentInstance{agent, "m_instance"};
    clr::Field agentDomId{agent, "m_domId"};
    MonoAssembly* bridge = mono_image_get_assembly(mono_class_get_image(agent));
};
const clr::Bound<Api> g_api([] { return Api{}; });
}  // namespace

/// What one domain's deliveries share. Found types are held by pinning handles, so their addresses
/// stay valid (and can be remembered by each thread) until the domain goes.
struct DeliveryCache::Domain {
    std::atomic<intptr_t> domId{0};
    struct Named {
        std::string name;
        clr::GcHandle handle;
        MonoObject* type;
    };
    std::shared_mutex typesLock;
    std::unordered_multimap<size_t, Named> types;
    /// Converters lent to deliveries one at a time; a slot's converter is made on its first loan.
    /// Each is pinned, so its address is kept beside the handle and a loan reads no handle.
    struct Lendable {
        std::atomic<bool> lent{false};
        clr::GcHandle converter;  // written only by the borrower that finds it empty
        MonoObject* object = nullptr;
    };
    std::array<Lendable, 16> converters;
};

namespace {
using DomainState = DeliveryCache::Domain;

/// Every domain's state; an entry is made on a domain's first delivery and erased when it unloads.
struct Domains {
    std::shared_mutex lock;
    std::unordered_map<MonoDomain*, std::unique_ptr<DomainState>> each;
};
Domains g_domains;

/// The text of each class's type.
struct Names {
    std::shared_mutex lock;
    std::unordered_map<MonoClass*, std::string> texts;
};
Names g_names;

}  // namespace

void DeliveryCache::forgetDomain(MonoDomain* domain) {
    std::unique_ptr<DomainState> gone;
    {
        clr::SafeLock<std::shared_mutex> hold(g_domains.lock);
        auto it = g_domains.each.find(domain);
        if (it != g_domains.each.end()) {
            gone = std::move(it->second);
            g_domains.each.erase(it);
        }
    }
    clr::SafeLock<std::shared_mutex> hold(g_names.lock);
    g_names.texts.clear();
}

/// What each thread remembers of its deliveries: the domain state it found last (until a domain
/// unloads), the classes it named last with their texts, the texts it read back last with the pinned
/// type the domain's map holds, and the event descriptor's facts. Any unload forgets the texts, as it
/// does the map.
struct DeliveryCache::Thread {
    ids::DomainMemo<DomainState*> seen;
    ids::AddressMemo<MonoClass, std::string, 8> names;
    struct Type {
        DomainState* state = nullptr;
        uint64_t epoch = 0;
        size_t hash = 0;
        std::string name;
        MonoObject* type = nullptr;
        convert::TypeHint hint;  // of type, whose objects it holds are type itself (pinned)
    };
    std::array<Type, 16> types;
    EventDescriptor::LastSeen descriptor;
};

namespace {
thread_local DeliveryCache::Thread t_thread;

MonoObject* lookUp(const char* name) {
    const Api& api = g_api;
    void* args[] = {clr::newString(name)};
    if (MonoObject* type = api.typeByName.invoke(nullptr, args))
        return type;
    auto* bridge = reinterpret_cast<MonoObject*>(mono_assembly_get_object(mono_domain_get(), api.bridge));
    return api.assemblyType.invokeVirtual(bridge, args);
}
}  // namespace

DeliveryCache::DeliveryCache() noexcept : m_thread(t_thread) {}

EventDescriptor::LastSeen& DeliveryCache::lastDescriptor() noexcept {
    return m_thread.descriptor;
}

DeliveryCache::Domain& DeliveryCache::domain() {
    if (m_domain)
        return *m_domain;
    m_domain = m_thread.seen.get([](MonoDomain* domain) {
        {
            clr::SafeSharedLock hold(g_domains.lock);
            auto it = g_domains.each.find(domain);
            if (it != g_domains.each.end())
                return it->second.get();
        }
        clr::SafeLock<std::shared_mutex> hold(g_domains.lock);
        auto& slot = g_domains.each[domain];
        if (!slot)
            slot = std::make_unique<DomainState>();
        return slot.get();
    });
    return *m_domain;
}

ids::ObjectId DeliveryCache::agentDomainId() {
    DomainState& state = domain();
    if (intptr_t known = state.domId.load(std::memory_order_acquire))
        return ids::ObjectId{known};
    const Api& api = g_api;
    MonoObject* agent = nullptr;
    api.agentInstance.readStatic(&agent);
    if (!agent)
        clr::throwNullReference();
    ids::ObjectId domId;
    api.agentDomId.read(agent, &domId);
    // The first agent of a domain stays its agent, and keeps its identifier.
    state.domId.store(domId.m_ref, std::memory_order_release);
    return domId;
}

MonoObject* DeliveryCache::lendConverter(ids::ObjectId domId, void*& loan) {
    DomainState& state = domain();
    for (DomainState::Lendable& slot : state.converters) {
        if (slot.lent.load(std::memory_order_relaxed) || slot.lent.exchange(true, std::memory_order_acquire))
            continue;
        if (!slot.converter) {
            try {
                MonoObject* made = convert::GXConvert::createForDelivery(domId);
                slot.converter = clr::GcHandle::adopt(mono_gchandle_new(made, true));
                slot.object = made;
            } catch (...) {
                slot.lent.store(false, std::memory_order_release);
                throw;
            }
        }
        loan = &slot;
        return slot.object;
    }
    // Every slot is out (deliveries nested or on many threads at once): a converter of its own.
    loan = nullptr;
    return convert::GXConvert::createForDelivery(domId);
}

void DeliveryCache::returnConverter(void* loan) noexcept {
    if (loan)
        static_cast<DomainState::Lendable*>(loan)->lent.store(false, std::memory_order_release);
}

namespace {
/// The text of klass's type: the process's map holds each class's once it was made.
std::string textOfClass(MonoClass* klass) {
    std::string text;
    {
        clr::SafeSharedLock hold(g_names.lock);
        auto it = g_names.texts.find(klass);
        if (it != g_names.texts.end())
            text = it->second;
    }
    if (text.empty()) {
        const Api& api = g_api;
        text = clr::toUtf8(reinterpret_cast<MonoString*>(api.toString.invokeVirtual(clr::typeObject(klass))));
        clr::SafeLock<std::shared_mutex> hold(g_names.lock);
        g_names.texts.emplace(klass, text);
    }
    return text;
}
}  // namespace

char* DeliveryCache::nameText(MonoClass* klass, native::LiveCounts::Local& counts) {
    return catalogue::DNObjUtils::toAnsiStringTallied(std::string_view(m_thread.names.get(klass, &textOfClass)), counts);
}

convert::TypeHint DeliveryCache::hintNamed(const char* name) {
    DomainState& state = domain();
    const std::string_view text(name);
    const size_t hash = std::hash<std::string_view>{}(text);
    Thread::Type& slot = m_thread.types[hash % m_thread.types.size()];
    const uint64_t epoch = ids::DomainLifecycle::unloads();
    if (slot.state == &state && slot.epoch == epoch && slot.hash == hash && slot.name == text)
        return slot.hint;
    MonoObject* type = nullptr;
    {
        clr::SafeSharedLock hold(state.typesLock);
        auto [first, last] = state.types.equal_range(hash);
        for (auto it = first; it != last && !type; ++it)
            if (it->second.name == text)
                type = it->second.type;
    }
    if (!type) {
        MonoObject* found = lookUp(name);
        if (!found)
            return convert::TypeHint();
        clr::GcHandle pinned = clr::GcHandle::adopt(mono_gchandle_new(found, true));
        type = found;
        clr::SafeLock<std::shared_mutex> hold(state.typesLock);
        state.types.emplace(hash, DomainState::Named{std::string(text), std::move(pinned), type});
    }
    const convert::TypeHint hint = convert::TypeHint::of(type);
    // A type's own hint names no other object than the type (its enumeration, if any, is itself: a
    // named type is never by-reference); one that did would not be kept from delivery to delivery.
    if (hint.enumeration() && hint.enumeration() != type)
        return hint;
    slot.state = &state;
    slot.epoch = epoch;
    slot.hash = hash;
    slot.name.assign(text);
    slot.type = type;
    slot.hint = hint;
    return hint;
}

}  // namespace events
