// The type texts and type look-ups that every event delivery repeats, remembered once found.
#pragma once
#include <mono/metadata/object.h>

namespace events {

/// Positive caches of delivery: the text of a class's type (Type.ToString) and the type a
/// parameter record's text names. Found results are kept until a domain unloads; misses are
/// asked again every time. Thread-safe; waits for the caches' locks are GC-safe.
class DeliveryTypes {
public:
    /// A new catalogue string (freed with DNObjUtils::freeAnsiString) holding the full name of the
    /// class's type as Type.ToString gives it.
    static char* nameText(MonoClass* klass);
    /// The type (a System.Type of the current domain) that the text names, as Type.GetType finds it
    /// among the core library's types and this library's; null when neither has it.
    static MonoObject* typeNamed(const char* name);
};

}  // namespace events
