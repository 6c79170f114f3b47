// MethodSelection: type arguments parsed from the name, inference from the parameter types, the ranks
// of candidates, and the fills of optional and params parameters.
#include "broker/MethodSelection.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>
#include <string>
#include <vector>
#include "broker/MemberAccess.h"
#include "broker/TypeNameCache.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"
#include "errors/RefusalText.h"

namespace broker {

namespace {
using clr::reflect::parameterType;

const clr::Bound<MonoClass*> g_typeClass{[] { return clr::corlibClass("System", "Type"); }};
const clr::Bound<MonoClass*> g_ambiguousClass{[] {
    return clr::corlibClass("System.Reflection", "AmbiguousMatchException");
}};
// Type.GetType with the bridge as the calling assembly, as parameter type names are resolved.
const clr::Bound<clr::Method> g_typeGetType{[] { return clr::Method(clr::bridgeClass("BridgeTypes"), "ByName(string)"); }};
const clr::Bound<clr::Method> g_getMethods{[] {
    return clr::Method(g_typeClass, "GetMethods(System.Reflection.BindingFlags)");
}};
const clr::Bound<clr::Method> g_isAssignableFrom{[] {
    return clr::Method(g_typeClass, "IsAssignableFrom(System.Type)");
}};
const clr::Bound<clr::Method> g_makeGenericMethod{[] {
    return clr::Method(clr::corlibClass("System.Reflection", "MethodInfo"), "MakeGenericMethod(System.Type[])");
}};
const clr::Bound<clr::Method> g_isDefined{[] {
    return clr::Method(clr::corlibClass("System.Reflection", "ParameterInfo"), "IsDefined(System.Type,bool)");
}};
const clr::Bound<MonoObject*> g_paramArrayType{[] {
    return clr::typeObject(clr::corlibClass("System", "ParamArrayAttribute"));
}};
const clr::Bound<clr::Method> g_toString{[] { return clr::Method(mono_get_object_class(), "ToString()"); }};

MonoObject* resolveTypeName(MonoString* name) {
    void* args[] = {name};
    return g_typeGetType->invoke(nullptr, args);
}

MonoArray* newTypes(size_t n) {
    return mono_array_new(mono_domain_get(), g_typeClass, n);
}

/// The texts between the top-level commas of s (brackets nest).
std::vector<std::u16string_view> topLevelParts(std::u16string_view s) {
    std::vector<std::u16string_view> parts;
    size_t depth = 0, start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'[')
            ++depth;
        else if (s[i] == u']' && depth)
            --depth;
        else if (s[i] == u',' && depth == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

std::u16string_view trimmed(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ')
        s.remove_suffix(1);
    return s;
}

/// Where the type arguments of a name begin ('['), or npos when it carries none.
size_t typeArgumentsAt(std::u16string_view name) {
    const size_t open = name.find(u'[');
    if (open == std::u16string_view::npos || open == 0 || name.back() != u']')
        return std::u16string_view::npos;
    return open;
}

/// The type arguments a name carries, resolved as parameter type names are; null when it carries none.
MonoArray* typeArguments(MonoString* name) {
    const std::u16string_view text = clr::chars(name);
    const size_t open = typeArgumentsAt(text);
    if (open == std::u16string_view::npos)
        return nullptr;
    auto parts = topLevelParts(text.substr(open + 1, text.size() - open - 2));
    MonoArray* types = newTypes(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        std::u16string_view part = trimmed(parts[i]);
        if (part.size() >= 2 && part.front() == u'[' && part.back() == u']')
            part = trimmed(part.substr(1, part.size() - 2));
        MonoString* partName = clr::newString(part);
        MonoObject* type = part.empty() ? nullptr : TypeNameCache::typeByName(partName, &resolveTypeName);
        if (!type)
            throw clr::ManagedException(clr::newPlatformException(
                "System", "TypeLoadException",
                "Type argument " + std::to_string(i + 1) + " of " + errors::nameInText(name) + ": the type name '" +
                    errors::nameInText(partName) + "' does not resolve."));
        mono_array_setref(types, i, type);
    }
    return types;
}

/// Type i of a call; null for an argument passed as the null literal.
MonoObject* typeAt(MonoArray* types, size_t i) {
    return mono_array_get(types, MonoObject*, i);
}

bool hasNullLiteral(MonoArray* types) {
    for (size_t i = 0; i < clr::length(types); ++i)
        if (!typeAt(types, i))
            return true;
    return false;
}

const clr::Bound<MonoObject*> g_nullableDefinition{[] {
    return clr::typeObject(clr::corlibClass("System", "Nullable`1"));
}};

/// Whether the null literal converts to a value of type to: a reference type or a Nullable<T>, never a
/// plain value type (nor a by-reference parameter, which takes a variable).
bool takesNull(MonoObject* to) {
    using namespace clr::reflect;
    if (isByRef(to))
        return false;
    if (!isValueType(to))
        return true;
    return isGenericType(to) && genericTypeDefinition(to) == g_nullableDefinition.get();
}

/// A type's name in a refusal's text: "null" for the null literal.
std::string typeText(MonoObject* type) {
    return type ? errors::nameInText(clr::reflect::fullName(type)) : std::string("null");
}

bool isAssignableFrom(MonoObject* to, MonoObject* from) {
    void* args[] = {from};
    return clr::unbox<MonoBoolean>(g_isAssignableFrom->invokeVirtual(to, args)) != 0;
}

bool isParamArray(MonoObject* parameter) {
    MonoBoolean inherit = false;
    void* args[] = {g_paramArrayType.get(), &inherit};
    return clr::unbox<MonoBoolean>(g_isDefined->invokeVirtual(parameter, args)) != 0;
}

/// The method made from a generic definition with the type arguments; null where they break its constraints.
MonoObject* construct(MonoObject* definition, MonoArray* arguments) {
    void* args[] = {arguments};
    try {
        return g_makeGenericMethod->invokeVirtual(definition, args);
    } catch (const clr::ManagedException&) {
        return nullptr;
    }
}

/// Binds the method's type parameters in parameter so that it becomes argument; bound holds them by
/// position. False when the shapes differ or a type parameter would take two types.
bool unify(MonoObject* parameter, MonoObject* argument, MonoArray* bound) {
    using namespace clr::reflect;
    if (parameter == argument)
        return true;
    if (isGenericParameter(parameter)) {
        if (!declaringMethod(parameter))
            return false;
        const auto position = static_cast<size_t>(genericParameterPosition(parameter));
        MonoObject* already = typeAt(bound, position);
        if (!already)
            mono_array_setref(bound, position, argument);
        return !already || already == argument;
    }
    if (!containsGenericParameters(parameter))
        return false;
    if (hasElementType(parameter)) {
        const bool sameShape = isByRef(parameter) ? isByRef(argument)
                               : isPointer(parameter) ? isPointer(argument)
                                                      : isArray(argument) && arrayRank(parameter) == arrayRank(argument);
        return sameShape && unify(elementType(parameter), elementType(argument), bound);
    }
    if (!isGenericType(parameter) || !isGenericType(argument) ||
        genericTypeDefinition(parameter) != genericTypeDefinition(argument))
        return false;
    MonoArray* ps = genericArguments(parameter);
    MonoArray* as = genericArguments(argument);
    for (size_t i = 0; i < clr::length(ps); ++i)
        if (i >= clr::length(as) || !unify(typeAt(ps, i), typeAt(as, i), bound))
            return false;
    return true;
}

/// The one constructed type of definition that type is, derives from or implements; null when there is
/// none, or more than one (a class that implements IEnumerable<int> and IEnumerable<string>).
MonoObject* constructionOf(MonoObject* definition, MonoObject* type) {
    using namespace clr::reflect;
    auto isOf = [&](MonoObject* t) { return isGenericType(t) && genericTypeDefinition(t) == definition; };
    if (isOf(type))
        return type;
    MonoObject* found = nullptr;
    auto take = [&](MonoObject* t) {
        if (!isOf(t) || t == found)
            return true;
        const bool first = !found;
        found = t;
        return first;
    };
    for (MonoObject* base = baseType(type); base; base = baseType(base))
        if (!take(base))
            return nullptr;
    MonoArray* implemented = interfaces(type);
    for (size_t i = 0; i < clr::length(implemented); ++i)
        if (!take(clr::element(implemented, i)))
            return nullptr;
    return found;
}

/// unify for an argument that converts to the parameter, as C#'s lower-bound inference takes it: a
/// constructed generic parameter type (IEnumerable<T>) binds from the one construction of its definition
/// among the argument's own type, base classes and interfaces (IEnumerable<Double> of a Double[]).
/// The type arguments of that construction bind exactly; by-reference parameters bind exactly.
bool unifyFrom(MonoObject* parameter, MonoObject* argument, MonoArray* bound) {
    using namespace clr::reflect;
    if (isByRef(parameter) || !isGenericType(parameter) || !containsGenericParameters(parameter))
        return unify(parameter, argument, bound);
    MonoObject* construction = constructionOf(genericTypeDefinition(parameter), argument);
    return construction && unify(parameter, construction, bound);
}

/// A generic definition constructed with the type arguments its parameters take from the call's types,
/// as C#'s inference finds them; null when one of them does not follow or would take two types.
MonoObject* inferred(MonoObject* definition, MonoArray* types) {
    MonoArray* parameters = clr::reflect::parameters(definition);
    if (clr::length(parameters) != clr::length(types))
        return nullptr;
    MonoArray* bound = newTypes(clr::length(clr::reflect::methodGenericArguments(definition)));
    // The null literal binds nothing: a type argument it alone would give is not inferred.
    for (size_t i = 0; i < clr::length(types); ++i)
        if (typeAt(types, i) && !unifyFrom(parameterType(clr::element(parameters, i)), typeAt(types, i), bound))
            return nullptr;
    for (size_t i = 0; i < clr::length(bound); ++i)
        if (!typeAt(bound, i))
            return nullptr;
    return construct(definition, bound);
}

/// Whether the first n parameters have exactly the types given.
bool leadingMatch(MonoArray* parameters, MonoArray* types, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (parameterType(clr::element(parameters, i)) != typeAt(types, i))
            return false;
    return true;
}

/// Whether a value of type from converts to type to: identity, a reference conversion or boxing; from
/// null (the null literal), the conversion of null.
bool converts(MonoObject* from, MonoObject* to) {
    if (!from)
        return takesNull(to);
    return from == to || (!clr::reflect::isByRef(to) && isAssignableFrom(to, from));
}

/// The kind of a primitive number type (MONO_TYPE_END for any other type, by reference too).
int numberKind(MonoObject* type) {
    MonoType* t = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type));
    if (mono_type_is_byref(t))
        return MONO_TYPE_END;
    const int kind = mono_type_get_type(t);
    return kind >= MONO_TYPE_CHAR && kind <= MONO_TYPE_R8 ? kind : MONO_TYPE_END;
}

/// C#'s implicit numeric conversions between the primitive number types (decimal aside), which the
/// call converts its argument by: sbyte to short, int, long, float, double; int to long; char to ushort...
bool widens(MonoObject* from, MonoObject* to) {
    const int f = numberKind(from), t = numberKind(to);
    if (f == MONO_TYPE_END || t == MONO_TYPE_END || f == t)
        return false;
    const bool toReal = t == MONO_TYPE_R4 || t == MONO_TYPE_R8;
    switch (f) {
    case MONO_TYPE_I1:
        return t == MONO_TYPE_I2 || t == MONO_TYPE_I4 || t == MONO_TYPE_I8 || toReal;
    case MONO_TYPE_U1:
        return t == MONO_TYPE_I2 || t == MONO_TYPE_U2 || t == MONO_TYPE_I4 || t == MONO_TYPE_U4 ||
               t == MONO_TYPE_I8 || t == MONO_TYPE_U8 || toReal;
    case MONO_TYPE_I2:
        return t == MONO_TYPE_I4 || t == MONO_TYPE_I8 || toReal;
    case MONO_TYPE_CHAR:
    case MONO_TYPE_U2:
        return t == MONO_TYPE_U2 || t == MONO_TYPE_I4 || t == MONO_TYPE_U4 || t == MONO_TYPE_I8 ||
               t == MONO_TYPE_U8 || toReal;
    case MONO_TYPE_I4:
        return t == MONO_TYPE_I8 || toReal;
    case MONO_TYPE_U4:
        return t == MONO_TYPE_I8 || t == MONO_TYPE_U8 || toReal;
    case MONO_TYPE_I8:
    case MONO_TYPE_U8:
        return toReal;
    case MONO_TYPE_R4:
        return t == MONO_TYPE_R8;
    default:
        return false;
    }
}

/// converts, or an implicit numeric conversion: what an argument may take to a parameter of a candidate
/// weighed here (the platform's binder widens numbers too).
bool convertsOrWidens(MonoObject* from, MonoObject* to) {
    return converts(from, to) || (from && widens(from, to));
}

/// Whether each parameter accepts an argument of the type given for it (by reference: that type exactly).
bool accepts(MonoArray* parameters, MonoArray* types) {
    if (clr::length(parameters) != clr::length(types))
        return false;
    for (size_t i = 0; i < clr::length(types); ++i)
        if (!convertsOrWidens(typeAt(types, i), parameterType(clr::element(parameters, i))))
            return false;
    return true;
}

/// Whether candidate a is better than b for a call, as C# ranks two that apply: each parameter type of a
/// converts to b's, and one of them differs; with the same parameter types a non-generic method is better.
bool better(MonoObject* a, MonoObject* b, bool aGeneric, bool bGeneric) {
    MonoArray* pa = clr::reflect::parameters(a);
    MonoArray* pb = clr::reflect::parameters(b);
    bool differs = false;
    for (size_t i = 0; i < clr::length(pa); ++i) {
        MonoObject* ta = parameterType(clr::element(pa, i));
        MonoObject* tb = parameterType(clr::element(pb, i));
        if (!convertsOrWidens(ta, tb))
            return false;
        differs = differs || ta != tb;
    }
    return differs || (!aGeneric && bGeneric);
}

/// The candidates of one name on one type, by rank; each rank holds indices into forms.
struct Ranks {
    std::vector<size_t> exactPlain, exactGeneric, defaults, params;
    /// Candidates whose parameters accept the types by conversion; weighed only when a generic one is among
    /// them (the platform's binder has already chosen among the non-generic ones).
    std::vector<size_t> converting;
    bool convertingGeneric = false;
    std::vector<size_t> sameCount;  ///< every candidate with as many parameters as the call has arguments
};

std::string signatureText(MonoObject* method) {
    return errors::nameInText(reinterpret_cast<MonoString*>(g_toString->invokeVirtual(method)));
}

/// What a weighing chooses for: a method of a name on a type, or (name null) a constructor of the type.
struct Callee {
    MonoObject* type;
    MonoString* name;
};

[[noreturn]] void ambiguous(const Callee& callee, MonoArray* types, MonoArray* forms, const std::vector<size_t>& rank) {
    const std::string typeName = errors::nameInText(clr::reflect::fullName(callee.type));
    std::string text = callee.name ? "More than one method fits " + errors::nameInText(callee.name) + "("
                                   : "More than one constructor fits " + typeName + "(";
    for (size_t i = 0; i < clr::length(types); ++i)
        text += (i ? ", " : "") + typeText(typeAt(types, i));
    text += callee.name ? ") on " + typeName + ": " : "): ";
    constexpr size_t kListed = 8;
    for (size_t i = 0; i < rank.size() && i < kListed; ++i)
        text += (i ? "; " : "") + signatureText(clr::element(forms, rank[i]));
    if (rank.size() > kListed)
        text += "; and " + std::to_string(rank.size() - kListed) + " more";
    throw clr::ManagedException(clr::newPlatformException("System.Reflection", "AmbiguousMatchException", text + "."));
}

/// The fill a non-exact candidate needs for the n types, or None when it does not fit.
ArgumentFill fillFor(MonoArray* parameters, MonoArray* types) {
    const size_t m = clr::length(parameters), n = clr::length(types);
    ArgumentFill fill;
    fill.parameters = static_cast<uint32_t>(m);
    if (m > n && leadingMatch(parameters, types, n)) {
        bool optional = true;
        for (size_t i = n; i < m && optional; ++i)
            optional = clr::reflect::isOptional(clr::element(parameters, i));
        if (optional) {
            fill.kind = ArgumentFill::Kind::Defaults;
            return fill;
        }
    }
    if (m == 0 || n + 1 < m || !leadingMatch(parameters, types, m - 1) || !isParamArray(clr::element(parameters, m - 1)))
        return {};
    MonoObject* arrayType = parameterType(clr::element(parameters, m - 1));
    if (!clr::reflect::isArray(arrayType))
        return {};
    MonoObject* element = clr::reflect::elementType(arrayType);
    for (size_t j = m - 1; j < n; ++j)
        if (!converts(typeAt(types, j), element))
            return {};
    fill.kind = ArgumentFill::Kind::Params;
    fill.element = mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(element)));
    return fill;
}

