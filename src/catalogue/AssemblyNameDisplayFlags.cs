// AssemblyNameDisplayFlags: the parts IAssemblyName.GetDisplayName writes.
using System;

namespace Korrand.Gorix
{
    /// Parts of a display text.
    [Flags]
    public enum AssemblyNameDisplayFlags
    {
        VERSION = 0x01,
        CULTURE = 0x02,
        PUBLIC_KEY_TOKEN = 0x04,
        PROCESSORARCHITECTURE = 0x20,
        RETARGETABLE = 0x80,
        /// Version, culture and public key token.
        DISPLAY_NAME = VERSION | CULTURE | PUBLIC_KEY_TOKEN,
        ALL = VERSION | CULTURE | PUBLIC_KEY_TOKEN | PROCESSORARCHITECTURE | RETARGETABLE,
    }
}
