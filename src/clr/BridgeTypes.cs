// Type.GetType called from the bridge's own code, so the bridge is the calling assembly whoever called the engine.
using System;

namespace Korrand.Gorix
{
    /// Type look-ups whose answer depends on the calling assembly: the engine makes them here, so a call
    /// that reached the engine from the managed façade and one that reached it directly from a native
    /// host (no managed frame below) resolve a name alike.
    static class BridgeTypes
    {
        /// Type.GetType(name): a name without an assembly is searched in the bridge, then the core library.
        internal static Type ByName(string name) => Type.GetType(name);
    }
}
