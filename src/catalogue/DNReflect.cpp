// DNReflect: the catalogue's assembly loader and its entry points for the host.
#include "catalogue/DNReflect.h"
#include "catalogue/AssemblyCatalogue.h"
#include "catalogue/ClassCatalogue.h"
#include "catalogue/MemberCatalogue.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"
#include "clr/Method.h"

namespace catalogue {

// Reflection catalogue: assemblies

// Reflection catalogue: namespaces and classes

namespace {
// Adapts the host's static calls to ClassCatalogue and MemberCatalogue, delivering results through
// out parameters and turning integers into record pointers. staticInit supplies the two property
// descriptions whose presence ClassCatalogue takes as the sign that generic definitions exist. The
// comparison, equality and hash functions all work under the current culture, so texts that
// compare equal also hash alike.
const clr::Bound<clr::Method> g_typeGetPropertyByFlags{[] {
    return clr::Method(clr::corlibClass("System", "Type"), "GetProperty(string,System.Reflection.BindingFlags)");
}};
}  // namespace

void DNReflect::staticInit(MonoObject** typeProperty, MonoObject** methodProperty) {
    int32_t publicInstance = clr::binding::kPublic | clr::binding::kInstance;
    auto lookUp = [&](const char* ns, const char* name, const char* property) {
        // The string is passed as an object and the binding flags by address, which is how Mono's
        // invocation takes reference and value arguments.
        void* args[] = {clr::newString(property), &publicInstance};
        return g_typeGetPropertyByFlags->invokeVirtual(clr::typeObject(clr::corlibClass(ns, name)), args);
    };
    // Type.GetProperty returns null for a property it does not find. That null is stored as it is
    // and later reads as "no generic definitions".
    clr::store(typeProperty, lookUp("System", "Type", "IsGenericTypeDefinition"));
    clr::store(methodProperty, lookUp("System.Reflection", "MethodBase", "IsGenericMethodDefinition"));
}

void DNReflect::isGenericType(MonoObject* type, MonoBoolean* generic) {
    *generic = ClassCatalogue::isGenericType(type);
}

void DNReflect::isGenericMethod(MonoObject* method, MonoBoolean* generic) {
    *generic = ClassCatalogue::isGenericMethod(method);
}

// Replaces the name in place. The incoming text should be the simple name: "Inner" with declaring
// type Middle inside Outer becomes "Outer+Middle+Inner". With a null declaring type the text stays
// the same.
void DNReflect::getNestedType(MonoObject* declaringType, MonoString** nestedTypeName) {
    // The enclosing classes' names go in front, outermost first, each followed by "+".
    std::u16string name = std::u16string(clr::chars(*nestedTypeName));
    for (MonoObject* outer = declaringType; outer; outer = clr::reflect::declaringType(outer)) {
        name = std::u16string(clr::chars(clr::reflect::name(outer))) + u"+" + name;
        // 128 is MemberTypes.NestedType; an enclosing type of another kind is the outermost, so
        // the walk stops there.
        if (clr::reflect::memberType(outer) != 128)
            break;
    }
    clr::store(nestedTypeName, clr::newString(std::u16string_view(name)));
}

namespace {
/// The other object's text field when it is of the class, else null.
MonoString* textOf(MonoObject* other, const char* className, const char* field) {
    MonoClass* klass = clr::bridgeClass(className);
    // Null can mean a wrong object or an empty field. compareTexts rules out the first before
    // calling, so there a null is the field's own value.
    if (!other || !mono_object_isinst(other, klass))
        return nullptr;
    return reinterpret_cast<MonoString*>(clr::Field(klass, field).object(other));
}

int32_t compareTexts(MonoString* mine, MonoObject* other, const char* className, const char* field) {
    MonoClass* klass = clr::bridgeClass(className);
    // The class is checked before any text is looked at, so a null or foreign object throws even
    // when the own text is null.
    if (!other || !mono_object_isinst(other, klass))
        clr::throwArgument(std::string("Object is not a ") + className + ".");
    MonoString* theirs = textOf(other, className, field);
    // A null own text sorts before a non-null one and equals another null: the results are -1 and
    // 0.
    if (!mine)
        return theirs ? -1 : 0;
    return clr::reflect::compareCulture(mine, theirs);
}
}  // namespace

namespace {
struct CultureCalls {
    clr::Method currentCulture, compareInfo, sortKey, hashCode;
};
const clr::Bound<CultureCalls> g_culture{[] {
    MonoClass* culture = clr::corlibClass("System.Globalization", "CultureInfo");
    MonoClass* compare = clr::corlibClass("System.Globalization", "CompareInfo");
    // GetHashCode is bound on Object and called virtually, so the sort key's own override runs.
    return CultureCalls{clr::Method(culture, "get_CurrentCulture()"), clr::Method(culture, "get_CompareInfo()"),
                        clr::Method(compare, "GetSortKey(string)"),
                        clr::Method(mono_get_object_class(), "GetHashCode()")};
}};
}  // namespace

void DNReflect::cultureHash(MonoString* text, int32_t* hash) {
    // Texts equal under the current culture have equal sort keys, so they hash alike.
    const CultureCalls& c = g_culture;
    // The current culture is read on each call. A hash kept from before a culture change may
    // therefore differ from one computed afterwards for the same text.
    MonoObject* compare = c.compareInfo.invokeVirtual(c.currentCulture.invoke(nullptr));
    // A null text is hashed as an empty string, because GetSortKey throws on null.
    void* args[] = {text ? text : clr::newString(std::u16string_view())};
    *hash = clr::unbox<int32_t>(c.hashCode.invokeVirtual(c.sortKey.invokeVirtual(compare, args)));
}

void DNReflect::compareClassInfo(MonoString* name, MonoObject* other, int32_t* result) {
    *result = compareTexts(name, other, "MyClassInfo", "m_name");
}

// The class test comes first because compareTexts throws for a null or foreign object, where
// equality has to answer false.
void DNReflect::equalsClassInfo(MonoString* name, MonoObject* other, MonoBoolean* result) {
    *result = other && mono_object_isinst(other, clr::bridgeClass("MyClassInfo")) &&
              compareTexts(name, other, "MyClassInfo", "m_name") == 0;
}

void DNReflect::compareNSpaceInfo(MonoString* nameSpace, MonoObject* other, int32_t* result) {
    *result = compareTexts(nameSpace, other, "NSpaceInfo", "m_namespace");
}

// Follows equalsClassInfo: a null or foreign object yields false before compareTexts could throw.
void DNReflect::equalsNSpaceInfo(MonoString* nameSpace, MonoObject* other, MonoBoolean* result) {
    *result = other && mono_object_isinst(other, clr::bridgeClass("NSpaceInfo")) &&
              compareTexts(nameSpace, other, "NSpaceInfo", "m_namespace") == 0;
}

// Reflection catalogue: members

void DNReflect::listMethods(MonoObject* type, intptr_t ppMethList, MonoBoolean bLoadMeths) {
    // The integer is the address of a list pointer here, while getMethodsOrConstrs receives the
    // address of the list record itself.
    MemberCatalogue::listMethods(type, reinterpret_cast<gorix::GXMethList**>(ppMethList), bLoadMeths);
}

void DNReflect::getMethodsOrConstrs(MonoObject* type, intptr_t pMethList, MonoBoolean bLoadMeths) {
    MemberCatalogue::fillMethods(type, reinterpret_cast<gorix::GXMethList*>(pMethList), bLoadMeths);
}

}  // namespace catalogue
