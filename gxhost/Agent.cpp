// gxhost::Agent: typed calls on a DomainAgent: the engine's entries directly for a local agent, the
// managed methods (virtually resolved, so proxies run remotely) for one in another domain.
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace {
// A null Object unwraps to a null pointer, and invoke then takes the method as it stands, with no
// lookup of an override.
MonoObject* self(const Object& agent) {
    return unwrap(agent);
}

/// A managed ObjectId[] holding the host's identifiers.
MonoArray* idArray(const std::vector<Id>& ids) {
    // The detail:: prefix is needed: without it the lookup stops at this one-argument overload,
    // which hides the two-argument one.
    return detail::idArray(ids.data(), ids.size());
}

// Managed identifiers are pointer-sized, so each call here copies an Id into a local intptr_t,
// passes that local's address and converts the value back through this helper.
Id native(intptr_t value) {
    return static_cast<Id>(value);
}

/// InvokeProperty and GetSetField share their argument list but for the property type name.
Id accessMember(MonoMethod* method, const Object& agent, int32_t invokeType, const Text& assemblyName,
                const Text& assemblyPath, const Text& typeName, Id objectId, const Text& memberName,
                const Text* propertyTypeName, bool get, Id parameter) {
    Entered entered;
    intptr_t id = objectId;
    intptr_t slot = parameter;
    MonoBoolean flag = get;
    MonoObject* agentObject = self(agent);
    if (MonoObject* local = directAgent(agentObject)) {
        ids::ObjectId value{slot};
        // The slot follows the engine's also when the access fails after writing it.
        struct WriteBack {
            intptr_t& slot;
            ids::ObjectId& value;
            ~WriteBack() { slot = value.m_ref; }
        } writeBack{slot, value};
        if (propertyTypeName)
            check(engine().agentInvokeProperty(local, invokeType, newText(assemblyName), newText(assemblyPath),
                                               newText(typeName), ids::ObjectId{id}, newText(memberName),
                                               newText(*propertyTypeName), flag, &value));
        else
            check(engine().agentGetSetField(local, invokeType, newText(assemblyName), newText(assemblyPath),
                                            newText(typeName), ids::ObjectId{id}, newText(memberName), flag, &value));
    } else if (propertyTypeName) {
        void* args[] = {&invokeType, newText(assemblyName), newText(assemblyPath), newText(typeName), &id,
                        newText(memberName), newText(*propertyTypeName), &flag, &slot};
        invoke(method, agentObject, args);
    } else {
        void* args[] = {&invokeType, newText(assemblyName), newText(assemblyPath), newText(typeName), &id,
                        newText(memberName), &flag, &slot};
        invoke(method, agentObject, args);
    }
    return native(slot);
}
}  // namespace

Agent::Agent(Object agent) : m_agent(pinned(std::move(agent))) {}

void Agent::init(Id domId, bool isDefaultDomain) const {
    Entered entered;
    intptr_t id = domId;
    // A managed bool is one byte, so the flag is copied to a MonoBoolean before its address is
    // passed.
    MonoBoolean flag = isDefaultDomain;
    void* args[] = {&id, &flag};
    invoke(Bridge::get().agentInit, self(m_agent), args);
}

Id Agent::domainId() const {
    Entered entered;
    // A value-type result comes back boxed. The number is read out of the box within this
    // statement, while the guard is still held, so no managed pointer leaves the method.
    return native(*static_cast<intptr_t*>(mono_object_unbox(invoke(Bridge::get().agentDomainId, self(m_agent)))));
}

Id Agent::createInstance(const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                         const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds, Id previous) const {
    Entered entered;
    // The array itself is passed by address, so the managed side can put another array in its
    // place. The loop below therefore reads through ids again and tests it for null.
    MonoArray* ids = idArray(parameterIds);
    intptr_t instance = previous;
    void* args[] = {newText(assemblyName), newText(assemblyPath), newText(typeName), intArray(parameterFlags), &ids,
                    &instance};
    invoke(Bridge::get().agentCreateInstance, self(m_agent), args);
    // Copying stops at the shorter of the two: with three host slots and a managed array of two,
    // the first two are updated and the third keeps its value. If invoke throws, the loop is not
    // reached and parameterIds stays as passed.
    for (size_t i = 0; i < parameterIds.size() && ids && i < mono_array_length(ids); ++i)
        parameterIds[i] = native(*mono_array_addr(ids, intptr_t, i));
    return native(instance);
}

void Agent::createInstanceWithoutArguments(const Text& assemblyName, const Text& typeName) const {
    Entered entered;
    MonoArray* ids = nullptr;
    intptr_t instance = 0;
    // This is the same six-parameter CreateInstance: the two null pointers stand for the assembly
    // path and the parameter flags, and ids starts as a null array instead of an empty one.
    void* args[] = {newText(assemblyName), nullptr, newText(typeName), nullptr, &ids, &instance};
    invoke(Bridge::get().agentCreateInstance, self(m_agent), args);
}

void Agent::freeInstance(Id objectId, int32_t removeObjFromSyncInvokeTable) const {
    Entered entered;
    intptr_t id = objectId;
    MonoObject* agent = self(m_agent);
    if (MonoObject* local = directAgent(agent))
        return check(engine().agentFreeInstance(local, ids::ObjectId{id}, removeObjFromSyncInvokeTable));
    void* args[] = {&id, &removeObjFromSyncInvokeTable};
    invoke(Bridge::get().agentFreeInstance, agent, args);
}

