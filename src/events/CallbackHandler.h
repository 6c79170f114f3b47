// Native side of CallbackHandler: sink generation's entry, the delivery of one event to the host, and
// the release of the event records.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "events/CallbackInfo.h"
#include "gorix/Records.h"
#include "native/LiveCounts.h"

namespace events {

class DelegateAnswer;

/// What CallbackHandler does: generates sinks (through SinkEmitter) and delivers events.
class CallbackHandler {
public:
    /// The managed CallbackHandler class.
    static MonoClass* managedClass();

    /// CreateCallbackHandler: the completed sink type (see SinkEmitter::generate).
    static MonoObject* createCallbackHandler(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                             MonoArray* parameterTypes, MonoObject* returnType,
                                             const CallbackInfo& info);

    /// CallGorix: builds the event record with one parameter record per value (the return value's
    /// first when the delegate returns one), calls the host's EventCallbackVICall, and on status 0
    /// with the write-back flag converts the values the host left back: the result is returned and
    /// the arguments replace the elements of parameters. Every failure is swallowed (the result is
    /// then null, or what was read back before it); everything made is released before returning.
    /// A delegate's delivery whose host answered directly (see DelegateAnswer) reads nothing back:
    /// it returns the answered result and leaves the answered failure in `answer` for its caller; an
    /// event's delivery passes no answer.
    /// Runs on the thread that raised the event, as the internal call of CallGorix (so GC-unsafe on
    /// entry, which its host calls rely on); the host is called in the GC-safe state and may call into
    /// the library again on the same thread.
    static MonoObject* callGorix(MonoArray* gxCbkInfo, MonoArray* parameters, MonoObject* returnType,
                                 DelegateAnswer* answer) noexcept;

    /// Frees an event record, each of its first numParams parameter records, and its pointer array;
    /// null is ignored, as are failures of the release.
    static void freeCbkProcessInfo(gorix::GXEventCbkInfo* info) noexcept;
    /// The same, counting the blocks released in the caller's tally.
    static void freeCbkProcessInfo(gorix::GXEventCbkInfo* info, native::LiveCounts::Local& counts) noexcept;
    /// Releases a parameter record's descriptor reference and type-name text, then the record; null
    /// is ignored.
    static void freeEventParameterInfo(gorix::GXEParamInfo* info) noexcept;
    static void freeEventParameterInfo(gorix::GXEParamInfo* info, native::LiveCounts::Local& counts) noexcept;

    /// False for null and for the void type (the runtime's type of the two compared, as
    /// Type.Equals compares them).
    static bool isNotVoid(MonoObject* type);
    /// Whether a non-null type equals the given void type object.
    static bool equalsType(MonoObject* type, MonoObject* other);
};

// Internal calls of CallbackHandler.
void handlerCreate(MonoObject* module, MonoString* typeName, MonoString* methodName, MonoArray* parameterTypes,
                   MonoObject* returnType, CallbackInfo* gxCbkInfo, MonoObject** created);
void handlerCallGorix(MonoArray* gxCbkInfo, MonoArray* parameters, MonoObject* returnType, MonoObject** result);
void handlerFreeCbkProcessInfo(intptr_t info);
void handlerFreeEventParameterInfo(intptr_t info);
/// IsVoid and IsNotVoid, given CallbackHandler's m_typeVoid.
void handlerIsVoid(MonoObject* type, MonoObject* typeVoid, MonoBoolean* result);
void handlerIsNotVoid(MonoObject* type, MonoObject* typeVoid, MonoBoolean* result);

}  // namespace events
