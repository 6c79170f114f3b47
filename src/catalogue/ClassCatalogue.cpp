// ClassCatalogue: grouping by namespace with culture-aware sorting, class flag words, and class ancestry.
#include "catalogue/ClassCatalogue.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "catalogue/AssemblyCatalogue.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Lazy.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/StaticField.h"
#include "clr/Strings.h"
#include "errors/DNError.h"

namespace catalogue {

namespace reflect = clr::reflect;

namespace {
// Turns an assembly's exported types into native namespace records, and a single type into a
// record of its ancestry. A listing computes a flag word per type, filters on it, groups the
// accepted types by namespace text, sorts the namespaces and then the classes inside each, and
// writes native text last. Display names sit in one managed array and are handed around as
// positions in it, so names, flags, groups and sort results share one index. The ancestry path
// recurses over base types and interfaces. Both record kinds have a free routine that relies on
// the counts and pointers stored in the record.
constexpr int32_t kNestedType = 128;  // MemberTypes.NestedType

// Windows Forms is loaded only for a catalogue that asks for class flags, not by every process.
const clr::Lazy<MonoClass*> g_controlClass{[] {
    return clr::assemblyClass("System.Windows.Forms, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                              "System.Windows.Forms", "Control");
}};

MonoClass* controlClass() {
    return g_controlClass;
}

/// DNReflect and its two static fields of cached property descriptions.
struct CachedProperties {
    MonoClass* reflectClass = clr::bridgeClass("DNReflect");
    clr::StaticField typeProperty{reflectClass, "m_IsGenericTypeDefinitionInfo"};
    clr::StaticField methodProperty{reflectClass, "m_IsGenericMethodDefinitionInfo"};
};
const clr::Bound<CachedProperties> g_cachedProperties{[] { return CachedProperties(); }};

/// One of DNReflect's cached property descriptions, read in the current domain (null when the
/// platform has no such property).
MonoObject* cachedProperty(bool ofMethods) {
    const CachedProperties& c = g_cachedProperties;
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), c.reflectClass);
    mono_runtime_class_init(vtable);  // the static initialisation stores them
    return (ofMethods ? c.methodProperty : c.typeProperty).object(vtable);
}

// Identical texts are settled without creating managed strings. Only differing texts go to the
// culture comparison, where 0 counts as the same.
bool sameUnderCulture(const std::u16string& a, const std::u16string& b) {
    return a == b || reflect::compareCulture(clr::newString(std::u16string_view(a)),
                                             clr::newString(std::u16string_view(b))) == 0;
}

/// Sorts positions of a managed string array by its strings under the current culture; ties keep no
/// defined order.
std::vector<int32_t> cultureOrder(MonoArray* names, const std::vector<int32_t>& positions) {
    const size_t n = positions.size();
    // Boxed positions in an object array: the platform sorts two object arrays directly, where an
    // Int32 array would be moved element by element through boxing accessors.
    MonoArray* keys = mono_array_new(mono_domain_get(), mono_get_string_class(), n);
    MonoArray* items = mono_array_new(mono_domain_get(), mono_get_object_class(), n);
    for (size_t i = 0; i < n; ++i) {
        // keys[i] and items[i] must describe the same name, because the sort moves items along
        // with keys. Names "b" and "a" at positions 4 and 7 give keys {b, a} and items {4, 7}, and
        // come back as {7, 4}.
        mono_array_setref(keys, i, mono_array_get(names, MonoString*, positions[i]));
        mono_array_setref(items, i, clr::box(positions[i]));
    }
    if (n > 1)
        reflect::sortCulture(keys, items);
    // The result holds positions in names, not ranks within the positions argument, so callers can
    // index other arrays parallel to names with it.
    std::vector<int32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = clr::unbox<int32_t>(mono_array_get(items, MonoObject*, i));
    return order;
}

/// Sorts indices of texts by the texts under the current culture; ties keep no defined order.
std::vector<int32_t> cultureOrder(const std::vector<std::u16string>& texts) {
    MonoArray* names = mono_array_new(mono_domain_get(), mono_get_string_class(), texts.size());
    std::vector<int32_t> positions(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        mono_array_setref(names, i, clr::newString(std::u16string_view(texts[i])));
        // Each position is the text's own index, so the order returned indexes texts directly.
        positions[i] = static_cast<int32_t>(i);
    }
    return cultureOrder(names, positions);
}

struct NamespaceEntry {
    std::u16string text;  // from the first type met in it
    std::vector<int32_t> classes;  // positions in the listing's managed array of display names
};
}  // namespace

