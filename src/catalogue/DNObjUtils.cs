// DNObjUtils: the four families of native memory the library hands out, and hexadecimal text of bytes.
using System;

namespace Korrand.Gorix
{
    /// Allocation and string helpers behind every native record of the library. Each family of
    /// blocks is released by its own free operation and by no other.
    public sealed class DNObjUtils
    {
        public DNObjUtils() { }

        /// A zero-filled C-runtime block of size bytes (valid and non-null for 0); released with Free.
        public static IntPtr Malloc(uint size) => Engine.Result(Engine.Calls.ObjUtilsMalloc(size, out var block), block);

        /// Same as Malloc.
        public static IntPtr Calloc(uint size) => Engine.Result(Engine.Calls.ObjUtilsMalloc(size, out var block), block);

        /// Releases a C-runtime block; null is ignored.
        public static void Free(IntPtr arg) => Engine.Check(Engine.Calls.ObjUtilsFree(arg));

        /// A zero-filled global-heap block of size bytes; released with HFree.
        public static IntPtr HAlloc(uint size) => Engine.Result(Engine.Calls.ObjUtilsHAlloc(size, out var block), block);

        /// Releases a global-heap block; 0 is ignored.
        public static void HFree(IntPtr arg) => Engine.Check(Engine.Calls.ObjUtilsHFree(arg));

        /// A new NUL-terminated single-byte (UTF-8) copy of arg, or null for null; released with FreeAnsiString.
        public static IntPtr ToAnsiString(string arg) => Engine.Result(Engine.Calls.ObjUtilsToAnsiString(arg, out var text), text);

        /// Releases a catalogue string; null is ignored.
        public static void FreeAnsiString(IntPtr arg) => Engine.Check(Engine.Calls.ObjUtilsFreeAnsiString(arg));

        /// A new length-prefixed UTF-16 string, or 0 for null; released with FreeBSTR.
        public static IntPtr ToBSTR(string arg) => Engine.Result(Engine.Calls.ObjUtilsToBSTR(arg, out var bstr), bstr);

        /// Releases a BSTR; 0 is ignored.
        public static void FreeBSTR(IntPtr arg) => Engine.Check(Engine.Calls.ObjUtilsFreeBSTR(arg));

        /// Two lower-case hexadecimal digits per byte, in order; "null" for a null or empty array.
        public static string BytesToHexString(byte[] bytes) =>
            Engine.Result(Engine.Calls.ObjUtilsBytesToHexString(bytes, out var text), text);

        // Reflection catalogue: type information records

        /// Fills the caller's GXTypeInfo at pTypeInfo for pType; on failure the record is emptied again.
        public static void FillTypeInfo(Type pType, IntPtr pTypeInfo) =>
            Engine.Check(Engine.Calls.ObjUtilsFillTypeInfo(pType, pTypeInfo));

        /// Releases what the GXTypeInfo at pTypeInfo points to and clears those fields; null is ignored.
        public static void FreeTypeInfo(IntPtr pTypeInfo) => Engine.Check(Engine.Calls.ObjUtilsFreeTypeInfo(pTypeInfo));

        /// A new GXEnumInfo for an enumeration type, null for any other type.
        private static IntPtr GetEnumInfo(Type type) =>
            Engine.Result(Engine.Calls.ObjUtilsGetEnumInfo(type, out var pEnumInfo), pEnumInfo);

        /// Releases a GXEnumInfo completely, the record included; null is ignored.
        private static void FreeGXEnumInfo(IntPtr pEnumInfo) => Engine.Check(Engine.Calls.ObjUtilsFreeGXEnumInfo(pEnumInfo));
    }
}
