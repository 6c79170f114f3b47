// MyClassInfo: one class of a namespace listing, compared by display name under the current culture.
using System;

namespace Korrand.Gorix
{
    /// A class's display name and flag word.
    sealed class MyClassInfo : IComparable
    {
        private string m_name;
        private int m_flags;

        /// A class entry.
        public MyClassInfo(string name, int flags)
        {
            m_name = name;
            m_flags = flags;
        }

        /// The display name.
        public string Name => m_name;

        /// The class flag word.
        public int Flags => m_flags;

        /// Culture-aware, case-sensitive comparison of the names; another kind of object is refused.
        public int CompareTo(object obj) => Engine.Result(Engine.Calls.ReflectCompareClassInfo(m_name, obj, out var r), r);

        /// True when CompareTo gives 0; false for another kind of object.
        public override bool Equals(object obj) => Engine.Result(Engine.Calls.ReflectEqualsClassInfo(m_name, obj, out var r), r);

        /// Equal names under the current culture hash alike.
        public override int GetHashCode() => Engine.Result(Engine.Calls.ReflectCultureHash(m_name, out var h), h);
    }
}