bool ClassCatalogue::isGenericType(MonoObject* type) {
    // The existence test comes first, so a platform without the property is never asked about the
    // type. A listing makes that test once and then calls reflect directly.
    return genericTypesExist() && reflect::isGenericTypeDefinition(type);
}

bool ClassCatalogue::isGenericMethod(MonoObject* method) {
    return genericMethodsExist() && reflect::isGenericMethodDefinition(method);
}

bool ClassCatalogue::genericTypesExist() {
    return cachedProperty(false) != nullptr;
}

bool ClassCatalogue::genericMethodsExist() {
    return cachedProperty(true) != nullptr;
}

int32_t ClassCatalogue::classFlags(MonoObject* type) {
    return classFlags(type, clr::typeObject(controlClass()));
}

// Interfaces and value types return at once, so the control bit is considered only for other
// types. A concrete control class with a default constructor gets 1 + 8 + 4 = 13, an abstract one
// only 4.
int32_t ClassCatalogue::classFlags(MonoObject* type, MonoObject* control) {
    if (reflect::isInterface(type))
        return gorix::kClassInterface;
    if (reflect::isValueType(type))
        return gorix::kClassConstructible | gorix::kClassDefaultConstructor;
    int32_t word = 0;
    // An abstract class gets no constructible bit even when it declares constructors, since it
    // cannot be instantiated.
    if (!reflect::isAbstract(type) && clr::length(reflect::constructors(type)) > 0)
        word = reflect::defaultConstructor(type) ? gorix::kClassConstructible | gorix::kClassDefaultConstructor
                                                 : gorix::kClassConstructible;
    if (reflect::isSubclassOf(type, control))
        word |= gorix::kClassControl;
    return word;
}

MonoString* ClassCatalogue::displayName(MonoObject* type) {
    MonoString* simple = reflect::name(type);
    if (reflect::memberType(type) != kNestedType)
        return simple;  // the platform's own string: nothing to copy
    std::u16string name(clr::chars(simple));
    // Walks outwards and puts each enclosing name in front. For Inner inside Middle inside Outer
    // the text grows from "Inner" to "Middle+Inner" to "Outer+Middle+Inner".
    for (MonoObject* outer = reflect::declaringType(type); outer; outer = reflect::declaringType(outer)) {
        name = std::u16string(clr::chars(reflect::name(outer))) + u"+" + name;
        // An enclosing type that is not nested itself is the outermost one, so the walk ends
        // without another lookup.
        if (reflect::memberType(outer) != kNestedType)
            break;
    }
    return clr::newString(std::u16string_view(name));
}

