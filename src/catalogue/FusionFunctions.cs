// FusionFunctions: the assembly cache's enumerator factory, exported by the engine.
using System;
using System.Runtime.InteropServices;

namespace Korrand.Gorix
{
    /// The cache's native entry point.
    static class FusionFunctions
    {
        /// A new enumerator over the cache (flags GAC) with an optional name filter; status unchanged.
        [DllImport("Korrand.Gorix")]
        internal static extern int CreateAssemblyEnum(out IAssemblyEnum ppEnum, IntPtr pUnkReserved, IAssemblyName pName,
                                                      AssemblyCacheFlags flags, IntPtr pvReserved);
    }
}
