// One member call as the agent received it: made once where the internal call enters, read by every stage.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "broker/DomainAgent.h"
#include "ids/ObjectId.h"

namespace broker {

class PreparedPlan;

/// What every member call names, whichever kind of member it reaches: the agent, the binding, where the
/// type is found, the target and the member's name. The target is the identifier's, read once, first.
struct MemberCall {
    MonoObject* agent;
    int32_t invokeType;
    MonoString* assemblyName;
    MonoString* assemblyPath;
    MonoString* typeName;
    ids::ObjectId objectId;
    MonoString* memberName;
    MonoObject* target;
    /// The plan a prepared call keeps between its calls (null for a call that is not prepared).
    PreparedPlan* prepared = nullptr;

    bool isStatic() const noexcept { return invokeType == kInvokeStatic; }
};

}  // namespace broker
