// gxhost delegates: CreateDelegate, with the host callable registered in the host runtime's callback dispatch.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>
#include "Bridge.h"
#include "CallbackDispatch.h"
#include "DeliveryGate.h"
#include "gorix/CallConstants.h"
#include "gorix/gxrt.h"

namespace gxhost {

using namespace detail;

namespace {
constexpr int32_t kWriteBack = static_cast<int32_t>(gorix::kEventWriteBack);

/// Callback references of delegates, from a range of their own (subscriptions count up from 0x47580001).
std::atomic<int32_t> g_nextReference{0x47D00001};

}  // namespace

DelegateShape detail::delegateShape(const Text& assemblyName, const Text& assemblyPath, const std::string& typeName) {
    // Looked up here, in the default domain, as the bridge will in the agent's.
    Entered entered;
    Object type = Catalogue::type(assemblyName.value_or("mscorlib"), assemblyPath, typeName);
    MonoType* t = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(unwrap(type)));
    MonoClass* k = t ? mono_class_from_mono_type(t) : nullptr;
    MonoMethod* invoke = k ? mono_get_delegate_invoke(k) : nullptr;
    if (!invoke)
        fail(typeName + " is not a delegate type");
    MonoMethodSignature* signature = mono_method_signature(invoke);
    MonoType* returned = mono_signature_get_return_type(signature);
    return {static_cast<size_t>(mono_signature_get_param_count(signature)), returned && mono_type_get_type(returned) != MONO_TYPE_VOID};
}

HostDelegate Agent::createDelegate(const Text& assemblyName, const Text& assemblyPath,
                                   const std::string& delegateTypeName, EventCallback callback,
                                   const EventOptions& options) const {
    if (!callback)
        fail("an empty delegate callable");
    const CallbackDispatch d = CallbackDispatch::find();
    const bool returns = delegateShape(assemblyName, assemblyPath, delegateTypeName).returns;
    auto gate = std::make_shared<DeliveryGate>(std::move(callback));
    const int32_t reference = d.add(g_nextReference, *this, gate, returns);
    HostDelegate made;  // ends the callable if the bridge refuses
    made.m_reference = reference;
    made.m_gate = std::move(gate);
    Entered entered;
    int32_t eType = options.eventType;
    int32_t eFlags = options.flags | (options.writeBack ? kWriteBack : 0);
    intptr_t viCBRef = reference, cookie = options.cookie, userParam = options.userParameter;
    intptr_t id = 0;
    void* args[] = {newText(assemblyName), newText(assemblyPath), newString(delegateTypeName), &eType, &eFlags,
                    &viCBRef, &cookie, &userParam, &id};
    invoke(Bridge::get().agentCreateDelegate, unwrap(object()), args);
    made.m_id = static_cast<Id>(id);
    return made;
}

HostDelegate::HostDelegate(HostDelegate&& other) noexcept
    : m_id(std::exchange(other.m_id, 0)), m_reference(std::exchange(other.m_reference, 0)),
      m_gate(std::move(other.m_gate)) {}

HostDelegate& HostDelegate::operator=(HostDelegate&& other) noexcept {
    if (this != &other) {
        end();
        m_id = std::exchange(other.m_id, 0);
        m_reference = std::exchange(other.m_reference, 0);
        m_gate = std::move(other.m_gate);
    }
    return *this;
}

void HostDelegate::end() noexcept {
    const int32_t reference = std::exchange(m_reference, 0);
    std::shared_ptr<DeliveryGate> gate = std::move(m_gate);
    if (!reference)
        return;
    try {
        CallbackDispatch::find().remove(reference);
    } catch (...) {
        // No dispatch: nothing was registered with it.
    }
    if (gate)
        gate->close();
}

}  // namespace gxhost
