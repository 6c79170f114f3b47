// gxhost events: RegisterEvent, and host callables subscribed through the host runtime's callback dispatch.
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include "Bridge.h"
#include "CallbackDispatch.h"
#include "DeliveryGate.h"
#include "gorix/gxrt.h"

namespace gxhost {

using namespace detail;

namespace {
// Public, instance, static and the static members of base classes: the bridge's own event look-up.
constexpr int32_t kEventFlags = gorix::kEventBindingFlags;
constexpr int32_t kWriteBack = static_cast<int32_t>(gorix::kEventWriteBack);

/// Callback references of subscriptions; a reference the dispatch has taken already is skipped.
std::atomic<int32_t> g_nextReference{0x47580001};

/// Whether the event's delegate returns a value, found with the bridge's own event look-up on the
/// type the names give, else on the target's class (in the default domain: an object of another
/// domain does not come over, but its assembly loads here too); nothing when neither has the event.
std::optional<bool> handlerReturns(const Agent& agent, const Text& assemblyName, const Text& assemblyPath,
                                   const Text& typeName, Id objectId, const std::string& eventName) {
    Entered entered;
    Bridge& b = Bridge::get();
    std::vector<Object> candidates;
    if (typeName && (assemblyName || assemblyPath)) {
        try {
            candidates.push_back(Catalogue::type(assemblyName.value_or(""), assemblyPath, *typeName));
        } catch (const Error&) {
            // Names that resolve to no type: the registration reports them.
        }
    }
    if (objectId) {
        try {
            Object target = agent.getInstance(objectId);
            if (!target.isNull())
                candidates.push_back(wrap(invoke(b.objectGetType, unwrap(target))));
        } catch (const Error&) {
            // A target that cannot cross into this domain.
        }
    }
    for (const Object& type : candidates) {
        int32_t flags = kEventFlags;
        void* args[] = {unwrap(type), newString(eventName), &flags};
        MonoObject* event = invokeStatic(b.agentLookupEventInfo, args);
        if (!event)
            continue;
        void* nameArgs[] = {newString("Invoke")};
        MonoObject* invokeMethod = invoke(b.typeGetMethodByName, invoke(b.eventHandlerType, event), nameArgs);
        MonoObject* returned = invokeMethod ? invoke(b.methodReturnType, invokeMethod) : nullptr;
        MonoType* t = returned ? mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(returned)) : nullptr;
        return t && mono_type_get_type(t) != MONO_TYPE_VOID;
    }
    return std::nullopt;
}
}  // namespace

struct EventSubscription::State {
    Agent agent;
    Text assemblyName, assemblyPath, typeName;
    Id objectId;
    std::string eventName;
    EventOptions options;
    int32_t flags;
    int32_t reference;
    CallbackDispatch dispatch;
    std::shared_ptr<DeliveryGate> gate;
};

void Agent::registerEvent(bool isRegister, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                          Id objectId, int32_t eType, int32_t eFlags, const Text& eventName, intptr_t viCBRef,
                          intptr_t cookie, intptr_t userParam) const {
    Entered entered;
    MonoBoolean flag = isRegister;
    intptr_t id = objectId;
    void* args[] = {&flag, newText(assemblyName), newText(assemblyPath), newText(typeName), &id, &eType, &eFlags,
                    newText(eventName), &viCBRef, &cookie, &userParam};
    invoke(Bridge::get().agentRegisterEvent, unwrap(m_agent), args);
}

EventSubscription Agent::subscribe(const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                                   Id objectId, const std::string& eventName, EventCallback callback,
                                   const EventOptions& options) const {
    if (!callback)
        fail("an empty event callable");
    const CallbackDispatch dispatch = CallbackDispatch::find();
    const int32_t flags = options.flags | (options.writeBack ? kWriteBack : 0);
    // Known before the delegate is added, so no delivery (on any thread) sees it change.
    const std::optional<bool> returns =
        handlerReturns(*this, assemblyName, assemblyPath, typeName, objectId, eventName);
    auto gate = std::make_shared<DeliveryGate>(std::move(callback));
    const int32_t reference = dispatch.add(g_nextReference, *this, gate, returns.value_or(false));
    EventSubscription subscription(std::make_unique<EventSubscription::State>(EventSubscription::State{
        *this, assemblyName, assemblyPath, typeName, objectId, eventName, options, flags, reference, dispatch,
        std::move(gate)}));
    registerEvent(true, assemblyName, assemblyPath, typeName, objectId, options.eventType, flags, eventName,
                  reference, options.cookie, options.userParameter);
    // The bridge found an event the look-up above did not (a type resolved only from its names
    // and the object together): the subscription cannot tell its records apart, so it ends.
    if (!returns) {
        subscription.unsubscribe();
        fail("the event " + eventName + " is not found by its handler's signature");
    }
    return subscription;
}

EventSubscription::EventSubscription() noexcept = default;

EventSubscription::EventSubscription(std::unique_ptr<State> state) noexcept : m_state(std::move(state)) {}

EventSubscription::EventSubscription(EventSubscription&& other) noexcept = default;

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        try {
            unsubscribe();
        } catch (...) {
            // The subscription given up by assignment ends without a word, as in the destructor.
        }
        m_state = std::move(other.m_state);
    }
    return *this;
}

EventSubscription::~EventSubscription() {
    try {
        unsubscribe();
    } catch (...) {
        // Nothing to tell from a destructor; unsubscribe reports the failure to those who ask.
    }
}

int32_t EventSubscription::callbackReference() const noexcept {
    return m_state ? m_state->reference : 0;
}

void EventSubscription::unsubscribe() {
    std::unique_ptr<State> state = std::move(m_state);
    if (!state)
        return;
    // Whether or not the removal from the event succeeds: out of the dispatch, then no delivery inside
    // the callable on another thread, then the callable destroyed (see DeliveryGate::close).
    struct Removal {
        State& s;
        ~Removal() {
            s.dispatch.remove(s.reference);
            s.gate->close();
        }
    } removal{*state};
    state->agent.registerEvent(false, state->assemblyName, state->assemblyPath, state->typeName, state->objectId,
                               state->options.eventType, state->flags, state->eventName, state->reference,
                               state->options.cookie, state->options.userParameter);
}

gorix::GXEParamInfo& EventDelivery::result() const {
    if (!m_hasResult || m_record.numParams < 1)
        fail("the event's handler returns nothing");
    return *m_record.paramList[0];
}

size_t EventDelivery::argumentCount() const noexcept {
    const int32_t values = m_record.numParams - (m_hasResult ? 1 : 0);
    return values > 0 ? static_cast<size_t>(values) : 0;
}

gorix::GXEParamInfo& EventDelivery::argument(size_t i) const {
    if (i >= argumentCount())
        fail("no event argument " + std::to_string(i) + "; the event has " + std::to_string(argumentCount()));
    return *m_record.paramList[i + (m_hasResult ? 1 : 0)];
}

Id EventDelivery::read(const gorix::GXEParamInfo& record) const {
    return m_agent.convertToDNType(const_cast<uint8_t*>(record.datum), record.typeDesc);
}

gorix::MagicCookie_t EventDelivery::write(gorix::GXEParamInfo& record, Id value) const {
    m_agent.convertToGXType(value, record.datum, record.typeDesc, true);
    gorix::MagicCookie_t cookie = 0;
    std::memcpy(&cookie, record.datum, sizeof cookie);
    return cookie;
}

}  // namespace gxhost