void ClassCatalogue::listNameSpaces(MonoObject* assembly, int32_t flags, gorix::GXAssemblyInfo* info) {
    if (!info)
        clr::throwArgumentNull("pAsmInfo");
    MonoArray* types = reflect::exportedTypes(assembly);
    const bool generics = genericTypesExist();
    // Fetched once here and passed to classFlags for each type, which spares the lookup inside the
    // loop.
    MonoObject* const control = clr::typeObject(controlClass());
    // The display names stay managed strings, held by this array, until they are sorted and written.
    const size_t typeCount = clr::length(types);
    // Sized for every exported type. Rejected types take no slot, so only the first named entries
    // are filled and the tail is never read.
    MonoArray* names = mono_array_new(mono_domain_get(), mono_get_string_class(), typeCount);
    int32_t named = 0;
    std::vector<int32_t> flagsOf(typeCount);  // the flag word of each name
    std::vector<NamespaceEntry> spaces;
    std::unordered_map<std::u16string, size_t> byText;
    for (size_t i = 0; i < typeCount; ++i) {
        MonoObject* type = clr::element(types, i);
        const int32_t word = classFlags(type, control);
        // Every requested bit must be present. With flags 5, the words 5 and 13 pass and 4 is
        // rejected; with flags 0 no type is rejected by this test.
        if ((word & flags) != flags || (generics && reflect::isGenericTypeDefinition(type)))
            continue;
        MonoString* nameSpace = reflect::nameSpace(type);
        // Types without a namespace are grouped under the literal text NULL, so the map and the
        // sort never meet a null string.
        std::u16string text = nameSpace ? std::u16string(clr::chars(nameSpace)) : std::u16string(u"NULL");
        auto found = byText.find(text);
        if (found == byText.end()) {
            // The map stores an index into spaces rather than a pointer, because push_back may
            // move the entries.
            found = byText.emplace(text, spaces.size()).first;
            spaces.push_back(NamespaceEntry{text, {}});
        }
        mono_array_setref(names, named, displayName(type));
        flagsOf[named] = word;
        // named advances only for accepted types and after the name and flag word are stored,
        // which keeps names and flagsOf parallel.
        spaces[found->second].classes.push_back(named++);
    }

    // Sorted under the current culture; texts that differ but compare equal are one namespace.
    std::vector<std::u16string> texts;
    for (const NamespaceEntry& space : spaces)
        texts.push_back(space.text);
    std::vector<NamespaceEntry> sorted;
    for (int32_t index : cultureOrder(texts)) {
        NamespaceEntry& space = spaces[index];
        // The sort puts texts that compare equal next to each other, so comparing with the last
        // kept entry is enough. The merged namespace keeps the spelling that came first in the
        // sorted order.
        if (!sorted.empty() && sameUnderCulture(sorted.back().text, space.text)) {
            NamespaceEntry& into = sorted.back();
            into.classes.insert(into.classes.end(), space.classes.begin(), space.classes.end());
        } else {
            // Moving is possible because each index occurs once in the order, so the emptied entry
            // is not read again.
            sorted.push_back(std::move(space));
        }
    }

    info->numNamespaces = static_cast<int32_t>(sorted.size());
    info->ppNamespaces = newBlock<gorix::GXNamespaceInfo*>(sorted.size());
    for (size_t s = 0; s < sorted.size(); ++s) {
        const NamespaceEntry& space = sorted[s];
        auto* record = newRecord<gorix::GXNamespaceInfo>();
        // Linked into the block before its fields are filled, so freeNamespaceArray can reach a
        // partly filled record through the block.
        info->ppNamespaces[s] = record;
        record->name = DNObjUtils::toAnsiString(clr::toUtf8(space.text));
        record->classNames = newBlock<char*>(space.classes.size());
        record->classFlags = newBlock<int32_t>(space.classes.size());
        record->numClasses = static_cast<int32_t>(space.classes.size());
        // The order contains positions in names, so the same value selects both the display name
        // and its flag word.
        std::vector<int32_t> order = cultureOrder(names, space.classes);
        for (size_t j = 0; j < order.size(); ++j) {
            record->classNames[j] = DNObjUtils::toAnsiString(mono_array_get(names, MonoString*, order[j]));
            record->classFlags[j] = flagsOf[order[j]];
        }
    }
}