/// What the platform's own look-up answered when it did not settle the call: the method it took by
/// conversion (not exactly), or that it found several that take the types.
struct PlatformAnswer {
    MonoObject* choice = nullptr;
    bool ambiguous = false;
};

/// The one candidate of the rank that is better than each other one; refused as ambiguous when none is.
size_t best(const Callee& callee, MonoArray* types, MonoArray* forms, const std::vector<size_t>& rank,
            const std::vector<bool>& generic) {
    for (size_t a : rank) {
        bool beatsAll = true;
        for (size_t b : rank)
            beatsAll = beatsAll && (a == b || better(clr::element(forms, a), clr::element(forms, b), generic[a], generic[b]));
        if (beatsAll)
            return a;
    }
    ambiguous(callee, types, forms, rank);
}

/// The candidates (forms, a null entry for one that takes no part; generics, which are generic
/// definitions made concrete) weighed by rank. Where the platform took a method by conversion (the last
/// form), it stands unless a generic candidate fits exactly or by conversion too; then the two are
/// weighed as C# weighs them. ownBinder: no platform binder was asked (constructors), so the candidates
/// by conversion are always weighed here.
Selection choose(const Callee& callee, MonoArray* types, MonoArray* forms, const std::vector<bool>& generics,
                 const PlatformAnswer& platform, bool ownBinder) {
    const size_t count = clr::length(forms);
    std::vector<ArgumentFill> fills(count);
    Ranks ranks;
    if (platform.choice)
        ranks.converting.push_back(count - 1);
    for (size_t i = 0; i < count; ++i) {
        MonoObject* form = clr::element(forms, i);
        if (!form || (platform.choice && i == count - 1))
            continue;
        const bool generic = generics[i];
        MonoArray* parameters = clr::reflect::parameters(form);
        if (clr::length(parameters) == clr::length(types))
            ranks.sameCount.push_back(i);
        if (clr::length(parameters) == clr::length(types) && leadingMatch(parameters, types, clr::length(types))) {
            (generic ? ranks.exactGeneric : ranks.exactPlain).push_back(i);
            continue;
        }
        // Non-generic ones by conversion only where the platform's binder took none of them.
        if ((generic || !platform.choice) && accepts(parameters, types)) {
            ranks.converting.push_back(i);
            ranks.convertingGeneric = ranks.convertingGeneric || generic;
            continue;
        }
        fills[i] = fillFor(parameters, types);
        if (fills[i].kind == ArgumentFill::Kind::Defaults)
            ranks.defaults.push_back(i);
        else if (fills[i].kind == ArgumentFill::Kind::Params)
            ranks.params.push_back(i);
    }
    for (const auto* rank : {&ranks.exactPlain, &ranks.exactGeneric}) {
        if (rank->size() == 1)
            return {clr::element(forms, rank->front()), fills[rank->front()]};
        if (rank->size() > 1)
            ambiguous(callee, types, forms, *rank);
    }
    // With a null literal the platform's binder was not asked: the candidates by conversion are weighed here.
    if (!ranks.converting.empty() && (ownBinder || ranks.convertingGeneric || hasNullLiteral(types)))
        return {clr::element(forms, best(callee, types, forms, ranks.converting, generics)), {}};
    if (platform.choice)
        return {platform.choice, {}};
    for (const auto* rank : {&ranks.defaults, &ranks.params}) {
        if (rank->size() == 1)
            return {clr::element(forms, rank->front()), fills[rank->front()]};
        if (rank->size() > 1)
            ambiguous(callee, types, forms, *rank);
    }
    if (platform.ambiguous)
        ambiguous(callee, types, forms, ranks.sameCount);
    return {};
}

