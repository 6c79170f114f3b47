// GlobalAssemblyCache: the enumerator over the global assembly cache.
namespace Korrand.Gorix
{
    /// Entry to the global assembly cache.
    public sealed class GlobalAssemblyCache
    {
        /// No state.
        public GlobalAssemblyCache() { }

        /// A new enumerator over the cache; a failing status becomes the platform's exception for it.
        public static IAssemblyEnum GetAssemblyEnumerator() =>
            Engine.Result(Engine.Calls.CacheGetAssemblyEnumerator(out var assemblyEnum), assemblyEnum);
    }
}
