// Why the broker refuses a call: the reasons behind its code-only errors and its own argument checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"
#include "errors/DNError.h"

namespace broker {

using ids::ObjectId;
using ids::PendingId;

/// Each builder names the value that was refused and what was wrong with it. The errors keep the
/// codes (and the absence of a message) the host expects; the reason travels as their carrier.
class Refusals {
public:
    /// TypeNotFound for type resolution that found nothing, with which of its inputs failed.
    static errors::DNError typeNotFound(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                        ObjectId objectId);
    /// MethodNotFound with the signature looked for, and whether the other binding (static or instance) has it.
    static errors::DNError methodNotFound(MonoObject* type, MonoString* methodName, MonoArray* parameterTypes,
                                          int32_t invokeType);
    /// MemberNotFound for a property type name that does not resolve.
    static errors::DNError propertyTypeNotFound(MonoString* propertyName, MonoString* propertyTypeName);
    /// MemberNotFound for no public instance property of that name and type without index parameters.
    static errors::DNError propertyNotFound(MonoObject* type, MonoString* propertyName, MonoObject* propertyType);
    /// MemberNotFound for no public field of that name.
    static errors::DNError fieldNotFound(MonoObject* type, MonoString* fieldName);
    /// A parameter type name (at its index in the array) that does not resolve: TypeLoadException.
    [[noreturn]] static void parameterTypeNotFound(size_t index, MonoString* typeName);
    /// An empty member name, which the platform would take for the type's default member: MissingMemberException.
    [[noreturn]] static void emptyMemberName(const char* kind);
};

}  // namespace broker
