// The per-domain registry of assembly paths and the domain's fall-back resolver that reads it.
using System;
using System.Collections;
using System.Reflection;

namespace Korrand.Gorix
{
    /// Paths registered by assembly name (lower-cased); consulted when a load by name fails.
    sealed class CompInfoAssemblyResolver
    {
        // Per domain; every access holds the engine's registry lock.
        private static Hashtable m_pathRegistry = new Hashtable();

        /// Stores assemblyPath under the lower-cased assemblyName; a later registration replaces it.
        internal static void RegisterAssemblyPath(string assemblyName, string assemblyPath) =>
            Engine.Check(Engine.Calls.ResolverRegister(m_pathRegistry, assemblyName, assemblyPath));

        /// The domain's AssemblyResolve handler: the running library for its own name; failing that the
        /// assembly at the path registered under exactly the requested name; null when neither.
        internal static Assembly Resolver(object sender, ResolveEventArgs args) =>
            Engine.Result(Engine.Calls.ResolverResolve(m_pathRegistry, args, out var assembly), assembly);
    }
}
