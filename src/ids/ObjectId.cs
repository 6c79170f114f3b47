// The host's name for a managed object: the value of a strong GC handle.
using System;
using System.Runtime.InteropServices;

namespace Korrand.Gorix
{
    /// A pointer-sized handle value naming one live managed object; 0 is the null identifier.
    [Serializable]
    [StructLayout(LayoutKind.Explicit)]
    public struct ObjectId : IDisposable
    {
        [FieldOffset(0)] private IntPtr m_ref;

        /// The null identifier.
        public static readonly ObjectId Zero = new ObjectId(IntPtr.Zero);

        /// A new strong handle on obj; the null identifier for null.
        public ObjectId(object obj)
        {
            Engine.Check(Engine.Calls.ObjectIdAlloc(obj, out m_ref));
        }

        /// Wraps a handle value unchanged; allocates nothing.
        public ObjectId(IntPtr reference) { m_ref = reference; }

        /// Wraps the host's 32-bit form of a handle value.
        public ObjectId(int reference) { m_ref = new IntPtr(reference); }

        /// The host's 32-bit form.
        public int ToNative() => unchecked((int)m_ref.ToInt64());

        public IntPtr ToIntPtr() => m_ref;

        public bool IsNull => m_ref == IntPtr.Zero;

        public bool IsNonNull => m_ref != IntPtr.Zero;

        /// The object the handle names; null for the null identifier. A value that names no live
        /// handle of this domain fails with "TARGET handle: ..." rather than reading stray memory.
        public object Target => Engine.Result(Engine.Calls.ObjectIdTarget(m_ref, out var target), target);

        /// Frees the handle (nothing for the null identifier); the stored value is left as it was.
        public void Dispose() => Engine.Check(Engine.Calls.ObjectIdDispose(m_ref));

        /// "ObjectId handle: 0x.. for obj 0x..[..] in domain [..] and thread ..", or "NULL ObjectId".
        public override string ToString() => Engine.Result(Engine.Calls.ObjectIdToString(m_ref, out var text), text);

        /// Equal to an identifier or IntPtr of the same value, or to whatever the target counts as equal.
        public override bool Equals(object obj) => Engine.Result(Engine.Calls.ObjectIdEquals(m_ref, obj, out var equal), equal);

        public override int GetHashCode() => m_ref.GetHashCode();

        public static bool operator ==(ObjectId a, ObjectId b) => a.m_ref == b.m_ref;

        public static bool operator !=(ObjectId a, ObjectId b) => a.m_ref != b.m_ref;

        /// The value widened to 64 bits and formatted with a numeric format string.
        public string ToString(string format) => Engine.Result(Engine.Calls.ObjectIdFormat(m_ref, format, out var text), text);
    }
}
