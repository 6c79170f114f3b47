// ExceptionCarrier: snapshot of an exception chain, and its texts built chain-wise without recursion.
#include "errors/ExceptionCarrier.h"
#include <string>
#include "clr/Bound.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace errors {

namespace {
const clr::Bound<MonoClass*> g_carrierClass{[] { return clr::bridgeClass("ExceptionCarrier"); }};
MonoClass* carrierClass() {
    return g_carrierClass;
}

// The names must match the managed class's fields; snapshot fills these fields through the
// addresses it is given, while the text builders read them back through this table.
struct CarrierFields {
    clr::Field message{carrierClass(), "m_message"};
    clr::Field stackTrace{carrierClass(), "m_stackTrace"};
    clr::Field type{carrierClass(), "m_type"};
    clr::Field inner{carrierClass(), "m_innerException"};
};

const clr::Bound<CarrierFields> g_carrierFields{[] { return CarrierFields(); }};

const CarrierFields& fields() {
    return g_carrierFields;
}

/// What a snapshot reads of an exception, and the carrier's constructor for the next link.
struct SnapshotCalls {
    // Declared first because the getters below are looked up on it during initialisation.
    MonoClass* exception = clr::corlibClass("System", "Exception");
    clr::Method getMessage{exception, "get_Message()"};
    clr::Method getSource{exception, "get_Source()"};
    clr::Method getStackTrace{exception, "get_StackTrace()"};
    clr::Method getHelpLink{exception, "get_HelpLink()"};
    clr::Method getTargetSite{exception, "get_TargetSite()"};
    clr::Method getInner{exception, "get_InnerException()"};
    clr::Method getType{mono_get_object_class(), "GetType()"};
    clr::Method toString{mono_get_object_class(), "ToString()"};
    clr::Method memberNameOf{clr::corlibClass("System.Reflection", "MemberInfo"), "get_Name()"};
    clr::Method carrierCtor{carrierClass(), ".ctor(System.Exception)"};
};
const clr::Bound<SnapshotCalls> g_snapshotCalls{[] { return SnapshotCalls(); }};

MonoString* text(const clr::Field& field, MonoObject* carrier) {
    return reinterpret_cast<MonoString*>(field.object(carrier));
}

/// Builds one text over the chain: each carrier's part, inner ones preceded by the tab line.
template <typename Part>
MonoString* chainText(MonoObject* carrier, Part part) {
    std::string out;
    out.reserve(1024);
    // Follows the inner links in a loop, so a long chain costs no stack; a null carrier gives an
    // empty text. Two links A: x and B: y give "A: x", a line break, a tab, then "Inner Exception:
    // B: y" and a line break.
    for (MonoObject* c = carrier; c; c = fields().inner.object(c)) {
        if (c != carrier)
            out += "\tInner Exception: ";
        part(out, c);
    }
    return clr::newString(out);
}

// Shared by both texts, so the host's detail and the ToString text agree on how a link begins.
void typeAndMessage(std::string& out, MonoObject* c) {
    out += clr::toUtf8(text(fields().type, c));
    out += ": ";
    MonoString* message = text(fields().message, c);
    out += message ? clr::toUtf8(message) : "<no msg>";
    out += '\n';
}
}  // namespace

void ExceptionCarrier::snapshot(MonoObject* e, MonoString** message, MonoString** memberName, MonoString** source,
                                MonoString** stackTrace, MonoString** type, MonoString** helpLink,
                                MonoObject** inner) {
    if (!e)
        clr::throwArgumentNull("innerException");
    const SnapshotCalls& m = g_snapshotCalls;

    // The getters are called virtually, so overrides in the exception's class count. Nothing here
    // catches a getter that throws: the snapshot stops with the fields stored so far.
    clr::store(message, m.getMessage.invokeVirtual(e));
    // Cleared up front, like inner below, because each is stored later only if the exception has a
    // target site or a cause.
    clr::store(memberName, nullptr);
    clr::store(source, m.getSource.invokeVirtual(e));
    clr::store(stackTrace, m.getStackTrace.invokeVirtual(e));
    // GetType is not virtual, but ToString must be dispatched on the Type object it returns to
    // give the type's full name.
    clr::store(type, m.toString.invokeVirtual(m.getType.invoke(e)));
    clr::store(helpLink, m.getHelpLink.invokeVirtual(e));
    clr::store(inner, nullptr);
    if (MonoObject* site = m.getTargetSite.invokeVirtual(e))
        clr::store(memberName, m.memberNameOf.invokeVirtual(site));
    // Each cause is handed to the constructor of a new carrier, which captures the next link in
    // turn, so building the chain nests one constructor call per link, unlike reading it. The new
    // carrier is stored only after its constructor returns; if that fails, inner stays null.
    if (MonoObject* cause = m.getInner.invokeVirtual(e)) {
        MonoObject* next = mono_object_new(mono_domain_get(), carrierClass());
        void* args[] = {cause};
        m.carrierCtor.invoke(next, args);
        clr::store(inner, next);
    }
}

// Leaves out the stack traces; errorExtractMsg appends this form to the message meant for the
// host.
MonoString* ExceptionCarrier::detailedMessage(MonoObject* carrier) {
    return chainText(carrier, typeAndMessage);
}

MonoString* ExceptionCarrier::toString(MonoObject* carrier) {
    // The stack trace follows its own link's message, before the next inner link starts.
    return chainText(carrier, [](std::string& s, MonoObject* c) {
        typeAndMessage(s, c);
        s += clr::toUtf8(text(fields().stackTrace, c));
        s += '\n';
    });
}

}  // namespace errors
