// NSpaceInfo: one namespace of a listing with its classes, compared by text under the current culture.
using System;
using System.Collections;

namespace Korrand.Gorix
{
    /// A namespace text and the classes met in it.
    sealed class NSpaceInfo : IComparable
    {
        private string m_namespace;
        private ArrayList m_classInformationList;

        /// A namespace entry holding its first class.
        public NSpaceInfo(string nameSpace, MyClassInfo first)
        {
            m_namespace = nameSpace;
            m_classInformationList = new ArrayList { first };
        }

        /// The namespace text.
        public string NameSpace => m_namespace;

        /// The classes, as MyClassInfo entries.
        public ArrayList ClassInformationList => m_classInformationList;

        /// Adds a further class.
        public void Append(MyClassInfo info) => m_classInformationList.Add(info);

        /// Culture-aware, case-sensitive comparison of the texts; another kind of object is refused.
        public int CompareTo(object obj) => Engine.Result(Engine.Calls.ReflectCompareNSpaceInfo(m_namespace, obj, out var r), r);

        /// True when CompareTo gives 0; false for another kind of object.
        public override bool Equals(object obj) => Engine.Result(Engine.Calls.ReflectEqualsNSpaceInfo(m_namespace, obj, out var r), r);

        /// Equal texts under the current culture hash alike.
        public override int GetHashCode() => Engine.Result(Engine.Calls.ReflectCultureHash(m_namespace, out var h), h);
    }
}