// count must be the number of slots in the block, as numNamespaces gives it. Null slots are
// skipped.
void ClassCatalogue::freeNamespaceArray(gorix::GXNamespaceInfo** block, int32_t count) {
    if (!block)
        return;
    for (int32_t i = 0; i < count; ++i) {
        gorix::GXNamespaceInfo* record = block[i];
        if (!record)
            continue;
        DNObjUtils::freeAnsiString(record->name);
        if (record->classNames) {
            // The texts go before the array that holds them, since the array is the only way to
            // find them.
            for (int32_t j = 0; j < record->numClasses; ++j)
                DNObjUtils::freeAnsiString(record->classNames[j]);
        }
        DNObjUtils::free(record->classNames);
        DNObjUtils::free(record->classFlags);
        DNObjUtils::free(record);
        block[i] = nullptr;
    }
    DNObjUtils::free(block);
}

void ClassCatalogue::getClassInfoForType(MonoObject* type, gorix::GXClassInfo* record) {
    // Checked before the record, so a null type throws even when the record is null too.
    if (!type)
        throw errors::DNError(errors::NoType);
    if (!record)
        return;
    // Clearing comes first for two reasons: a generic definition returns an all-zero record, and
    // cleanup after a failure finds null in fields not yet reached. Pointers already in the record
    // are overwritten, not freed, so a reused record must be emptied beforehand.
    std::memset(record, 0, sizeof *record);
    if (isGenericType(type))
        return;
    Owned<gorix::GXClassInfo, freeClassInfo> filling(record);  // empties, never frees, the record
    // Of the class flag bits only the interface bit is set here; the others are computed by
    // classFlags for listings.
    if (reflect::isInterface(type))
        record->flags |= gorix::kClassInterface;
    record->typeName = DNObjUtils::toAnsiString(reflect::fullName(type));
    AssemblyCatalogue::fill(reflect::assemblyOf(type), &record->assembly);
    MonoObject* base = reflect::baseType(type);
    // A generic definition as base ends the chain with a null pBaseClass, as does a type without a
    // base.
    if (base && !isGenericType(base)) {
        // Attached before the recursive call, so if that call throws, the guard on this record
        // also frees the base block.
        record->pBaseClass = newRecord<gorix::GXClassInfo>();
        getClassInfoForType(base, record->pBaseClass);
    }
    MonoArray* interfaces = reflect::interfaces(type);
    if (const size_t n = clr::length(interfaces)) {
        // The block has room for all interfaces, but numInterfaces counts only those kept. With
        // three interfaces of which the second is a generic definition, slots 0 and 1 are used and
        // the count is 2.
        record->ppInterfaces = newBlock<gorix::GXClassInfo*>(n);
        for (size_t i = 0; i < n; ++i) {
            MonoObject* itf = clr::element(interfaces, i);
            if (isGenericType(itf))
                continue;
            // Counted before it is filled, so a failure inside still frees its block.
            gorix::GXClassInfo* slot = newRecord<gorix::GXClassInfo>();
            record->ppInterfaces[record->numInterfaces++] = slot;
            getClassInfoForType(itf, slot);
        }
    }
    // Gives up the guard on success, so the contents stay with the caller's record.
    filling.release();
}

void ClassCatalogue::freeClassInfo(gorix::GXClassInfo* record) {
    if (!record)
        return;
    DNObjUtils::freeAnsiString(record->typeName);
    // Freed pointers are cleared because a nested record can be emptied twice after a failure: by
    // the guard of the recursive call, then by the guard of the enclosing record.
    record->typeName = nullptr;
    AssemblyCatalogue::free(&record->assembly);
    if (record->pBaseClass) {
        // The recursive call empties the base record but does not free it, so its block is freed
        // separately.
        freeClassInfo(record->pBaseClass);
        DNObjUtils::free(record->pBaseClass);
        record->pBaseClass = nullptr;
    }
    if (record->ppInterfaces) {
        for (int32_t i = 0; i < record->numInterfaces; ++i) {
            freeClassInfo(record->ppInterfaces[i]);
            DNObjUtils::free(record->ppInterfaces[i]);
            record->ppInterfaces[i] = nullptr;
        }
        DNObjUtils::free(record->ppInterfaces);
    }
    record->numInterfaces = 0;
    record->ppInterfaces = nullptr;
}

}  // namespace catalogue
