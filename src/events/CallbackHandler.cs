// The class every generated event sink calls: makes the sinks, and delivers each event to the host.
using System;
using System.Reflection.Emit;

namespace Korrand.Gorix
{
    /// A sink makes a new one per firing and calls CallGorix on it; it holds no state of its own.
    public sealed class CallbackHandler
    {
        private static Type m_typeVoid;

        static CallbackHandler() => m_typeVoid = typeof(void);

        public CallbackHandler() { }

        /// Generates and completes, in mBuilder, a public type named typeName with one public static
        /// method methodName of the given signature, which passes its arguments and the constants of
        /// gxCbkInfo to CallGorix and writes by-reference arguments and the result back.
        public static Type CreateCallbackHandler(ModuleBuilder mBuilder, string typeName, string methodName,
                                                 Type[] parameterTypes, Type returnType, ref CallbackInfo gxCbkInfo) =>
            Engine.Result(Engine.Calls.HandlerCreate(mBuilder, typeName, methodName, parameterTypes, returnType,
                                                     ref gxCbkInfo, out var created), created);

        /// Delivers one event to the host; the converted return value, or null. Elements of
        /// parameters may be replaced by what the host wrote back. Never fails, but for a delegate whose
        /// host answered its invocation with a failure, which is thrown.
        public object CallGorix(int[] gxCbkInfo, object[] parameters, Type returnType) =>
            Engine.Result(Engine.Calls.HandlerCallGorix(gxCbkInfo, parameters, returnType, out var result), result);

        /// Frees an event record (a GXEventCbkInfo) with everything it holds; null is ignored.
        private static void FreeCbkProcessInfo(IntPtr info) => Engine.Check(Engine.Calls.HandlerFreeCbkProcessInfo(info));

        /// Frees one parameter record (a GXEParamInfo); null is ignored.
        private static void FreeEventParameterInfo(IntPtr info) =>
            Engine.Check(Engine.Calls.HandlerFreeEventParameterInfo(info));

        /// True for null and for the void type.
        private static bool IsVoid(Type t) => Engine.Result(Engine.Calls.HandlerIsVoid(t, m_typeVoid, out var result), result);

        /// False for null and for the void type, true otherwise.
        private static bool IsNotVoid(Type t) => Engine.Result(Engine.Calls.HandlerIsNotVoid(t, m_typeVoid, out var result), result);
    }
}
