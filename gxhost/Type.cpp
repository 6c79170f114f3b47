// gxhost::Type: a managed type by name, for its constructors and static members.
#include "Bridge.h"
#include "PreparedCalls.h"
#include "TypedValues.h"

namespace gxhost {

using namespace detail;

Type::Type(const Agent& agent, std::string name, Text assembly)
    : m_agent(agent), m_name(std::move(name)), m_assembly(assembly ? std::move(assembly) : Text("mscorlib")) {}

Type Runtime::type(const std::string& name, const Text& assembly) {
    return Type(defaultAgent(), name, assembly);
}

Ref Type::construct(detail::Values args) const {
    Entered entered;
    Arguments call(m_agent, args);
    MonoObject* self = isDefaultAgent(m_agent) ? directAgent(unwrap(m_agent.object())) : nullptr;
    if (!self) {
        // Another agent's construction is the raw one, whose binder chooses from the argument values.
        call.withIds();
        std::vector<Id> ids(call.ids.begin() + 1, call.ids.end());
        return Ref::adopt(m_agent, m_agent.createInstance(m_assembly, std::nullopt, m_name, {}, ids));
    }
    MonoObject* const* objects = call.objects();
    if (!objects)
        call.withIds();
    MonoArray* ids = idArray(call.ids.data(), call.ids.size());
    ids::ObjectId instance;
    MonoObject* failure = engine().agentCreateTyped(self, newText(m_assembly), newString(m_name),
                                                    textArray(call.typeNames()), ids, objects, call.nullArguments(),
                                                    &instance);
    // Owned before the failure is raised: a construction that fails after making its object frees it too.
    Ref made = Ref::adopt(m_agent, static_cast<Id>(instance.m_ref));
    check(failure);
    return made;
}

Ref Type::invoke(const std::string& method, detail::Values args) const {
    Entered entered;
    Arguments call(m_agent, args);
    PreparedCalls::call(m_agent, kInvokeStatic, m_assembly, m_name, method, 0, call);
    return Ref::adopt(m_agent, call.takeResult());
}

Ref Type::get(const std::string& name) const {
    const Text propertyType = staticPropertyType(typeObject(), name);
    const Id value = propertyType ? m_agent.invokeProperty(kInvokeStatic, m_assembly, std::nullopt, m_name, 0, name,
                                                           propertyType, true)
                                  : m_agent.getSetField(kInvokeStatic, m_assembly, std::nullopt, m_name, 0, name, true);
    return Ref::adopt(m_agent, value);
}

void Type::assign(const std::string& name, const detail::Value& value) const {
    const Text propertyType = staticPropertyType(typeObject(), name);
    Entered entered;
    Arguments call(m_agent, Values{&value, 1});
    call.withIds();
    if (propertyType)
        m_agent.invokeProperty(kInvokeStatic, m_assembly, std::nullopt, m_name, 0, name, propertyType, false,
                               call.ids[1]);
    else
        m_agent.getSetField(kInvokeStatic, m_assembly, std::nullopt, m_name, 0, name, false, call.ids[1]);
}

Object Type::typeObject() const {
    return Catalogue::type(*m_assembly, std::nullopt, m_name);
}

}  // namespace gxhost
