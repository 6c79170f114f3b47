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
    }
}
