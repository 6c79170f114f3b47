// Native members of ExceptionCarrier: the snapshot of an exception chain and its two texts.
#pragma once
#include <mono/metadata/object.h>

namespace errors {

/// The managed ExceptionCarrier's members.
class ExceptionCarrier {
public:
    /// Fills the seven fields of a carrier from e; the inner exception becomes a new carrier.
    static void snapshot(MonoObject* e, MonoString** message, MonoString** memberName, MonoString** source,
                         MonoString** stackTrace, MonoString** type, MonoString** helpLink, MonoObject** inner);
    /// "Type: message\n" for each carrier of the chain, inner ones after "\tInner Exception: ".
    static MonoString* detailedMessage(MonoObject* carrier);
    /// Type, message and stack trace of each carrier of the chain.
    static MonoString* toString(MonoObject* carrier);
};

}  // namespace errors
