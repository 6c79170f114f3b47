// Which method a call's name and parameter type names select: type arguments, inference, the overload
// rules, and the filling of optional and params parameters.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "broker/MemberPlan.h"

namespace broker {

/// The method chosen for a call, and how the call's arguments reach its parameters.
struct Selection {
    MonoObject* method = nullptr;  ///< null when none fits
    ArgumentFill fill;
};

/// The look-up of InvokeMethod. A name may carry type arguments (`Count[[System.Int32]]`,
/// `Count[System.Int32]`). Without them the platform's own look-up by parameter types answers first, so
/// every call it serves exactly keeps its method; where it finds nothing, finds an open generic method,
/// cannot choose or takes a method by conversion, the candidates of that name are weighed: exact matches
/// of the parameter types among non-generic methods, then among generic ones (given type arguments, or
/// inferred from the parameter types and what they implement, as C# infers them), then, where a generic
/// one takes the arguments by conversion, the most specific of those that do (C#'s better candidate),
/// else the platform's choice by conversion; then, only without a match, a method whose remaining
/// parameters are optional, then one whose last parameter is a params array. More than one at the first
/// rank that has any (none better, for conversions) is an AmbiguousMatchException naming their signatures.
/// A null entry among the parameter types is the null literal: it converts to every reference type and
/// Nullable<T>, binds no type argument, and sends the call past the platform's look-up to the weighing,
/// where the candidates by conversion are ranked as C# ranks them.
/// Whether a typed call's mask marks argument slot (counted from 1) as the null literal: bit slot - 1;
/// no slot past the 64th is marked.
inline bool isNullLiteral(uint64_t nulls, size_t slot) noexcept {
    return slot >= 1 && slot <= 64 && (nulls >> (slot - 1) & 1);
}

class MethodSelection {
public:
    /// parameterTypes: the resolved Type of each argument (null: the null literal); flags: the BindingFlags.
    static Selection select(MonoObject* type, MonoString* name, MonoArray* parameterTypes, int32_t flags);
    /// The public instance constructor of type that the parameter types select, weighed as a method call
    /// with a null literal is (exact, then by conversion as C# ranks them, then optional, then params),
    /// with no platform look-up first; several at the first rank that has any is an
    /// AmbiguousMatchException naming them; no method when none fits.
    static Selection selectConstructor(MonoObject* type, MonoArray* parameterTypes);
    /// The method name without its type arguments (the name itself when it has none).
    static MonoString* plainName(MonoString* name);
};

}  // namespace broker
