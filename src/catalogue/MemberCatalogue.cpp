// MemberCatalogue: candidate members (interfaces with everything they inherit), records with every
// parameter rule, and the walks that free them.
#include "catalogue/MemberCatalogue.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/reflection.h>
#include <optional>
#include <string>
#include <unordered_map>
#include "catalogue/TypeFacts.h"
#include "catalogue/ClassCatalogue.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/ObjectList.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"

namespace catalogue {

namespace reflect = clr::reflect;

namespace {

using Members = MonoArray* (*)(MonoObject*);

/// Appends base types and inherited interfaces: the base type and its own, then each interface not
/// yet collected, recursing into every interface either way.
void baseClasses(MonoObject* type, clr::ObjectList& collection) {
    if (!type)
        return;
    if (MonoObject* base = reflect::baseType(type)) {
        collection.add(base);
        baseClasses(base, collection);
    }
    MonoArray* interfaces = reflect::interfaces(type);
    for (size_t i = 0, n = clr::length(interfaces); i < n; ++i) {
        MonoObject* itf = clr::element(interfaces, i);
        if (!collection.contains(itf))
            collection.add(itf);
        baseClasses(itf, collection);
    }
}

/// A class's own public members; for an interface, its members and then those of everything it
/// inherits, each member once.
clr::ObjectList candidates(MonoObject* type, Members members) {
    if (!reflect::isInterface(type))
        return clr::ObjectList::of(members(type));
    clr::ObjectList types;
    types.add(type);
    baseClasses(type, types);
    clr::ObjectList result;
    for (size_t t = 0; t < types.size(); ++t) {
        MonoArray* own = members(types.at(t));
        for (size_t i = 0, n = clr::length(own); i < n; ++i) {
            MonoObject* member = clr::element(own, i);
            if (!result.contains(member))
                result.add(member);
        }
    }
    return result;
}

/// The candidates as candidates() gives them, without copying a class's own array into a list.
/// Stack only: the array is a local that the collector sees.
class Candidates {
public:
    Candidates(MonoObject* type, Members members) {
        if (reflect::isInterface(type))
            m_list.emplace(candidates(type, members));
        else
            m_array = members(type);
    }
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;
    static void* operator new(size_t) = delete;

    size_t size() const { return m_list ? m_list->size() : clr::length(m_array); }
    MonoObject* at(size_t i) const { return m_list ? m_list->at(i) : clr::element(m_array, i); }

private:
    MonoArray* m_array = nullptr;
    std::optional<clr::ObjectList> m_list;
};

// ParameterAttributes bits behind ParameterInfo.IsIn, IsOut, IsLcid and IsOptional.
constexpr int32_t kAttrIn = 0x1, kAttrOut = 0x2, kAttrLcid = 0x4, kAttrOptional = 0x10;

/// Frees one parameter record completely.
void freeParam(gorix::GXParamInfo* record) {
    DNObjUtils::freeAnsiString(record->name);
    record->name = nullptr;
    DNObjUtils::freeTypeInfo(&record->typeInfo);
    DNObjUtils::free(record);
}

/// A type to describe in a record: as the listing found it, and the type object when the caller
/// has one (a signature's type met before in the listing comes without: its runtime type stands in).
struct TypeToDescribe {
    TypeFacts::Entry* entry;
    MonoObject* type;        // stack only
    MonoType* runtimeType;   // when type is null
};

/// Builds GXParamInfo records; each type is read from the platform once per domain, and found once
/// per parameter.
class ParamBuilder {
public:
    TypeToDescribe found(MonoObject* type) { return TypeToDescribe{&m_facts.entry(type), type, nullptr}; }

