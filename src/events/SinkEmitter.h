// Generation of event sink types: the engine drives the platform's Reflection.Emit to write each sink's IL.
#pragma once
#include <mono/metadata/object.h>
#include "events/CallbackInfo.h"

namespace events {

/// Writes one sink type per call: a public class with one public static method of the event's
/// signature whose body packs the arguments, calls CallbackHandler.CallGorix with the registration's
/// constants, and writes by-reference arguments and the result back. The emitted IL is the one piece
/// of behaviour that runs as managed code; it is produced here, step by step, through ILGenerator.
class SinkEmitter {
public:
    /// Defines, emits and completes the sink type in module (a ModuleBuilder); the completed type.
    /// DNError SinkGeneration when CallbackHandler's constructor, CallGorix or Array.Initialize is not found
    /// (nothing is defined then); a failure of the platform while defining propagates.
    static MonoObject* generate(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                MonoArray* parameterTypes, MonoObject* returnType, const CallbackInfo& info);
    /// The same for a delegate sink, shared by every delegate of one signature: the method takes the
    /// callback array first (a delegate over it is closed over that array), then the signature's
    /// parameters, and passes that array to CallGorix. Refusals as for generate.
    static MonoObject* generateShared(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                      MonoArray* parameterTypes, MonoObject* returnType);
};

}  // namespace events
