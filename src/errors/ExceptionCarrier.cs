// A text snapshot of an exception and its chain of inner exceptions.
using System;

namespace Korrand.Gorix
{
    /// Immutable snapshot of an exception's texts; serialisable without the exception's own type.
    [Serializable]
    public sealed class ExceptionCarrier
    {
        private string m_message;
        private string m_memberName;
        private string m_source;
        private string m_stackTrace;
        private string m_type;
        private string m_helpLink;
        private ExceptionCarrier m_innerException;

        public ExceptionCarrier() { }

        /// Snapshot of innerException and, recursively, of its inner exceptions.
        public ExceptionCarrier(Exception innerException)
        {
            Engine.Check(Engine.Calls.CarrierSnapshot(innerException, out m_message, out m_memberName, out m_source,
                                                      out m_stackTrace, out m_type, out m_helpLink, out m_innerException));
        }

        public string Message => m_message;
        public string MemberName => m_memberName;
        public string Source => m_source;
        public string StackTrace => m_stackTrace;
        public string Type => m_type;
        public string HelpLink => m_helpLink;
        public bool HasInnerException => m_innerException != null;
        public ExceptionCarrier InnerException => m_innerException;

        /// "Type: message" of each exception of the chain, one line each.
        public string DetailedMessage => Engine.Result(Engine.Calls.CarrierDetailedMessage(this, out var text), text);

        /// Type, message and stack trace of each exception of the chain.
        public override string ToString() => Engine.Result(Engine.Calls.CarrierToString(this, out var text), text);
    }
}