    /// A signature's type (a method's return type) as the listing knows it: a runtime type met before
    /// needs no type object from the runtime again.
    TypeToDescribe foundInSignature(MonoType* runtimeType) {
        auto at = m_bySignature.find(runtimeType);
        if (at != m_bySignature.end())
            return TypeToDescribe{at->second, nullptr, runtimeType};
        MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), runtimeType));
        TypeToDescribe t = found(type);
        m_bySignature.emplace(runtimeType, t.entry);
        return t;
    }

    gorix::GXParamInfo* make(std::string_view name, const TypeToDescribe& type, int32_t flags) {
        Owned<gorix::GXParamInfo, freeParam> record(newRecord<gorix::GXParamInfo>());
        record->name = DNObjUtils::toAnsiString(name);
        record->flags = flags;
        DNObjUtils::fillTypeInfo(describe(type), &record->typeInfo);
        return record.release();
    }

    /// type: the parameter's type as found; declaredName: its declared name (empty when it has none)
    /// when the caller has read it, else null.
    gorix::GXParamInfo* make(MonoObject* parameter, const TypeToDescribe& type, const char* declaredName) {
        std::string name;
        if (declaredName) {
            name = *declaredName ? std::string(declaredName) : "p" + std::to_string(reflect::position(parameter));
        } else {
            MonoString* declared = reflect::parameterName(parameter);
            name = declared && mono_string_length(declared) > 0 ? clr::toUtf8(declared)
                                                                : "p" + std::to_string(reflect::position(parameter));
        }
        const TypeTraits& traits = TypeFacts::traits(*type.entry);
        // IsOut, IsIn, IsLcid and IsOptional are tests of these attribute bits: one read gives all four.
        const int32_t attributes = reflect::parameterAttributes(parameter);
        int32_t flags = gorix::kParamIn;
        if (traits.isByRef) {
            flags = (attributes & kAttrOut) ? gorix::kParamOut : 0;
            if (attributes & kAttrIn)
                flags += gorix::kParamIn;
            if (flags == 0)
                flags = gorix::kParamInOut;
        }
        if (!(flags & gorix::kParamOut) && !traits.isValueType && traits.createsCopy && !traits.isString)
            flags |= gorix::kParamCopied;
        if (attributes & kAttrLcid)
            flags |= gorix::kParamLcid;
        if (attributes & kAttrOptional)
            flags |= gorix::kParamOptional;
        return make(name, type, flags);
    }

    /// Whether the type is a generic type definition (never listed).
    static bool isGeneric(const TypeToDescribe& type) { return TypeFacts::traits(*type.entry).isGenericDefinition; }

private:
    const TypeDescription& describe(const TypeToDescribe& t) {
        if (t.type || TypeFacts::described(*t.entry))
            return m_facts.of(*t.entry, t.type);
        // Met before in the listing but not described yet (a generic definition, or a record that
        // failed): the type object again.
        MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), t.runtimeType));
        return m_facts.of(*t.entry, type);
    }

    TypeFacts m_facts;
    std::unordered_map<MonoType*, TypeFacts::Entry*> m_bySignature;
};

/// Frees one property or field record completely.
void freeProperty(gorix::GXPropInfo* record) {
    DNObjUtils::freeAnsiString(record->name);
    record->name = nullptr;
    DNObjUtils::freeTypeInfo(&record->typeInfo);
    DNObjUtils::free(record);
}

/// Frees a member list completely: each of its count records with freeRecord, the block of record
/// pointers, then the list; null is ignored.
template <typename List, typename Record>
void freeWholeList(List* list, Record*** records, int32_t count, void (*freeRecord)(Record*)) {
    if (!list)
        return;
    if (*records) {
        for (int32_t i = 0; i < count; ++i) {
            if ((*records)[i])
                freeRecord((*records)[i]);
            (*records)[i] = nullptr;
        }
        DNObjUtils::free(*records);
        *records = nullptr;
    }
    DNObjUtils::free(list);
}

/// Frees one method or event record completely.
void freeMethodRecord(gorix::GXMethodInfo* record) {
    if (record->ppParams) {
        for (int32_t i = 0; i < record->numParams; ++i) {
            if (record->ppParams[i])
                freeParam(record->ppParams[i]);
            record->ppParams[i] = nullptr;
        }
        DNObjUtils::free(record->ppParams);
        record->ppParams = nullptr;
    }
    DNObjUtils::freeAnsiString(record->reserved);
    record->reserved = nullptr;
    DNObjUtils::freeAnsiString(record->name);
    record->name = nullptr;
    DNObjUtils::free(record);
}

