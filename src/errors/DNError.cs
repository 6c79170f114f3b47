// The library's one exception type: an error code, an optional message and a carrier of the cause.
using System;
using System.Runtime.Serialization;
using System.Security;

namespace Korrand.Gorix
{
    /// Every failure the library detects itself; the host shows ErrorCode as one of its own codes.
    [Serializable]
    public sealed class DNError : ApplicationException
    {
        private int m_err;
        private string m_message;
        private ExceptionCarrier m_innerException;

        public DNError(int err, string errMsg, Exception inner) : base(".NET Exception")
        {
            m_err = err;
            m_message = errMsg;
            m_innerException = new ExceptionCarrier(inner);
        }

        public DNError(int err, string errMsg) : base(".NET Exception")
        {
            m_err = err;
            m_message = errMsg;
        }

        public DNError(int err, Exception inner) : base(".NET Exception")
        {
            m_err = err;
            m_innerException = new ExceptionCarrier(inner);
        }

        public DNError(int err) : base(".NET Exception") { m_err = err; }

        public DNError(string errMsg, Exception inner) : base(".NET Exception")
        {
            m_err = ErrorCodes.Wrapped;
            m_message = errMsg;
            m_innerException = new ExceptionCarrier(inner);
        }

        public DNError(Exception inner) : base(".NET Exception")
        {
            m_err = ErrorCodes.Wrapped;
            m_innerException = new ExceptionCarrier(inner);
        }

        public DNError() : base(".NET Exception") { m_err = ErrorCodes.Wrapped; }

        /// Reads back what GetObjectData wrote.
        public DNError(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Engine.Check(Engine.Calls.ErrorRead(info, out m_err, out m_message, out m_innerException));
        }

        /// The message given to the constructor, or null (never the base's ".NET Exception").
        public override string Message => m_message;

        public int ErrorCode => m_err;

        public bool HasInnerException => m_innerException != null;

        /// The snapshot of the cause (the base exception's own inner exception is always null).
        public new ExceptionCarrier InnerException => m_innerException;

        [SecurityCritical]
        public override void GetObjectData(SerializationInfo info, StreamingContext context) =>
            Engine.Check(Engine.Calls.ErrorGetObjectData(this, info, ref context, m_err, m_message, m_innerException));

        /// "DNError: message (code). " followed by the carrier's text.
        public override string ToString() =>
            Engine.Result(Engine.Calls.ErrorToString(m_err, m_message, m_innerException, out var text), text);

        /// The DNError for whatever a call into the library threw; writes one trace line; never fails.
        public static DNError DNErrorFromException(Exception exp) =>
            Engine.Result(Engine.Calls.ErrorFromException(exp, out var result), result);

        /// The code of dnErr; its message, with the detail of its causes, is written into the host string
        /// handle whose address errMsg is (may be zero). Without an error the handle there is disposed and
        /// cleared, and the result is 0.
        public static int ExtractErrorMsg(DNError dnErr, IntPtr errMsg) =>
            Engine.Result(Engine.Calls.ErrorExtractMsg(dnErr, errMsg, out var code), code);
    }
}
