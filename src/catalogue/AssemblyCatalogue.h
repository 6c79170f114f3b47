// The assembly catalogue: the list of the cache's distinct assemblies, and one assembly's record.
#pragma once
#include <mono/metadata/object.h>
#include "catalogue/FusionInterfaces.h"
#include "gorix/Records.h"

namespace catalogue {

/// Builds and frees GXAssemblyList and GXAssembly records.
class AssemblyCatalogue {
public:
    /// One entry per distinct display text of the enumeration (first met wins), plus the core library
    /// when no entry has its simple name. A failing status fails the whole listing: nothing is
    /// returned half built. Names longer than 1023 characters fail as the enumerator reports.
    static gorix::GXAssemblyList* build(IAssemblyEnum* assemblies);
    /// build over the global assembly cache.
    static gorix::GXAssemblyList* listCache();
    /// Frees the list in *list and sets *list to null; null (or a null variable) is ignored.
    static void freeList(gorix::GXAssemblyList** list);
    /// Fills the caller's record: display name, and the code base URL text unless the assembly
    /// came from the cache or is the core library. Emptied again when it fails (an assembly built
    /// in memory has no code base).
    static void fill(MonoObject* assembly, gorix::GXAssembly* record);
    /// Releases the record's texts and clears them; null is ignored.
    static void free(gorix::GXAssembly* record);
};

}  // namespace catalogue