/// A method or event record: the return value in slot 0, then one slot per parameter. Built whole
/// or not at all, so a list only ever counts complete records. types: the parameters' types as the
/// caller found them (null: found here); names: their declared names when the caller read them.
gorix::GXMethodInfo* methodRecord(ParamBuilder& params, std::string_view name, std::string_view returnName,
                                  const TypeToDescribe& returnType, MonoArray* parameters, int32_t flags,
                                  const TypeToDescribe* types = nullptr, const char* const* names = nullptr) {
    Owned<gorix::GXMethodInfo, freeMethodRecord> record(newRecord<gorix::GXMethodInfo>());
    record->name = DNObjUtils::toAnsiString(name);
    record->flags = flags;
    const size_t n = clr::length(parameters);
    record->ppParams = newBlock<gorix::GXParamInfo*>(n + 1);
    record->ppParams[0] = params.make(returnName, returnType, gorix::kParamOut);
    record->numParams = 1;
    for (size_t i = 0; i < n; ++i) {
        MonoObject* parameter = clr::element(parameters, i);
        gorix::GXParamInfo* param = params.make(
            parameter, types ? types[i] : params.found(reflect::parameterType(parameter)), names ? names[i] : nullptr);
        record->ppParams[record->numParams++] = param;
        if (param->flags & gorix::kParamOptional)
            ++record->numOptionalParams;
    }
    return record.release();
}

/// AddMethod: appends a method record unless its return type or a parameter type is a generic definition.
/// runtime, signature: the runtime method and its signature when the parameters describe one (their
/// declared names are then read from it), else null.
void addMethod(gorix::GXMethList* list, ParamBuilder& params, std::string_view name, const TypeToDescribe& returnType,
               MonoArray* parameters, int32_t flags, MonoMethod* runtime = nullptr,
               MonoMethodSignature* signature = nullptr) {
    if (ParamBuilder::isGeneric(returnType))
        return;
    // The types found for the test are handed on, so each is found once. Their objects stay on the
    // stack, where the collector sees them.
    constexpr size_t kKept = 32;
    TypeToDescribe types[kKept];
    const char* names[kKept];
    const size_t n = clr::length(parameters);
    // A runtime method's parameter descriptions carry the names the runtime reports for it ("" for none).
    const bool named = signature && n <= kKept && mono_signature_get_param_count(signature) == n;
    if (named)
        mono_method_get_param_names(runtime, names);
    for (size_t i = 0; i < n; ++i) {
        TypeToDescribe type = params.found(reflect::parameterType(clr::element(parameters, i)));
        if (ParamBuilder::isGeneric(type))
            return;
        if (i < kKept)
            types[i] = type;
    }
    list->ppMethods[list->numMethods] = methodRecord(params, name, name, returnType, parameters, flags,
                                                     n <= kKept ? types : nullptr, named ? names : nullptr);
    ++list->numMethods;
}

int32_t staticFlag(bool isStatic) {
    return isStatic ? gorix::kMemberStatic : 0;
}

template <typename List>
List* newList(MonoObject* type, List** variable, const char* variableName) {
    if (!type)
        clr::throwArgumentNull("type");
    if (!variable)
        clr::throwArgumentNull(variableName);
    List* list = newRecord<List>();
    *variable = list;  // the caller holds a freeable list before filling starts
    return list;
}

const clr::Bound<MonoClass*> g_decimalClass{[] { return clr::corlibClass("System", "Decimal"); }};
const clr::Bound<MonoClass*> g_dateTimeClass{[] { return clr::corlibClass("System", "DateTime"); }};
}  // namespace

bool MemberCatalogue::createsCopy(MonoObject* type) {
    if (!type)
        clr::throwArgumentNull("type");
    if (reflect::isPrimitive(type))
        return true;
    MonoClass* klass = reflect::isByRef(type) ? nullptr : clr::classOfType(type);
    return klass == g_decimalClass.get() || klass == g_dateTimeClass.get() || klass == mono_get_string_class() ||
           reflect::isArray(type) || reflect::isEnum(type);
}

void MemberCatalogue::listMethods(MonoObject* type, gorix::GXMethList** list, bool methods) {
    fillMethods(type, newList(type, list, "ppMethList"), methods);
}

