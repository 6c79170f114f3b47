// GlobalAssemblyCache: reads the cache folders, and reaches the enumerator as the managed side does.
#include "catalogue/GlobalAssemblyCache.h"
#include <mono/metadata/assembly.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include "catalogue/CacheAssemblyEnum.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "gorix/Utf.h"

namespace catalogue {

namespace fs = std::filesystem;

// Finds the assemblies in Mono's on-disk cache and serves them through an enumerator. The cache
// directories come from the environment and the runtime root, scanning turns their folder tree
// into CacheIdentity entries, and enumerator() narrows those by simple name before moving them
// into a CacheAssemblyEnum. getAssemblyEnumerator() takes the managed route instead, calling the
// FusionFunctions declaration and handing its status to check(), which throws for failures.
// Entries are not kept between calls, so a new enumeration reads the disk again.
std::vector<std::string> GlobalAssemblyCache::folders() {
    std::vector<std::string> result;
    if (const char* prefixes = std::getenv("MONO_GAC_PREFIX")) {
        std::string list = prefixes;
        size_t start = 0;
        // With "/a:/b" the passes take [0,2) and [3,5), then start becomes 6 and ends the loop. A
        // trailing colon costs one more pass with start equal to the size, which finds an empty
        // part.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            // Empty parts are dropped; otherwise "::" would add "/lib/mono/gac" at the file system
            // root.
            if (end > start)
                result.push_back(list.substr(start, end - start) + "/lib/mono/gac");
            start = end + 1;
        }
    }
    if (const char* root = mono_assembly_getrootdir())
        result.push_back(std::string(root) + "/mono/gac");
    return result;
}

namespace {
/// The entries of one cache folder: a folder per simple name holding a folder per identity.
void scanFolder(const fs::path& cache, std::vector<CacheIdentity>& out) {
    // With an error code the iterator constructor yields an empty range for a folder it cannot
    // open, so a prefix without a cache adds nothing instead of throwing.
    std::error_code error;
    std::vector<fs::path> names;
    for (const fs::directory_entry& e : fs::directory_iterator(cache, error))
        if (e.is_directory(error))
            names.push_back(e.path());
    // Directory iteration has no defined order; sorting here and again per name makes the result
    // repeatable.
    std::sort(names.begin(), names.end());
    for (const fs::path& nameFolder : names) {
        const std::string name = nameFolder.filename().string();
        std::vector<fs::path> identities;
        for (const fs::directory_entry& e : fs::directory_iterator(nameFolder, error))
            if (e.is_directory(error))
                identities.push_back(e.path());
        std::sort(identities.begin(), identities.end());
        for (const fs::path& folder : identities) {
            // A folder without the assembly file is not an entry (left over from an uninstall).
            if (!fs::exists(folder / (name + ".dll"), error) && !fs::exists(folder / (name + ".exe"), error))
                continue;
            const std::string id = folder.filename().string();
            size_t first = id.find('_');
            size_t second = first == std::string::npos ? std::string::npos : id.find('_', first + 1);
            if (second == std::string::npos)
                continue;
            out.push_back(CacheIdentity{gorix::utf8ToUtf16(name), gorix::utf8ToUtf16(id.substr(0, first)),
                                        gorix::utf8ToUtf16(id.substr(first + 1, second - first - 1)),
                                        gorix::utf8ToUtf16(id.substr(second + 1))});
        }
    }
}

// Only ASCII letters are folded, so other characters must match exactly. The size test comes first
// because std::equal takes no end for b.
bool sameSimpleName(const std::u16string& a, const std::u16string& b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

const clr::Bound<clr::Method> g_throwExceptionForHR{[] {
    return clr::Method(clr::corlibClass("System.Runtime.InteropServices", "Marshal"), "ThrowExceptionForHR(int)");
}};
// Through the managed declaration of the export, so the caller gets the runtime-callable wrapper.
const clr::Bound<clr::Method> g_createAssemblyEnum{[] {
    return clr::Method(clr::bridgeClass("FusionFunctions"),
                       "CreateAssemblyEnum(Korrand.Gorix.IAssemblyEnum&,intptr,Korrand.Gorix.IAssemblyName,"
                       "Korrand.Gorix.AssemblyCacheFlags,intptr)");
}};
}  // namespace

// An assembly present in two cache folders appears twice; nothing is merged, and the earlier
// folder's entry comes first.
std::vector<CacheIdentity> GlobalAssemblyCache::scan(const std::vector<std::string>& folders) {
    std::vector<CacheIdentity> entries;
    for (const std::string& folder : folders)
        scanFolder(folder, entries);
    return entries;
}

ComPtr<IAssemblyEnum> GlobalAssemblyCache::enumerator(IAssemblyName* filter, uint32_t flags) {
    std::vector<CacheIdentity> entries;
    // The runtime keeps only the global cache; asking for the others gives an empty enumeration.
    if (flags & kCacheGac)
        entries = scan(folders());
    if (filter) {
        char16_t buffer[1024];
        // Passed in as the buffer's capacity and read back as the count with the terminator, hence
        // the minus one below; the test for zero keeps that subtraction from wrapping.
        uint32_t chars = 1024;
        check(filter->GetName(&chars, buffer));
        std::u16string wanted(buffer, chars ? chars - 1 : 0);
        // remove_if keeps the order of the remaining entries, so a filtered enumeration still
        // follows the search order.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const CacheIdentity& e) { return !sameSimpleName(e.name, wanted); }),
                      entries.end());
    }
    return ComPtr<IAssemblyEnum>::adopt(CacheAssemblyEnum::create(std::move(entries)));
}

void GlobalAssemblyCache::check(HResult status) {
    // Any status that is not negative counts as success, not just zero.
    if (status >= 0)
        return;
    void* args[] = {&status};
    g_throwExceptionForHR->invoke(nullptr, args);
}

void GlobalAssemblyCache::getAssemblyEnumerator(MonoObject** assemblyEnum) {
    MonoObject* result = nullptr;
    intptr_t none = 0;
    int32_t flags = kCacheGac;
    // Follows the parameter order of the bound signature: the by-reference result and the value
    // types go in as addresses, and the null third argument means no name filter.
    void* args[] = {&result, &none, nullptr, &flags, &none};
    // A failing status throws here, so the caller's variable is written only on success.
    check(clr::unbox<int32_t>(g_createAssemblyEnum->invoke(nullptr, args)));
    clr::store(assemblyEnum, result);
}

}  // namespace catalogue
