// AssemblyCatalogue: de-duplicated cache listing with the core library's spare entry, and assembly records.
#include "catalogue/AssemblyCatalogue.h"
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>
#include "catalogue/ComPtr.h"
#include "catalogue/DNObjUtils.h"
#include "catalogue/GlobalAssemblyCache.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"

namespace catalogue {

namespace reflect = clr::reflect;

namespace {
/// One text buffer of 1024 characters serves every call, as the cache interface expects.
constexpr uint32_t kBufferChars = 1024;

// The buffer must be NUL-terminated. Stopping there also ignores the tail of a longer name left by
// an earlier call.
std::u16string upToNul(const char16_t* buffer) {
    return std::u16string(buffer);
}

const clr::Bound<clr::Method> g_stringCompare{[] {
    return clr::Method(mono_get_string_class(), "Compare(string,string,bool)");
}};

/// Whether a simple name is the core library's (case-insensitive under the current culture).
bool isCoreLibrary(const std::u16string& simpleName) {
    // Value types are passed to a managed method by address, so this needs a variable of the
    // managed bool's size.
    MonoBoolean ignoreCase = true;
    void* args[] = {clr::newString(std::u16string_view(simpleName)), clr::newString("mscorlib"), &ignoreCase};
    return clr::unbox<int32_t>(g_stringCompare->invoke(nullptr, args)) == 0;
}

// Taken from the assembly that defines System.Object, so the name is that of the core library
// actually running.
MonoString* coreLibraryName() {
    return reflect::assemblyFullName(reflect::assemblyOf(clr::typeObject(mono_get_object_class())));
}
/// Frees a list being built, whole.
void freeWholeList(gorix::GXAssemblyList* list) {
    AssemblyCatalogue::freeList(&list);
}

}  // namespace

gorix::GXAssemblyList* AssemblyCatalogue::build(IAssemblyEnum* assemblies) {
    // The name objects are kept beside their texts because the second loop asks each one for its
    // simple name.
    std::vector<std::pair<std::u16string, ComPtr<IAssemblyName>>> entries;
    std::unordered_set<std::u16string> seen;
    entries.reserve(500);
    seen.reserve(500);
    char16_t buffer[kBufferChars];
    for (;;) {
        IAssemblyName* next = nullptr;
        HResult status = assemblies->GetNextAssembly(nullptr, &next, 0);
        // Adopted before the status is checked, so that a throwing check still releases whatever
        // was handed out.
        ComPtr<IAssemblyName> name = ComPtr<IAssemblyName>::adopt(next);
        GlobalAssemblyCache::check(status);
        if (status > 0 || !name)
            break;
        // Set again on each round, since GetDisplayName overwrites it with the length it needed.
        uint32_t chars = kBufferChars;
        GlobalAssemblyCache::check(name->GetDisplayName(buffer, &chars, kDisplayName));
        std::u16string display = upToNul(buffer);
        // The set takes a copy and the text is moved only afterwards. A duplicate is dropped here
        // along with its name object.
        if (seen.insert(display).second)
            entries.emplace_back(std::move(display), std::move(name));
    }

    const int32_t count = static_cast<int32_t>(entries.size());
    // The core library's entry may be written at index count, so AssemblyListSize(count) has to
    // leave room for one entry more than it is given.
    Owned<gorix::GXAssemblyList, freeWholeList> list(
        static_cast<gorix::GXAssemblyList*>(DNObjUtils::malloc(gorix::AssemblyListSize(count))));
    // Set before any text is filled in, because a failure frees the list by walking this many
    // entries. That walk reads both pointers of every entry, and codeBase is never assigned here,
    // so the block must come zeroed from DNObjUtils::malloc.
    list->numAssemblies = count;
    bool coreListed = false;
    for (int32_t i = 0; i < count; ++i) {
        list->assemblies[i].fullName = DNObjUtils::toAnsiString(clr::toUtf8(entries[i].first));
        uint32_t chars = kBufferChars;
        GlobalAssemblyCache::check(entries[i].second->GetName(&chars, buffer));
        if (!coreListed && isCoreLibrary(upToNul(buffer)))
            coreListed = true;
    }
    if (!coreListed) {
        // With three entries and no core library among them, index 3 is filled and the count
        // becomes 4. The count rises only once the text exists, so a failed conversion leaves it
        // covering the first three.
        list->assemblies[count].fullName = DNObjUtils::toAnsiString(coreLibraryName());
        ++list->numAssemblies;
    }
    return list.release();
}

gorix::GXAssemblyList* AssemblyCatalogue::listCache() {
    ComPtr<IAssemblyEnum> assemblies = GlobalAssemblyCache::enumerator(nullptr, kCacheGac);
    return build(assemblies.get());
}

void AssemblyCatalogue::freeList(gorix::GXAssemblyList** list) {
    if (!list || !*list)
        return;
    gorix::GXAssemblyList* owned = *list;
    *list = nullptr;
    // The entries lie inside the list's own block, so only their texts are freed one by one,
    // before the block itself.
    for (int32_t i = 0; i < owned->numAssemblies; ++i)
        free(&owned->assemblies[i]);
    DNObjUtils::free(owned);
}

void AssemblyCatalogue::fill(MonoObject* assembly, gorix::GXAssembly* record) {
    if (!record)
        return;
    // Both pointers are cleared before the guard is set up; otherwise a failing first conversion
    // would free whatever the caller's record happened to contain.
    record->fullName = nullptr;
    record->codeBase = nullptr;
    Owned<gorix::GXAssembly, AssemblyCatalogue::free> filling(record);  // empties, never frees, the record
    record->fullName = DNObjUtils::toAnsiString(reflect::assemblyFullName(assembly));
    if (!reflect::inGlobalAssemblyCache(assembly) &&
        !isCoreLibrary(std::u16string(clr::chars(reflect::simpleName(assembly)))))
        record->codeBase = DNObjUtils::toAnsiString(reflect::codeBase(assembly));
    filling.release();
}

void AssemblyCatalogue::free(gorix::GXAssembly* record) {
    if (!record)
        return;
    DNObjUtils::freeAnsiString(record->fullName);
    record->fullName = nullptr;
    DNObjUtils::freeAnsiString(record->codeBase);
    record->codeBase = nullptr;
}

}  // namespace catalogue