void MemberCatalogue::fillMethods(MonoObject* type, gorix::GXMethList* list, bool methods) {
    ParamBuilder params;
    const bool generics = ClassCatalogue::genericMethodsExist();
    auto isGenericMethod = [generics](MonoObject* method) {
        return generics && reflect::isGenericMethodDefinition(method);
    };
    if (!methods) {
        MonoArray* constructors = reflect::constructors(type);
        const size_t n = clr::length(constructors);
        const bool valueType = reflect::isValueType(type);
        list->numMethods = 0;
        list->ppMethods = newBlock<gorix::GXMethodInfo*>(valueType ? n + 1 : n);
        const std::string name = clr::toUtf8(reflect::name(type));
        if (valueType)
            addMethod(list, params, name, params.found(type), nullptr, 0);  // the implicit parameterless constructor
        for (size_t i = 0; i < n; ++i) {
            MonoObject* ctor = clr::element(constructors, i);
            if (!reflect::isPublic(ctor) || isGenericMethod(ctor))
                continue;
            addMethod(list, params, name, params.found(type), reflect::parameters(ctor),
                      staticFlag(reflect::isStatic(ctor)));
        }
        return;
    }

    const Candidates candidateMethods(type, reflect::methods);
    const Candidates candidateProperties(type, reflect::properties);
    // An indexer is listed through its public accessors, as methods.
    std::optional<clr::ObjectList> indexerAccessors;  // made at the first indexer: most classes have none
    for (size_t i = 0; i < candidateProperties.size(); ++i) {
        MonoObject* property = candidateProperties.at(i);
        if (clr::length(reflect::indexParameters(property)) == 0)
            continue;
        if (!indexerAccessors)
            indexerAccessors.emplace();
        if (MonoObject* get = reflect::getter(property))
            indexerAccessors->add(get);
        if (MonoObject* set = reflect::setter(property))
            indexerAccessors->add(set);
    }
    list->numMethods = 0;
    list->ppMethods = newBlock<gorix::GXMethodInfo*>(candidateMethods.size());
    for (size_t i = 0; i < candidateMethods.size(); ++i) {
        MonoObject* method = candidateMethods.at(i);
        // The platform's method descriptions answer IsPublic, IsSpecialName, IsStatic and Name from
        // the runtime method's attributes and name: read them there, without managed calls.
        MonoMethod* runtime = reflect::runtimeMethod(method);
        uint32_t implFlags = 0;
        const uint32_t attributes = runtime ? mono_method_get_flags(runtime, &implFlags) : 0;
        const bool isPublic = runtime ? (attributes & MONO_METHOD_ATTR_ACCESS_MASK) == MONO_METHOD_ATTR_PUBLIC
                                      : reflect::isPublic(method);
        if (!isPublic)
            continue;
        // Only a method with a runtime special name can be a constructor.
        if ((!runtime || (attributes & MONO_METHOD_ATTR_RT_SPECIAL_NAME)) && reflect::isConstructor(method))
            continue;
        const bool special = runtime ? (attributes & MONO_METHOD_ATTR_SPECIAL_NAME) != 0 : reflect::isSpecialName(method);
        if (special && !(indexerAccessors && indexerAccessors->contains(method)))
            continue;
        if (isGenericMethod(method))
            continue;
        const bool isStatic = runtime ? (attributes & MONO_METHOD_ATTR_STATIC) != 0 : reflect::isStatic(method);
        // ReturnType of a runtime method is the type object of its signature's return type: one
        // that the listing met before is found by its runtime type, without a new type object.
        MonoMethodSignature* signature = runtime ? mono_method_signature(runtime) : nullptr;
        const TypeToDescribe returnType = signature
                                              ? params.foundInSignature(mono_signature_get_return_type(signature))
                                              : params.found(reflect::returnType(method));
        const char* runtimeName = runtime ? mono_method_get_name(runtime) : nullptr;
        // GetParameters of a runtime method describes its signature's parameters: with none, the
        // (empty) descriptions need not be asked for.
        MonoArray* parameters =
            signature && mono_signature_get_param_count(signature) == 0 ? nullptr : reflect::parameters(method);
        addMethod(list, params, runtimeName ? std::string_view(runtimeName) : clr::toUtf8(reflect::name(method)),
                  returnType, parameters, staticFlag(isStatic), runtime, signature);
    }
}

