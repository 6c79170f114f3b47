// gxhost::Ref and gxhost::Items: an owned identifier and the members reached through it.
#include "Bridge.h"
#include "PreparedCalls.h"
#include "TypedValues.h"
#include "clr/Method.h"

namespace gxhost {

using namespace detail;

struct Ref::Owner {
    Agent agent;
    Id id;
    /// A typed delegate's callable, ended after the identifier is freed (empty for other objects).
    HostDelegate callable;
    Owner(Agent a, Id i) : agent(std::move(a)), id(i) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() {
        if (!id)
            return;
        try {
            // The default agent's identifiers are the default domain's, where a scope runs: freed there
            // directly, as its FreeInstance would.
            if (isDefaultAgent(agent)) {
                Entered entered;
                detail::check(engine().objectIdDispose(id));
            } else {
                agent.freeInstance(id);
            }
        } catch (...) {
            // A Ref that goes during an unload or after its domain has nothing left to free.
        }
    }
};

namespace {

/// What an instance call names: the target's assembly and class.
struct Target {
    std::string assembly, type;
};

Target describe(Id id, const std::string& member) {
    Entered entered;
    MonoObject* obj = targetOf(id);
    if (!obj)
        fail("the object of " + clip(member) + " is null");
    // The names of the thread's last class, asked of the runtime once (the assembly's display name and a
    // managed Type.FullName), until any domain unloads: a class's address may then be another's.
    struct Seen {
        MonoClass* klass = nullptr;
        uint64_t unloads = 0;
        Target names;
    };
    thread_local Seen seen;
    MonoClass* klass = clr::classOf(obj);
    const uint64_t unloads = engine().domainUnloads();
    if (seen.klass != klass || seen.unloads != unloads) {
        seen.klass = nullptr;  // matches nothing until both names are read
        seen.names = {assemblyNameOf(obj), fullNameOf(obj)};
        seen.klass = klass;
        seen.unloads = unloads;
    }
    return seen.names;
}

}  // namespace

Ref Ref::adopt(const Agent& agent, Id id) {
    if (!id)
        return Ref();
    return Ref(std::make_shared<Owner>(agent, id));
}

Ref Ref::ownDelegate(const Agent& agent, HostDelegate made) {
    auto owner = std::make_shared<Owner>(agent, made.id());
    owner->callable = std::move(made);
    return Ref(std::move(owner));
}

Id Ref::id() const noexcept {
    return m_owner ? m_owner->id : 0;
}

Id Ref::release() {
    if (!m_owner)
        return 0;
    // Copies that still share the owner keep nothing: the identifier is the caller's now.
    const Id id = m_owner->id;
    m_owner->id = 0;
    m_owner.reset();
    return id;
}

Object Ref::object() const {
    if (!m_owner)
        return Object();
    Entered entered;
    return wrap(targetOf(m_owner->id));
}

std::string Ref::typeName() const {
    if (!m_owner)
        return {};
    Entered entered;
    return fullNameOf(targetOf(m_owner->id));
}

std::string Ref::toString() const {
    return object().toString();
}

detail::Value Ref::value() const {
    detail::Value v;
    v.kind = detail::Value::Kind::Object;
    v.object = id();
    return v;
}

Ref Ref::invoke(const std::string& method, detail::Values args) const {
    Entered entered;
    const Target target = describe(id(), method);
    Arguments call(m_owner->agent, args);
    PreparedCalls::call(m_owner->agent, kInvokeInstance, target.assembly, target.type, method, id(), call);
    return adopt(m_owner->agent, call.takeResult());
}

Ref Ref::invokeInterface(const std::string& interfaceName, const std::string& method) const {
    if (!m_owner)
        fail("call of " + clip(method) + " on a null object");
    Entered entered;
    Arguments call(m_owner->agent, Values{});
    m_owner->agent.invokeMethod(kInvokeInstance, std::string("mscorlib"), std::nullopt, interfaceName, id(), method,
                                call.typeNames(), {}, call.ids);
    return adopt(m_owner->agent, call.takeResult());
}

Ref Ref::get(const std::string& name) const {
    const Target target = describe(id(), name);
    const Text propertyType = instancePropertyType(id(), name);
    if (propertyType)
        return adopt(m_owner->agent, m_owner->agent.invokeProperty(kInvokeInstance, target.assembly, std::nullopt,
                                                                   target.type, id(), name, propertyType, true));
    return adopt(m_owner->agent,
                 m_owner->agent.getSetField(kInvokeInstance, target.assembly, std::nullopt, target.type, id(), name, true));
}

void Ref::assign(const std::string& name, const detail::Value& value) const {
    const Target target = describe(id(), name);
    const Text propertyType = instancePropertyType(id(), name);
    Entered entered;
    Arguments call(m_owner->agent, Values{&value, 1});
    call.withIds();
    if (propertyType)
        m_owner->agent.invokeProperty(kInvokeInstance, target.assembly, std::nullopt, target.type, id(), name,
                                      propertyType, false, call.ids[1]);
    else
        m_owner->agent.getSetField(kInvokeInstance, target.assembly, std::nullopt, target.type, id(), name, false,
                                   call.ids[1]);
}

void Ref::dispose() const {
    invokeInterface("System.IDisposable", "Dispose");
}

void Ref::check(size_t given, size_t taken) {
    if (given != taken)
        fail("the handler takes " + std::to_string(taken) + " arguments; the event passes " + std::to_string(given));
}

Subscription Ref::subscribe(const std::string& event, std::function<void(const std::vector<Ref>&)> handler) const {
    const Target target = describe(id(), event);
    const Agent agent = m_owner->agent;
    // The callable keeps this Ref, so the object's identifier lives as long as the subscription.
    Ref self = *this;
    EventOptions options;
    return agent.subscribe(
        target.assembly, std::nullopt, target.type, id(), event,
        [agent, self, handler = std::move(handler)](EventDelivery& delivery) -> int32_t {
            std::vector<Ref> args;
            args.reserve(delivery.argumentCount());
            for (size_t i = 0; i < delivery.argumentCount(); ++i)
                args.push_back(Ref::adopt(agent, delivery.read(delivery.argument(i))));
            handler(args);
            return 0;
        },
        options);
}

Items::iterator::iterator(Ref enumerator, bool done) : m_enumerator(std::move(enumerator)), m_done(done) {}

Items::iterator& Items::iterator::operator++() {
    if (m_done)
        return *this;
    if (m_enumerator.invokeInterface("System.Collections.IEnumerator", "MoveNext").as<bool>()) {
        m_current = m_enumerator.invokeInterface("System.Collections.IEnumerator", "get_Current");
    } else {
        m_current = Ref();
        m_enumerator = Ref();
        m_done = true;
    }
    return *this;
}

Items::iterator Items::begin() const {
    iterator first(m_source.invokeInterface("System.Collections.IEnumerable", "GetEnumerator"), false);
    ++first;
    return first;
}

}  // namespace gxhost
