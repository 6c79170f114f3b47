// The converter between host data and managed objects: its state; the conversions run in the engine.
using System;
using System.Collections.Generic;

namespace Korrand.Gorix
{
    /// Converts host data, described by the host's type descriptors, into managed objects and back.
    /// One per domain agent, one per event delivery. The engine reads and writes these fields.
    internal sealed class GXConvert
    {
        // Read by the engine only.
#pragma warning disable 414
        private ObjectId m_domId;
        private bool m_gxFreesCookies;
        private List<IntPtr> m_cookieList;
#pragma warning restore 414

        /// A converter for the domain the identifier names, with an empty cookie list; the host
        /// releases the cookies it makes.
        public GXConvert(ObjectId domId) => Engine.Check(Engine.Calls.ConvertInit(this, domId));

        /// The converter of one event delivery: for the domain the identifier names, keeping the
        /// cookies it makes (GXFreesCookies false) in an empty list with room for a few. Made here
        /// because the engine makes one per delivery, and an object made by the engine costs a
        /// runtime call per object and per reference stored in it.
        internal static GXConvert ForDelivery(IntPtr domId) => new GXConvert(new ObjectId(domId), new List<IntPtr>(4));

        private GXConvert(ObjectId domId, List<IntPtr> cookieList)
        {
            m_domId = domId;
            m_gxFreesCookies = false;
            m_cookieList = cookieList;
        }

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
