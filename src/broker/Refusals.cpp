// Refusals: the reasons are worked out again on the failure path only, from the same inputs.
#include "broker/Refusals.h"
#include <string>
#include "broker/DomainAgent.h"
#include "broker/MemberAccess.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"
#include "errors/RefusalText.h"

namespace broker {

namespace {
// Turns failed type and member look-ups into errors whose text says why. Most functions return a
// DNError carrying a code, an exception type and a message, while parameterTypeNotFound and
// emptyMemberName throw. Two of them look further before they answer: typeNotFound loads the named
// assembly again, and methodNotFound repeats the search with the opposite flags. The two flag
// values here differ only in Static (8) against Instance (4).
constexpr int32_t staticMethod = 344, instanceMethod = 340;  // BindingFlags, as MemberAccess uses them

std::string quoted(MonoString* name) {
    return "'" + errors::nameInText(name) + "'";
}

std::string typeText(MonoObject* type) {
    return type ? errors::nameInText(clr::reflect::fullName(type)) : std::string("?");
}

// Empty text counts as blank because the loop never runs; callers test for null first. Only these
// four characters are skipped, so other Unicode spaces make a name non-blank.
bool blank(MonoString* text) {
    for (char16_t c : clr::chars(text))
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            return false;
    return true;
}

/// "System.Int32, System.String" of a Type[] (null entries as "?").
/// The parameter types of a call, "null" for an argument passed as the null literal; sets *hasNull when
/// there is one.
std::string typeList(MonoArray* types, bool* hasNull) {
    std::string text;
    for (size_t i = 0; types && i < mono_array_length(types); ++i) {
        MonoObject* type = mono_array_get(types, MonoObject*, i);
        *hasNull = *hasNull || !type;
        text += (i ? ", " : "") + (type ? typeText(type) : std::string("null"));
    }
    return text;
}
}  // namespace

errors::DNError Refusals::typeNotFound(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                       ObjectId objectId) {
    if (!typeName)
        return errors::refusal(errors::TypeNotFound, "System", "TypeLoadException", "No type name was given.");
    std::string reasons;
    auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    // A dead handle counts as no target here, so the look-up's own failure is reported instead of
    // a handle error.
    MonoObject* target = objectId.targetOrNull();
    if (target) {
        MonoObject* own = clr::typeObject(mono_object_get_class(target));
        add("the assembly of the object's type " + typeText(own) + " has none of that name");
    }
    if (!assemblyName && !assemblyPath) {
        // With a target, the reason added above already explains the failure. Without one this
        // line supplies it, so the final message always has at least one reason.
        if (!target)
            add("no assembly was given");
    } else if (!assemblyName || blank(assemblyName)) {
        // Also reached with a null name when a path was given: a path alone does not name an
        // assembly.
        add("the assembly name is empty");
    } else if (MonoObject* assembly = DomainAgent::loadAnAssembly(assemblyName, assemblyPath)) {
        // The load succeeded, so the type itself is what is missing; the full name shows which
        // assembly was found.
        add("the assembly " + errors::nameInText(clr::reflect::assemblyFullName(assembly)) + " has none of that name");
    } else {
        // The path is mentioned only when it is neither null nor blank.
        add("the assembly " + quoted(assemblyName) + " did not load" +
            (assemblyPath && !blank(assemblyPath) ? " (nor from the path " + quoted(assemblyPath) + ")" : ""));
    }
    return errors::refusal(errors::TypeNotFound, "System", "TypeLoadException",
                           "Type " + quoted(typeName) + " not found: " + reasons + ".");
}

errors::DNError Refusals::methodNotFound(MonoObject* type, MonoString* methodName, MonoArray* parameterTypes,
                                         int32_t invokeType) {
    const bool isStatic = invokeType == kInvokeStatic;
    bool hasNull = false;
    std::string signature = errors::nameInText(methodName) + "(" + typeList(parameterTypes, &hasNull) + ")";
    std::string reason = typeText(type) + " has no public " + (isStatic ? "static" : "instance") + " method " +
                         signature;
    // The platform's look-up, which gives the hint, takes no null type.
    if (!hasNull &&
        MemberAccess::lookupMethodInfo(type, methodName, parameterTypes, isStatic ? instanceMethod : staticMethod))
        reason += isStatic ? "; it has an instance method of that signature (invokeType other than 1)"
                           : "; it has a static method of that signature (invokeType 1)";
    return errors::refusal(errors::MethodNotFound, "System", "MissingMethodException", reason + ".");
}

// Shares the code MemberNotFound with propertyNotFound; the exception type, TypeLoadException
// against MissingMemberException, tells an unresolved property type from a missing property.
errors::DNError Refusals::propertyTypeNotFound(MonoString* propertyName, MonoString* propertyTypeName) {
    return errors::refusal(errors::MemberNotFound, "System", "TypeLoadException",
                           "Property " + quoted(propertyName) + ": its type name " + quoted(propertyTypeName) +
                               " does not resolve.");
}

errors::DNError Refusals::propertyNotFound(MonoObject* type, MonoString* propertyName, MonoObject* propertyType) {
    return errors::refusal(errors::MemberNotFound, "System", "MissingMemberException",
                           typeText(type) + " has no public instance property " + errors::nameInText(propertyName) +
                               (propertyType ? " of type " + typeText(propertyType) : std::string()) +
                               " without index parameters.");
}

errors::DNError Refusals::fieldNotFound(MonoObject* type, MonoString* fieldName) {
    return errors::refusal(errors::MemberNotFound, "System", "MissingFieldException",
                           typeText(type) + " has no public field " + errors::nameInText(fieldName) +
                               " (a static field is found only on the type that declares it).");
}

// Throws instead of returning an error, so control does not come back to the caller. A null type
// name gets its own wording, and the index is printed as passed, without adjustment.
void Refusals::parameterTypeNotFound(size_t index, MonoString* typeName) {
    std::string reason = "Parameter " + std::to_string(index) +
                         (typeName ? ": the type name " + quoted(typeName) + " does not resolve." : " has no type name.");
    throw clr::ManagedException(clr::newPlatformException("System", "TypeLoadException", reason));
}

// The kind is placed into the sentence as it stands: "property" gives "The property name is
// empty." Like parameterTypeNotFound, this throws.
void Refusals::emptyMemberName(const char* kind) {
    throw clr::ManagedException(clr::newPlatformException(
        "System", "MissingMemberException", std::string("The ") + kind + " name is empty."));
}

}  // namespace broker
