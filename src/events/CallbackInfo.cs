// The five host values of one event registration, built into its sink as constants.
using System;
using System.Runtime.InteropServices;

namespace Korrand.Gorix
{
    /// What the host registered an event with. Fields in this order; the engine reads the same layout.
    [StructLayout(LayoutKind.Sequential)]
    public struct CallbackInfo
    {
        /// The host's callback reference.
        public IntPtr ViReference;
        /// The host's user parameter.
        public IntPtr UserParameter;
        /// The host's event type code.
        public int Type;
        /// The host's cookie for the registration.
        public IntPtr Cookie;
        /// The host's flags; bit 31 asks for write-back of results.
        public int Flags;

        /// The callback array a sink passes to every delivery: ViReference, Type, Cookie,
        /// UserParameter, Flags, the pointer-sized values cut to 32 bits.
        public int[] AsArray() =>
            Engine.Result(Engine.Calls.CallbackInfoAsArray(ViReference, UserParameter, Type, Cookie, Flags, out var array),
                          array);
    }
}