/// The candidates named plain on type (not its base interfaces), made concrete (given type arguments, or
/// inferred) and weighed by choose.
Selection weigh(MonoObject* type, MonoString* name, MonoString* plain, MonoArray* typeArgs, MonoArray* types,
                int32_t flags, const PlatformAnswer& platform) {
    void* args[] = {&flags};
    auto all = reinterpret_cast<MonoArray*>(g_getMethods->invokeVirtual(type, args));
    const size_t count = clr::length(all);
    // The platform's choice, when there is one, is the last form.
    MonoArray* forms = clr::newObjectArray(count + (platform.choice ? 1 : 0));
    std::vector<bool> generics(clr::length(forms));
    if (platform.choice)
        clr::setElement(forms, count, platform.choice);
    for (size_t i = 0; i < count; ++i) {
        MonoObject* method = clr::element(all, i);
        if (clr::chars(clr::reflect::name(method)) != clr::chars(plain))
            continue;
        const bool generic = clr::reflect::isGenericMethodDefinition(method);
        MonoObject* form = method;
        if (typeArgs) {
            if (!generic || clr::length(clr::reflect::methodGenericArguments(method)) != clr::length(typeArgs))
                continue;
            form = construct(method, typeArgs);
        } else if (generic) {
            form = inferred(method, types);
        }
        if (!form)
            continue;
        clr::setElement(forms, i, form);
        generics[i] = generic;
    }
    return choose({type, name}, types, forms, generics, platform, false);
}

