// Internal to gxhost: the typed layer's values made managed and named as calls name them.
#pragma once
#include <mono/metadata/object.h>
#include <string>
#include "gorix/gxhost.h"

namespace gxhost::detail {

/// The managed object of a value (a box, a string, an array; null for Null). GC-unsafe callers only.
MonoObject* managedValue(const Value& v);
/// The parameter type name a value passes as ("System.Int32", "System.String[]", an enum's name).
std::string callTypeName(const Value& v);
/// The parameter type name of an object's class: plain in the core library, assembly-qualified elsewhere.
std::string callTypeName(MonoObject* obj);
/// The display name of the object's assembly and the full name of its class, for instance calls.
std::string assemblyNameOf(MonoObject* obj);
std::string fullNameOf(MonoObject* obj);
/// A new identifier for the object in the current domain (0 for null), the caller's.
Id newId(MonoObject* obj);
/// The call name of the type of the named property of the class of an identifier's target (or of
/// a System.Type, for a static one), found in the class or a base class; nullopt when it has none.
Text instancePropertyType(Id id, const std::string& name);
Text staticPropertyType(const Object& type, const std::string& name);
/// The target of a live identifier (null for 0); a dead one is refused by the bridge.
MonoObject* targetOf(Id id);

}  // namespace gxhost::detail
