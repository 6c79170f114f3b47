// gxhost prepared calls: a member call's names and arrays made managed once, then called with identifiers.
#include "Bridge.h"

namespace gxhost {

namespace detail {
/// What a prepared call keeps: the agent and the call's managed arguments in one object array (held
/// by one strong handle, so a call reads one handle), and the agent's operation resolved on the agent
/// (the remoting wrapper for a proxy), called only when the engine cannot be called directly (a proxy).
/// Never changed once made.
struct PreparedState {
    enum Slot : size_t { AgentSlot, AssemblyName, AssemblyPath, TypeName, MemberName, Names, Flags, SlotCount };
    Object kept;
    MonoMethod* operation = nullptr;
    int32_t invokeType = 0;
    MonoBoolean read = false;
    bool direct = false;    // the agent is local: its engine entries are called directly
    /// The engine's holder of the plan a direct method call keeps between calls (null for none).
    std::unique_ptr<broker::PreparedPlan, void (*)(broker::PreparedPlan*) noexcept> plan{nullptr, nullptr};
    bool property = false;  // an access: InvokeProperty (Names holds the property type name) or GetSetField
};
}  // namespace detail

using namespace detail;

namespace {
MonoObject* slot(MonoArray* kept, PreparedState::Slot s) {
    return mono_array_get(kept, MonoObject*, s);
}

/// A state whose object array holds the agent and the given arguments; the operation is resolved on the agent.
std::shared_ptr<PreparedState> prepare(const Object& agent, MonoMethod* operation, std::initializer_list<MonoObject*> arguments) {
    MonoObject* self = unwrap(agent);
    MonoArray* kept = mono_array_new(mono_domain_get(), mono_get_object_class(), PreparedState::SlotCount);
    mono_array_setref(kept, PreparedState::AgentSlot, self);
    size_t i = PreparedState::AssemblyName;
    for (MonoObject* argument : arguments)
        mono_array_setref(kept, i++, argument);
    auto state = std::make_shared<PreparedState>();
    state->kept = wrap(reinterpret_cast<MonoObject*>(kept));
    state->operation = self ? mono_object_get_virtual_method(self, operation) : operation;
    state->direct = directAgent(self) != nullptr;
    return state;
}

MonoString* text(MonoArray* kept, PreparedState::Slot s) {
    return reinterpret_cast<MonoString*>(slot(kept, s));
}

MonoObject* text(const Text& value) {
    return reinterpret_cast<MonoObject*>(newText(value));
}

[[noreturn]] void noAgent() {
    fail("a prepared call of a null agent");
}
}  // namespace

PreparedMethod Agent::prepareMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                    const Text& typeName, const Text& methodName,
                                    const std::vector<Text>& parameterTypeNames,
                                    const std::vector<int32_t>& parameterFlags) const {
    if (isNull())
        noAgent();
    Entered entered;
    auto state = prepare(m_agent, Bridge::get().agentInvokeMethod,
                         {text(assemblyName), text(assemblyPath), text(typeName), text(methodName),
                          reinterpret_cast<MonoObject*>(textArray(parameterTypeNames)),
                          reinterpret_cast<MonoObject*>(intArray(parameterFlags))});
    state->invokeType = invokeType;
    if (state->direct)
        state->plan = {engine().newPreparedPlan(), engine().freePreparedPlan};
    return PreparedMethod(std::move(state));
}

PreparedAccess Agent::prepareProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                      const Text& typeName, const Text& propertyName, const Text& propertyTypeName,
                                      bool getProperty) const {
    if (isNull())
        noAgent();
    Entered entered;
    auto state = prepare(m_agent, Bridge::get().agentInvokeProperty,
                         {text(assemblyName), text(assemblyPath), text(typeName), text(propertyName),
                          text(propertyTypeName)});
    state->invokeType = invokeType;
    state->read = getProperty;
    state->property = true;
    return PreparedAccess(std::move(state));
}

PreparedAccess Agent::prepareField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                   const Text& typeName, const Text& fieldName, bool getField) const {
    if (isNull())
        noAgent();
    Entered entered;
    auto state = prepare(m_agent, Bridge::get().agentGetSetField,
                         {text(assemblyName), text(assemblyPath), text(typeName), text(fieldName)});
    state->invokeType = invokeType;
    state->read = getField;
    return PreparedAccess(std::move(state));
}

