// The catalogue's entry points for the host.
using System;
using System.Reflection;

namespace Korrand.Gorix
{
    /// Static entry points of the reflection catalogue.
    public sealed class DNReflect
    {
        /// No state: every member is static.
        public DNReflect() { }

        /// Loads an assembly by display name, registering the path as its fall-back; null when the
        /// name is empty or the load fails.
        public static Assembly LoadAnAssembly(string assemblyName, string assemblyPath) =>
            Engine.Result(Engine.Calls.ReflectLoadAnAssembly(assemblyName, assemblyPath, out var assembly), assembly);

        /// Empties a GXTypeInfo the host was given (DNObjUtils.FreeTypeInfo).
        public static void FreeTypeInfo(IntPtr pTypeInfo) => DNObjUtils.FreeTypeInfo(pTypeInfo);

        // Reflection catalogue: assemblies

        /// A new GXAssemblyList of every distinct assembly of the global assembly cache, with the core
        /// library always present, in no defined order; freed with FreeAssemblyList.
        public static IntPtr ListGACAssemblies() => Engine.Result(Engine.Calls.ReflectListGACAssemblies(out var list), list);

        /// Frees the list held by the caller's variable at ppAssemblyList and sets the variable to null.
        public static void FreeAssemblyList(IntPtr ppAssemblyList) =>
            Engine.Check(Engine.Calls.ReflectFreeAssemblyList(ppAssemblyList));

        /// Fills the caller's GXAssembly: display name, and code base URL text unless the assembly came
        /// from the cache or is the core library; emptied again when it fails.
        public static void GetAssembly(Assembly assembly, IntPtr pAssembly) =>
            Engine.Check(Engine.Calls.ReflectGetAssembly(assembly, pAssembly));

        /// Releases the two texts of a GXAssembly and clears them; its storage stays the caller's.
        public static void FreeAssembly(IntPtr pAssembly) => Engine.Check(Engine.Calls.ReflectFreeAssembly(pAssembly));
    }
}
