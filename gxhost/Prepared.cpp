// gxhost prepared calls: a member call's names and arrays made managed once, then called with identifiers.
#include <optional>
#include "Bridge.h"

namespace gxhost {

namespace detail {
/// An object array pinned for the life of the owner: the collector neither frees nor moves it, so its
/// address is read with no call into the runtime (a handle read enters the GC-unsafe state anew, with a
/// write to a counter every thread of the process shares). Any thread may destroy it.
class PinnedArray {
public:
    PinnedArray() noexcept = default;
    explicit PinnedArray(MonoArray* array)
        : m_handle(mono_gchandle_new(reinterpret_cast<MonoObject*>(array), true)), m_array(array) {}
    PinnedArray(const PinnedArray&) = delete;
    PinnedArray& operator=(const PinnedArray&) = delete;
    ~PinnedArray() {
        if (m_handle)
            mono_gchandle_free(m_handle);
    }
    /// The array; only while the caller is GC-unsafe is what it holds safe to read.
    MonoArray* get() const noexcept { return m_array; }

private:
    uint32_t m_handle = 0;
    MonoArray* m_array = nullptr;
};

/// What a prepared call keeps: the agent and the call's managed arguments in one pinned object array,
/// and the agent's operation resolved on the agent (the remoting wrapper for a proxy), called only when
/// the engine cannot be called directly (a proxy). Never changed once made.
struct PreparedState {
    enum Slot : size_t { AgentSlot, AssemblyName, AssemblyPath, TypeName, MemberName, Names, Flags, SlotCount };
    std::optional<PinnedArray> kept;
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
// Reads the reference afresh from the array, so callers need the array unwrapped and an Entered in
// force.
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
    state->kept.emplace(kept);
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
    // Steers PreparedAccess::access to the argument list with a property type name; prepareField
    // leaves it false.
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

// The vector is updated in place with the identifiers the call leaves; its size does not change.
void PreparedMethod::invoke(Id objectId, std::vector<Id>& parameterIds) const {
    invoke(objectId, parameterIds.data(), parameterIds.size());
}

void PreparedMethod::invoke(Id objectId, Id* parameterIds, size_t count) const {
    if (!m_state)
        fail("a call of an empty PreparedMethod");
    const PreparedState& s = *m_state;
    Entered entered;
    MonoArray* kept = s.kept->get();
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
            reinterpret_cast<MonoArray*>(slot(kept, PreparedState::Flags)), &ids, 0));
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
    MonoArray* kept = s.kept->get();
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
