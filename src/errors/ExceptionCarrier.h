// Native members of ExceptionCarrier: the snapshot of an exception chain and its two texts.
#pragma once
#include <mono/metadata/object.h>

namespace errors {

/// Fills the seven fields of a carrier from e; the inner exception becomes a new carrier.
void carrierSnapshot(MonoObject* e, MonoString** message, MonoString** memberName, MonoString** source,
                     MonoString** stackTrace, MonoString** type, MonoString** helpLink, MonoObject** inner);
/// "Type: message\n" for each carrier of the chain, inner ones after "\tInner Exception: ".
void carrierDetailedMessage(MonoObject* carrier, MonoString** text);
/// Type, message and stack trace of each carrier of the chain.
void carrierToString(MonoObject* carrier, MonoString** text);

}  // namespace errors
