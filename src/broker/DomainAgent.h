// Native members of DomainAgent: initialisation, type resolution and object creation.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "gorix/CallConstants.h"
#include "ids/ObjectId.h"
#include "gorix/Records.h"

namespace broker {

using ids::ObjectId;
using ids::PendingId;

/// invokeType of the member calls for a static member (any other value names an instance member), and
/// the parameterFlags bit of an output argument: the values hosts use too.
using gorix::kInvokeStatic;
using gorix::kParamOutput;

/// The agent's native operations; `self` is always the real agent object (calls through a proxy
/// arrive in the agent's own domain).
class DomainAgent {
public:
    static MonoClass* managedClass();

    static void init(MonoObject* self, ObjectId domId, bool isDefaultDomain);
    static void lease(MonoObject* baseLease, MonoObject** lease);
    static void forDomain(int32_t appDomain, MonoObject** agent);
    /// The record of the run-time type of the identifier's target (a proxy answers with the type it
    /// stands for); an abstract type is refused.
    static void getTypeInfoForObject(ObjectId objectId, gorix::GXTypeInfo* pTypeInfo);
    /// The application domain the calling code runs in.
    static void appDomain(MonoObject** domain);
    static void createInstance(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                               MonoString* typeName, MonoArray* parameterFlags, MonoArray** parameterIds,
                               ObjectId* pInstance);
    /// createInstance with the constructor chosen from the arguments' types as C# chooses it (exact, then
    /// widening and assignable, optional, params; a null literal for any reference or Nullable parameter),
    /// for typed hosts. parameterIds and parameterTypeNames hold a first unused slot, then one per argument;
    /// arguments (null: read the identifiers) gives the argument objects in place of those identifiers;
    /// nullArguments: bit i - 1 marks argument i as the null literal, whose type name is not read. A remote
    /// type and a call without arguments are constructed as createInstance constructs them.
    /// The type and constructor chosen for a call shape (assembly, type, argument type names, null
    /// literals) are kept in the member cache under its rules and serve the shape's later calls.
    static void createTypedInstance(MonoObject* self, MonoString* assemblyName, MonoString* typeName,
                                    MonoArray* parameterTypeNames, MonoArray* parameterIds,
                                    MonoObject* const* arguments, uint64_t nullArguments, ObjectId* pInstance);
    static void freeInstance(MonoObject* self, ObjectId objectId, int32_t removeObjFromSyncInvokeTable);
    static void isDownCastOK(ObjectId objectId, MonoString* assemblyName, MonoString* typeName, MonoBoolean* ok);
    static void getIUnknownForObject(ObjectId objectId, intptr_t* pUnknown);
    static void getObjectForIUnknown(intptr_t pUnknown, ObjectId* id);

    /// Type resolution shared by creation, member calls and event registration: the System.Type
    /// for (assembly name, path, type name, object), or null.
    static MonoObject* objectType(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                  ObjectId objectId);
    /// objectType for an identifier whose target the caller has read already (null for none).
    static MonoObject* objectTypeOf(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                    MonoObject* target);
    /// Loads an assembly by display name (trimmed), registering the path as its fall-back first;
    /// null when the name is empty or the load fails.
    static MonoObject* loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath);

    /// The class's static initialisation in the current domain: hooks the assembly resolver.
    static void staticInit();
    /// Runs when a control the agent created gets its window: asks its OLE client site to show it.
    static void controlHandleCreated(MonoObject* sender);
    /// The agent's UI-control table (null before Init).
    static MonoObject* syncInvokeTable(MonoObject* self);

    // Data conversion
    /// The agent's converter (a GXConvert), made with the agent's domain identifier on first use.
    /// No lock: two first uses at once may each make one; the one stored last stays.
    static MonoObject* converterOf(MonoObject* self);
    static void converter(MonoObject* self, MonoObject** converter);
    static void convertToDNType(MonoObject* self, intptr_t iPGxData, intptr_t iTd, MonoString* typeName,
                                ObjectId* id);
    static void convertToGXType(MonoObject* self, ObjectId* pDNDataObject, intptr_t iPGxData, intptr_t iTd,
                                MonoBoolean freeData);
};

}  // namespace broker
