// Native members of DomainAgent for events: RegisterEvent, CreateDelegate and LookupEventInfo.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"

namespace events {

/// Adding and removing the host's callbacks on .NET events, through one generated sink type per
/// (type simple name, event, callback reference, cookie) in the agent's dynamic assembly.
class EventRegistration {
public:
    /// RegisterEvent: finds the event (binding flags 92), obtains or generates the sink type
    /// "Name_EventViRef@Cookie" with its static method "Name_Event", and adds a delegate over that
    /// method to the event of the identifier's target (null for a static event), or removes it.
    /// Unregistration does nothing when no such sink type exists (no dynamic assembly is made).
    /// Codes: TypeNotFound no type, EventNotFound no event, Conversion no module or no Invoke signature, SinkGeneration a sink type
    /// without its method; any other failure is 1172 "Error registering event TYPE.EVENT".
    static void registerEvent(MonoObject* self, MonoBoolean isRegister, MonoString* assemblyName,
                              MonoString* assemblyPath, MonoString* typeName, ids::ObjectId objectId, int32_t eType,
                              int32_t eFlags, MonoString* eventName, intptr_t viCBRef, intptr_t cookie,
                              intptr_t userParam);
    /// CreateDelegate: a new identifier, in *pDelegate (whose previous value is disposed), of a delegate
    /// of the named delegate type that delivers each call to the host's callback viCBRef with the
    /// given constants, through the records of an event delivery whose source kind is
    /// gorix::kSourceDelegate. One sink type per signature serves every such delegate: the delegate is
    /// closed over an int array of the constants. Codes: TypeNotFound no type, Conversion not a
    /// delegate type or no Invoke signature, SinkGeneration as for a sink; any other failure is 1172
    /// "Error creating a delegate of TYPE".
    static void createDelegate(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                               MonoString* delegateTypeName, int32_t eType, int32_t eFlags, intptr_t viCBRef,
                               intptr_t cookie, intptr_t userParam, ids::ObjectId* pDelegate);
    /// LookupEventInfo: the public event of that name under flags, else for an interface the first
    /// found by the same search through each interface it extends, in the platform's order; null
    /// when none.
    static MonoObject* lookupEventInfo(MonoObject* type, MonoString* eventName, int32_t flags);
};

// Internal calls of DomainAgent.
void agentRegisterEvent(MonoObject* self, MonoBoolean isRegister, MonoString* assemblyName, MonoString* assemblyPath,
                        MonoString* typeName, ids::ObjectId objectId, int32_t eType, int32_t eFlags,
                        MonoString* eventName, intptr_t viCBRef, intptr_t cookie, intptr_t userParam);
void agentCreateDelegate(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                         MonoString* delegateTypeName, int32_t eType, int32_t eFlags, intptr_t viCBRef, intptr_t cookie,
                         intptr_t userParam, ids::ObjectId* pDelegate);
void agentLookupEventInfo(MonoObject* type, MonoString* eventName, int32_t flags, MonoObject** info);

}  // namespace events
