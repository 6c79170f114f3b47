// ExceptionCarrier: snapshot of an exception chain, and its texts built chain-wise without recursion.
#include "errors/ExceptionCarrier.h"
#include <string>
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace errors {

namespace {
MonoClass* carrierClass() {
    static MonoClass* const klass = clr::bridgeClass("ExceptionCarrier");
    return klass;
}

struct CarrierFields {
    clr::Field message{carrierClass(), "m_message"};
    clr::Field stackTrace{carrierClass(), "m_stackTrace"};
    clr::Field type{carrierClass(), "m_type"};
    clr::Field inner{carrierClass(), "m_innerException"};
};

const CarrierFields& fields() {
    static const CarrierFields instance;
    return instance;
}

MonoString* text(const clr::Field& field, MonoObject* carrier) {
    return reinterpret_cast<MonoString*>(field.object(carrier));
}

/// Builds one text over the chain: each carrier's part, inner ones preceded by the tab line.
template <typename Part>
MonoString* chainText(MonoObject* carrier, Part part) {
    std::string out;
    out.reserve(1024);
    for (MonoObject* c = carrier; c; c = fields().inner.object(c)) {
        if (c != carrier)
            out += "\tInner Exception: ";
        part(out, c);
    }
    return clr::newString(out);
}

void typeAndMessage(std::string& out, MonoObject* c) {
    out += clr::toUtf8(text(fields().type, c));
    out += ": ";
    MonoString* message = text(fields().message, c);
    out += message ? clr::toUtf8(message) : "<no msg>";
    out += '\n';
}
}  // namespace

void carrierSnapshot(MonoObject* e, MonoString** message, MonoString** memberName, MonoString** source,
                     MonoString** stackTrace, MonoString** type, MonoString** helpLink, MonoObject** inner) {
    if (!e)
        clr::throwArgumentNull("innerException");
    static MonoClass* const exception = clr::corlibClass("System", "Exception");
    static const clr::Method getMessage(exception, "get_Message()");
    static const clr::Method getSource(exception, "get_Source()");
    static const clr::Method getStackTrace(exception, "get_StackTrace()");
    static const clr::Method getHelpLink(exception, "get_HelpLink()");
    static const clr::Method getTargetSite(exception, "get_TargetSite()");
    static const clr::Method getInner(exception, "get_InnerException()");
    static const clr::Method getType(mono_get_object_class(), "GetType()");
    static const clr::Method toString(mono_get_object_class(), "ToString()");
    static const clr::Method memberNameOf(clr::corlibClass("System.Reflection", "MemberInfo"), "get_Name()");
    static const clr::Method carrierCtor(carrierClass(), ".ctor(System.Exception)");

    clr::store(message, getMessage.invokeVirtual(e));
    clr::store(memberName, nullptr);
    clr::store(source, getSource.invokeVirtual(e));
    clr::store(stackTrace, getStackTrace.invokeVirtual(e));
    clr::store(type, toString.invokeVirtual(getType.invoke(e)));
    clr::store(helpLink, getHelpLink.invokeVirtual(e));
    clr::store(inner, nullptr);
    if (MonoObject* site = getTargetSite.invokeVirtual(e))
        clr::store(memberName, memberNameOf.invokeVirtual(site));
    if (MonoObject* cause = getInner.invokeVirtual(e)) {
        MonoObject* next = mono_object_new(mono_domain_get(), carrierClass());
        void* args[] = {cause};
        carrierCtor.invoke(next, args);
        clr::store(inner, next);
    }
}

void carrierDetailedMessage(MonoObject* carrier, MonoString** out) {
    clr::store(out, chainText(carrier, typeAndMessage));
}

void carrierToString(MonoObject* carrier, MonoString** out) {
    clr::store(out, chainText(carrier, [](std::string& s, MonoObject* c) {
                   typeAndMessage(s, c);
                   s += clr::toUtf8(text(fields().stackTrace, c));
                   s += '\n';
               }));
}

}  // namespace errors