/// weigh on type, then, for an interface, on each interface it inherits, in GetInterfaces order.
Selection weighWithBases(MonoObject* type, MonoString* name, MonoString* plain, MonoArray* typeArgs, MonoArray* types,
                         int32_t flags, const PlatformAnswer& platform) {
    Selection found = weigh(type, name, plain, typeArgs, types, flags, platform);
    if (found.method || !clr::reflect::isInterface(type))
        return found;
    MonoArray* bases = clr::reflect::interfaces(type);
    for (size_t i = 0; i < clr::length(bases); ++i) {
        found = weighWithBases(clr::element(bases, i), name, plain, typeArgs, types, flags, {});
        if (found.method)
            return found;
    }
    return found;
}
}  // namespace

MonoString* MethodSelection::plainName(MonoString* name) {
    const std::u16string_view text = clr::chars(name);
    const size_t open = typeArgumentsAt(text);
    return open == std::u16string_view::npos ? name : clr::newString(text.substr(0, open));
}

Selection MethodSelection::selectConstructor(MonoObject* type, MonoArray* parameterTypes) {
    MonoArray* all = clr::reflect::constructors(type);
    MonoArray* forms = clr::newObjectArray(clr::length(all));
    for (size_t i = 0; i < clr::length(all); ++i)
        clr::setElement(forms, i, clr::element(all, i));
    return choose({type, nullptr}, parameterTypes, forms, std::vector<bool>(clr::length(all)), {}, true);
}

Selection MethodSelection::select(MonoObject* type, MonoString* name, MonoArray* parameterTypes, int32_t flags) {
    MonoArray* typeArgs = name ? typeArguments(name) : nullptr;
    PlatformAnswer platform;
    // The platform's look-up takes no null type: a call with the null literal is weighed here alone.
    if (!typeArgs && !hasNullLiteral(parameterTypes)) {
        MonoObject* method = nullptr;
        try {
            method = MemberAccess::lookupMethodInfo(type, name, parameterTypes, flags);
        } catch (const clr::ManagedException& e) {
            if (mono_object_get_class(e.object()) != g_ambiguousClass.get())
                throw;
            platform.ambiguous = true;
        }
        if (method && !clr::reflect::isGenericMethodDefinition(method)) {
            MonoArray* parameters = clr::reflect::parameters(method);
            if (!name || (clr::length(parameters) == clr::length(parameterTypes) &&
                          leadingMatch(parameters, parameterTypes, clr::length(parameterTypes))))
                return {method, {}};
            platform.choice = method;
        }
        if (!name)
            return {};
    }
    if (!name)
        return {};
    return weighWithBases(type, name, typeArgs ? plainName(name) : name, typeArgs, parameterTypes, flags, platform);
}

}  // namespace broker
