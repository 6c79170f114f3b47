// The converter between host data and managed objects: its state; the conversions run in the engine.
using System;
using System.Collections.Generic;

namespace Korrand.Gorix
{
    /// Converts host data, described by the host's type descriptors, into managed objects and back.
    /// One per domain agent, one per event delivery. The engine reads and writes these fields.
    internal sealed class GXConvert
    {
        private ObjectId m_domId;
        private bool m_gxFreesCookies;
        private List<IntPtr> m_cookieList;

        /// A converter for the domain the identifier names, with an empty cookie list; the host
        /// releases the cookies it makes.
        public GXConvert(ObjectId domId) => Engine.Check(Engine.Calls.ConvertInit(this, domId));

        /// Whether the host (true) or the converter itself releases the cookies the converter makes.
        public bool GXFreesCookies
        {
            get => m_gxFreesCookies;
            set => m_gxFreesCookies = value;
        }

        // References and variants
        /// Releases the cookies this converter kept (GXFreesCookies false), first made first, and
        /// empties its list.
        public void ReleaseCookies() => Engine.Check(Engine.Calls.ConvertReleaseCookies(this));

        /// Whether the conversion copies a value of this type (primitives, Decimal, DateTime, String,
        /// arrays, enumerations); the member catalogue marks parameters by it.
        public static bool CreatesCopy(Type type) => Engine.Result(Engine.Calls.ConvertCreatesCopy(type, out var copies), copies);
    }
}