Object Agent::getInstance(Id objectId) const {
    Entered entered;
    intptr_t id = objectId;
    void* args[] = {&id};
    // The result is put behind a strong handle before the guard is released, so the collector
    // cannot take the object once the thread is GC-safe again. A null result gives an empty
    // Object.
    return wrap(invoke(Bridge::get().agentGetInstance, self(m_agent), args));
}

bool Agent::isDownCastOK(Id objectId, const Text& assemblyName, const Text& typeName) const {
    Entered entered;
    intptr_t id = objectId;
    void* args[] = {&id, newText(assemblyName), newText(typeName)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(invoke(Bridge::get().agentIsDownCastOK, self(m_agent), args)));
}

void* Agent::getIUnknownForObject(Id objectId) const {
    Entered entered;
    intptr_t id = objectId;
    void* args[] = {&id};
    return *static_cast<void**>(mono_object_unbox(invoke(Bridge::get().agentGetIUnknown, self(m_agent), args)));
}

Id Agent::getObjectForIUnknown(void* pUnknown) const {
    Entered entered;
    // The parameter is itself a local variable, so its address serves directly as the argument and
    // the managed method receives the pointer's value.
    void* args[] = {&pUnknown};
    MonoObject* id = invoke(Bridge::get().agentGetObjectForIUnknown, self(m_agent), args);
    return native(*static_cast<intptr_t*>(mono_object_unbox(id)));
}

std::string Agent::appDomainName() const {
    Entered entered;
    // The domain object may be a proxy. The second invoke resolves the getter on it, and both
    // calls share one guard because the raw pointer passes from one to the other.
    MonoObject* domain = invoke(Bridge::get().agentAppDomain, self(m_agent));
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().friendlyName, domain)));
}

void Agent::invokeMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                         Id objectId, const Text& methodName, const std::vector<Text>& parameterTypeNames,
                         const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds) const {
    Entered entered;
    MonoArray* ids = idArray(parameterIds);
    intptr_t id = objectId;
    void* args[] = {&invokeType, newText(assemblyName), newText(assemblyPath), newText(typeName), &id,
                    newText(methodName), textArray(parameterTypeNames), intArray(parameterFlags), &ids};
    // The slots follow the managed ones also when the call fails after writing some (a result or an
    // output already replaced is the host's to free).
    struct WriteBack {
        MonoArray*& ids;
        std::vector<Id>& slots;
        ~WriteBack() { copyIds(ids, slots.data(), slots.size()); }
    } writeBack{ids, parameterIds};
    MonoObject* agent = self(m_agent);
    if (MonoObject* local = directAgent(agent))
        return check(engine().agentInvokeMethod(local, invokeType, static_cast<MonoString*>(args[1]),
                                                static_cast<MonoString*>(args[2]), static_cast<MonoString*>(args[3]),
                                                ids::ObjectId{id}, static_cast<MonoString*>(args[5]),
                                                static_cast<MonoArray*>(args[6]), static_cast<MonoArray*>(args[7]), &ids));
    invoke(Bridge::get().agentInvokeMethod, agent, args);
}

Id Agent::invokeProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                         Id objectId, const Text& propertyName, const Text& propertyTypeName, bool getProperty,
                         Id parameter) const {
    // The address of the property type name selects the nine-argument form in accessMember. An
    // empty Text still counts as given there and is passed on as a null string.
    return accessMember(Bridge::get().agentInvokeProperty, m_agent, invokeType, assemblyName, assemblyPath, typeName,
                        objectId, propertyName, &propertyTypeName, getProperty, parameter);
}

Id Agent::getSetField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      Id objectId, const Text& fieldName, bool getField, Id parameter) const {
    // The null pointer selects the eight-argument form, which has no type name between the member
    // name and the flag.
    return accessMember(Bridge::get().agentGetSetField, m_agent, invokeType, assemblyName, assemblyPath, typeName,
                        objectId, fieldName, nullptr, getField, parameter);
}

// Data conversion

Id Agent::convertToDNType(void* data, gorix::IgxTypeDescriptor* td, const Text& typeName) const {
    Entered entered;
    MonoObject* agent = self(m_agent);
    if (MonoObject* local = directAgent(agent)) {
        ids::ObjectId id;
        check(engine().agentConvertToDNType(local, reinterpret_cast<intptr_t>(data), reinterpret_cast<intptr_t>(td),
                                            newText(typeName), &id));
        return native(id.m_ref);
    }
    void* args[] = {&data, &td, newText(typeName)};
    MonoObject* id = invoke(Bridge::get().agentConvertToDNType, agent, args);
    return native(*static_cast<intptr_t*>(mono_object_unbox(id)));
}

void Agent::convertToGXType(Id& slot, void* data, gorix::IgxTypeDescriptor* td, bool freeData) const {
    Entered entered;
    intptr_t id = slot;
    MonoBoolean flag = freeData;
    void* args[] = {&id, &data, &td, &flag};
    // The slot follows the managed one also when the write fails (freeData nulls it either way).
    struct WriteBack {
        Id& slot;
        intptr_t& id;
        ~WriteBack() { slot = native(id); }
    } writeBack{slot, id};
    MonoObject* agent = self(m_agent);
    if (MonoObject* local = directAgent(agent)) {
        ids::ObjectId value{id};
        struct Follow {
            intptr_t& id;
            ids::ObjectId& value;
            ~Follow() { id = value.m_ref; }
        } follow{id, value};
        return check(engine().agentConvertToGXType(local, &value, reinterpret_cast<intptr_t>(data),
                                                   reinterpret_cast<intptr_t>(td), flag));
    }
    invoke(Bridge::get().agentConvertToGXType, agent, args);
}

}  // namespace gxhost