void MemberCatalogue::freeMethodList(gorix::GXMethList* list) {
    freeWholeList(list, list ? &list->ppMethods : nullptr, list ? list->numMethods : 0, freeMethodRecord);
}

void MemberCatalogue::listProperties(MonoObject* type, gorix::GXPropList** list) {
    fillProperties(type, newList(type, list, "ppPropList"));
}

void MemberCatalogue::fillProperties(MonoObject* type, gorix::GXPropList* list) {
    TypeFacts facts;
    clr::ObjectList properties = candidates(type, reflect::properties);
    clr::ObjectList fields = clr::ObjectList::of(reflect::isInterface(type) ? nullptr : reflect::fields(type));
    list->numProps = 0;
    list->ppProps = newBlock<gorix::GXPropInfo*>(properties.size() + fields.size());
    auto add = [&](MonoObject* member, MonoObject* memberType, int32_t flags) {
        Owned<gorix::GXPropInfo, freeProperty> record(newRecord<gorix::GXPropInfo>());
        record->flags = flags;
        record->name = DNObjUtils::toAnsiString(reflect::name(member));
        DNObjUtils::fillTypeInfo(memberType, &record->typeInfo, &facts);
        list->ppProps[list->numProps++] = record.release();
    };
    for (size_t i = 0; i < properties.size(); ++i) {
        MonoObject* property = properties.at(i);
        MonoObject* propertyType = reflect::propertyType(property);
        if (clr::length(reflect::indexParameters(property)) > 0 || facts.traits(propertyType).isGenericDefinition)
            continue;
        int32_t flags = (reflect::canRead(property) ? gorix::kMemberReadable : 0) |
                        (reflect::canWrite(property) ? gorix::kMemberWritable : 0);
        MonoArray* accessors = reflect::accessors(property);
        for (size_t a = 0, n = clr::length(accessors); a < n; ++a)
            if (reflect::isStatic(clr::element(accessors, a)))
                flags |= gorix::kMemberStatic;
        add(property, propertyType, flags);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        MonoObject* field = fields.at(i);
        MonoObject* fieldType = reflect::fieldType(field);
        if (!reflect::fieldIsPublic(field) || facts.traits(fieldType).isGenericDefinition)
            continue;
        int32_t flags = gorix::kMemberReadable | gorix::kMemberField;
        if (!reflect::isInitOnly(field) && !reflect::isLiteral(field))
            flags |= gorix::kMemberWritable;
        if (reflect::fieldIsStatic(field))
            flags |= gorix::kMemberStatic;
        add(field, fieldType, flags);
    }
}

void MemberCatalogue::freePropertyList(gorix::GXPropList* list) {
    freeWholeList(list, list ? &list->ppProps : nullptr, list ? list->numProps : 0, freeProperty);
}

void MemberCatalogue::listEvents(MonoObject* type, gorix::GXEventList** list) {
    fillEvents(type, newList(type, list, "ppEventList"));
}

void MemberCatalogue::fillEvents(MonoObject* type, gorix::GXEventList* list) {
    ParamBuilder params;
    clr::ObjectList events = candidates(type, reflect::events);
    list->numEvents = 0;
    list->ppEvents = newBlock<gorix::GXEventInfo*>(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        MonoObject* event = events.at(i);
        MonoObject* invoke = reflect::publicMethod(reflect::eventHandlerType(event), "Invoke");
        if (!invoke || ClassCatalogue::isGenericMethod(invoke))
            continue;
        list->ppEvents[list->numEvents] =
            methodRecord(params, clr::toUtf8(reflect::name(event)), "return value",
                         params.found(reflect::returnType(invoke)), reflect::parameters(invoke), 0);
        ++list->numEvents;
    }
}

void MemberCatalogue::freeEventList(gorix::GXEventList* list) {
    freeWholeList(list, list ? &list->ppEvents : nullptr, list ? list->numEvents : 0, freeMethodRecord);
}

void memberCreatesCopy(MonoObject* type, MonoBoolean* copies) {
    *copies = MemberCatalogue::createsCopy(type);
}

}  // namespace catalogue
