// AssemblyCacheFlags: which cache CreateAssemblyEnum enumerates.
using System;

namespace Korrand.Gorix
{
    /// The caches of CreateAssemblyEnum.
    [Flags]
    enum AssemblyCacheFlags
    {
        ZAP = 1,
        GAC = 2,
        DOWNLOAD = 4,
    }
}
