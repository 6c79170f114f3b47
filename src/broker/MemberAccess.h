// Native members of DomainAgent for member invocation: methods, properties and fields by name.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"

namespace broker {

class PreparedPlan;

using ids::ObjectId;
using ids::PendingId;

/// InvokeMethod, InvokeProperty and GetSetField of the agent, with their lookups and the hand-over
/// of calls on UI-bound objects to the control's thread.
class MemberAccess {
public:
    static void invokeMethod(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                             MonoString* typeName, ObjectId objectId, MonoString* methodName,
                             MonoArray* parameterTypeNames, MonoArray* parameterFlags, MonoArray** parameterIds);
    /// invokeMethod for a prepared call, which keeps its plan in `prepared` between calls (null: none).
    /// nullArguments: bit i - 1 set when argument i (i <= 64) is the null literal, chosen for as C# chooses
    /// for `null` (its type name is not read); 0 for the calls that name every argument's type.
    static void invokePreparedMethod(PreparedPlan* prepared, MonoObject* self, int32_t invokeType,
                                     MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                     ObjectId objectId, MonoString* methodName, MonoArray* parameterTypeNames,
                                     MonoArray* parameterFlags, MonoArray** parameterIds, uint64_t nullArguments);
    /// invokePreparedMethod with the arguments' objects given (one per slot after the result's, read in
    /// place of the identifiers in those slots, which are then not read): a host that made the values
    /// itself passes them without identifiers. The array's length still gives the arity.
    static void invokePreparedWithArguments(PreparedPlan* prepared, MonoObject* self, int32_t invokeType,
                                            MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                            ObjectId objectId, MonoString* methodName, MonoArray* parameterTypeNames,
                                            MonoArray* parameterFlags, MonoArray** parameterIds,
                                            MonoObject* const* arguments, uint64_t nullArguments);
    static void invokeProperty(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                               MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                               MonoString* propertyName, MonoString* propertyTypeName, MonoBoolean getProperty,
                               ObjectId* pParameter);
    static void getSetField(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                            MonoString* typeName, ObjectId objectId, MonoString* fieldName, MonoBoolean getField,
                            ObjectId* pParameter);

    /// Type.GetMethod by name, flags and parameter types, then through the base interfaces of an
    /// interface in GetInterfaces order; null when none. A null parameterTypes is an argument error.
    static MonoObject* lookupMethodInfo(MonoObject* type, MonoString* methodName, MonoArray* parameterTypes,
                                        int32_t flags);
    /// The same two-stage search with Type.GetProperty by name, flags, property type and index types.
    static MonoObject* lookupPropertyInfo(MonoObject* type, MonoString* propertyName, MonoObject* propertyType,
                                          MonoArray* parameterTypes, int32_t flags);
    /// The property of that name without index parameters among the type's properties of the binding
    /// flags (then through the base interfaces of an interface); null when none; an
    /// AmbiguousMatchException that asks for the property type when several have the name.
    static MonoObject* lookupPropertyByName(MonoObject* type, MonoString* propertyName, int32_t flags);
};

}  // namespace broker
