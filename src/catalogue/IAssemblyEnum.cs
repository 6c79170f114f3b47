// IAssemblyEnum: the enumeration over the global assembly cache, as the cache's COM interface declares it.
using System;
using System.Runtime.InteropServices;

namespace Korrand.Gorix
{
    /// An enumerator of the cache's assembly names; every method returns its status unchanged.
    [ComImport, InterfaceType(ComInterfaceType.InterfaceIsIUnknown), Guid("21b8916c-f28e-11d2-a473-00c04f8ef448")]
    public interface IAssemblyEnum
    {
        /// The next name in ppName; 1 (and null) at the end.
        [PreserveSig] int GetNextAssembly(IntPtr pvReserved, out IAssemblyName ppName, int flags);

        /// Starts again at the first name.
        [PreserveSig] int Reset();

        /// A copy at the same position.
        [PreserveSig] int Clone(out IAssemblyEnum ppEnum);
    }
}