void PreparedMethod::invoke(Id objectId, std::vector<Id>& parameterIds) const {
    invoke(objectId, parameterIds.data(), parameterIds.size());
}

void PreparedMethod::invoke(Id objectId, Id* parameterIds, size_t count) const {
    if (!m_state)
        fail("a call of an empty PreparedMethod");
    const PreparedState& s = *m_state;
    Entered entered;
    auto* kept = reinterpret_cast<MonoArray*>(unwrap(s.kept));
    MonoArray* ids = idArray(parameterIds, count);
    int32_t invokeType = s.invokeType;
    intptr_t id = objectId;
    void* args[] = {&invokeType,
                    slot(kept, PreparedState::AssemblyName),
                    slot(kept, PreparedState::AssemblyPath),
                    slot(kept, PreparedState::TypeName),
                    &id,
                    slot(kept, PreparedState::MemberName),
                    slot(kept, PreparedState::Names),
                    slot(kept, PreparedState::Flags),
                    &ids};
    struct WriteBack {
        MonoArray*& ids;
        Id* slots;
        size_t count;
        ~WriteBack() { copyIds(ids, slots, count); }
    } writeBack{ids, parameterIds, count};
    if (s.direct)
        return check(engine().agentInvokePrepared(
            s.plan.get(), slot(kept, PreparedState::AgentSlot), invokeType, text(kept, PreparedState::AssemblyName),
            text(kept, PreparedState::AssemblyPath), text(kept, PreparedState::TypeName), ids::ObjectId{id},
            text(kept, PreparedState::MemberName), reinterpret_cast<MonoArray*>(slot(kept, PreparedState::Names)),
            reinterpret_cast<MonoArray*>(slot(kept, PreparedState::Flags)), &ids));
    MonoObject* exception = nullptr;
    mono_runtime_invoke(s.operation, slot(kept, PreparedState::AgentSlot), args, &exception);
    if (exception)
        raise(exception);
}

Id PreparedAccess::access(Id objectId, Id parameter) const {
    if (!m_state)
        fail("a call of an empty PreparedAccess");
    const PreparedState& s = *m_state;
    Entered entered;
    auto* kept = reinterpret_cast<MonoArray*>(unwrap(s.kept));
    int32_t invokeType = s.invokeType;
    intptr_t id = objectId;
    intptr_t value = parameter;
    MonoBoolean read = s.read;
    if (s.direct) {
        ids::ObjectId result{value};
        MonoObject* agent = slot(kept, PreparedState::AgentSlot);
        MonoObject* failure =
            s.property ? engine().agentInvokeProperty(agent, invokeType, text(kept, PreparedState::AssemblyName),
                                                      text(kept, PreparedState::AssemblyPath),
                                                      text(kept, PreparedState::TypeName), ids::ObjectId{id},
                                                      text(kept, PreparedState::MemberName),
                                                      text(kept, PreparedState::Names), read, &result)
                       : engine().agentGetSetField(agent, invokeType, text(kept, PreparedState::AssemblyName),
                                                   text(kept, PreparedState::AssemblyPath),
                                                   text(kept, PreparedState::TypeName), ids::ObjectId{id},
                                                   text(kept, PreparedState::MemberName), read, &result);
        check(failure);
        return static_cast<Id>(result.m_ref);
    }
    MonoObject* exception = nullptr;
    if (s.property) {
        void* args[] = {&invokeType, slot(kept, PreparedState::AssemblyName), slot(kept, PreparedState::AssemblyPath),
                        slot(kept, PreparedState::TypeName), &id, slot(kept, PreparedState::MemberName),
                        slot(kept, PreparedState::Names), &read, &value};
        mono_runtime_invoke(s.operation, slot(kept, PreparedState::AgentSlot), args, &exception);
    } else {
        void* args[] = {&invokeType, slot(kept, PreparedState::AssemblyName), slot(kept, PreparedState::AssemblyPath),
                        slot(kept, PreparedState::TypeName), &id, slot(kept, PreparedState::MemberName), &read, &value};
        mono_runtime_invoke(s.operation, slot(kept, PreparedState::AgentSlot), args, &exception);
    }
    if (exception)
        raise(exception);
    return static_cast<Id>(value);
}

}  // namespace gxhost
