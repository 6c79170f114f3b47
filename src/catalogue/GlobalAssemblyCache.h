// Native members of GlobalAssemblyCache: the runtime's assembly cache on disk and its enumerator.
#pragma once
#include <string>
#include <vector>
#include <mono/metadata/object.h>
#include "catalogue/CacheAssemblyName.h"
#include "catalogue/ComPtr.h"

namespace catalogue {

/// Mono's assembly cache: <cache>/<Name>/<version>_<culture>_<token>/<Name>.dll under the cache
/// folder of each prefix in MONO_GAC_PREFIX, then under the running runtime's own.
class GlobalAssemblyCache {
public:
    /// The cache folders in search order (prefixes first, then the runtime's).
    static std::vector<std::string> folders();
    /// Every entry under the folders, in folder order and by name within a folder.
    static std::vector<CacheIdentity> scan(const std::vector<std::string>& folders);
    /// A new enumerator over the cache as it is now; with a name, only entries of that simple name.
    static ComPtr<IAssemblyEnum> enumerator(IAssemblyName* filter, uint32_t flags);
    /// Throws the platform's exception for a failing status (Marshal.ThrowExceptionForHR).
    static void check(HResult status);

    /// Internal call: GetAssemblyEnumerator through FusionFunctions.CreateAssemblyEnum.
    static void getAssemblyEnumerator(MonoObject** assemblyEnum);
};

}  // namespace catalogue
