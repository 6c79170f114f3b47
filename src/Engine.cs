// The registration of the internal calls (listed in src/InternalCalls.def), and the check that rethrows
// their failures.
using System;
using System.Collections;
using System.ComponentModel;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;

namespace Korrand.Gorix
{
    static class Engine
    {
        /// Registered before the first call: the field initialiser runs before any member of Engine is used.
        internal static readonly IEngine Calls = Register();

        static IEngine Register()
        {
            RegisterInternalCalls();
            return new InternalCalls();
        }

        [DllImport("Korrand.Gorix")]
        static extern void RegisterInternalCalls();

        /// Rethrows a failure that came back from the engine, keeping its original stack trace.
        internal static void Check(Exception failure)
        {
            if (failure != null)
                ExceptionDispatchInfo.Capture(failure).Throw();
        }

        /// Check, then the result the call handed back.
        internal static T Result<T>(Exception failure, T result)
        {
            Check(failure);
            return result;
        }
    }
}
