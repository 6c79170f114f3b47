// IAssemblyName: one assembly name of the global assembly cache, as the cache's COM interface declares it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Korrand.Gorix
{
    /// An assembly name object of the cache; every method returns its status unchanged.
    [ComImport, InterfaceType(ComInterfaceType.InterfaceIsIUnknown), Guid("CD193BC0-B4BC-11d2-9833-00C04FC31D2E")]
    public interface IAssemblyName
    {
        /// Sets a property (AssemblyNamePropertyFlags) from cbProperty bytes.
        [PreserveSig] int SetProperty(int PropertyId, IntPtr pvProperty, int cbProperty);

        /// Reads a property into pvProperty; pcbProperty is the buffer size in, the size written out.
        [PreserveSig] int GetProperty(int PropertyId, IntPtr pvProperty, ref int pcbProperty);

        /// Freezes the name.
#pragma warning disable 465
        [PreserveSig] int Finalize();
#pragma warning restore 465

        /// The display text; pccDisplayName is the buffer size in characters in, the length written out.
        [PreserveSig]
        int GetDisplayName([Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pDisplayName, ref int pccDisplayName,
                           int displayFlags);

        /// Reserved.
        [PreserveSig]
        int Reserved(ref Guid guid, [MarshalAs(UnmanagedType.IUnknown)] object obj1,
                     [MarshalAs(UnmanagedType.IUnknown)] object obj2, [MarshalAs(UnmanagedType.LPWStr)] string string1,
                     long llFlags, IntPtr pvReserved, int cbReserved, out IntPtr ppv);

        /// The simple name; pccBuffer is the buffer size in characters in, the length written out.
        [PreserveSig] int GetName(ref int pccBuffer, [Out, MarshalAs(UnmanagedType.LPWStr)] StringBuilder pwzName);

        /// The version's high and low 32 bits.
        [PreserveSig] int GetVersion(out int versionHi, out int versionLow);

        /// 0 when pAsmName names the same assembly, 1 otherwise.
        [PreserveSig] int IsEqual(IAssemblyName pAsmName, int cmpFlags);

        /// A copy of the name.
        [PreserveSig] int Clone(out IAssemblyName ppAsmName);
    }
}
