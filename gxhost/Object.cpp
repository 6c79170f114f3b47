// gxhost::Object: a shared strong reference to a managed object.
#include "Bridge.h"
#include <stdexcept>
#include <string>

namespace gxhost {

using namespace detail;

// Runs once, when the last Object sharing the handle goes; until then the handle keeps the managed
// object alive.
Object::Handle::~Handle() {
    mono_gchandle_free(value);
}

Object Object::adopt(uint32_t handle) {
    Object obj;
    if (handle)
        obj.m_handle = std::shared_ptr<Handle>(new Handle{handle, nullptr});
    return obj;
}

Object Object::adoptPinned(uint32_t handle, void* target) {
    Object obj;
    if (handle)
        obj.m_handle = std::shared_ptr<Handle>(new Handle{handle, target});
    return obj;
}

// Runs the object's managed ToString, unlike typeName, which reads class metadata. A null object
// gives an empty string, the same as an object whose text is empty.
std::string Object::toString() const {
    Entered entered;
    if (isNull())
        return {};
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().objectToString, unwrap(*this))));
}

std::string Object::typeName() const {
    if (isNull())
        return {};
    Entered entered;
    MonoClass* klass = mono_object_get_class(unwrap(*this));
    std::string ns = mono_class_get_namespace(klass);
    return (ns.empty() ? "" : ns + ".") + mono_class_get_name(klass);
}

namespace {
/// The object when it is of the class, else an Error naming what it is.
MonoObject* ofClass(const Object& self, MonoClass* klass, const char* wanted) {
    // The classes are compared for identity, so a derived class does not pass. A boxed long given
    // to asInt32 fails with "the object is a System.Int64, not a boxed System.Int32". The raw
    // pointer returned is meant for use at once, inside the caller's own Entered.
    Entered::attach();
    MonoObject* obj = unwrap(self);
    if (!obj || mono_object_get_class(obj) != klass)
        fail(std::string("the object is ") + (obj ? "a " + self.typeName() : std::string("null")) + ", not " + wanted);
    return obj;
}

// Each line break or tab becomes one space and trailing spaces go, but inner runs stay: "a\r\nb\n"
// becomes "a", two spaces, "b".
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

/// The carrier's DetailedMessage: "Type: Message" of each link, a line each, inner ones tab-indented.
std::string detailOf(const std::vector<Carrier>& causes) {
    // Causes A with "x" and B with "y" give "A: x\n\tInner Exception: B: y\n"; deeper links get
    // the same single tab.
    std::string detail;
    for (size_t i = 0; i < causes.size(); ++i) {
        if (i)
            detail += "\tInner Exception: ";
        detail += causes[i].type.value_or("") + ": " + causes[i].message.value_or("<no msg>") + "\n";
    }
    return detail;
}

// With hasText set the message is kept even when empty. Otherwise the code's table text is used,
// or "Error N." when the table has none.
std::string messageFor(int32_t code, std::string message, bool hasText) {
    if (hasText)
        return message;
    const char* text = gorix::errorCodeText(code);
    return text ? text : "Error " + std::to_string(code) + ".";
}

std::string summaryOf(const std::string& message, const std::vector<Carrier>& causes) {
    std::string text = oneLine(message);
    // The full stop is dropped so that the causes can follow: "Failed." with a cause T saying
    // "bad" reads "Failed; caused by T: bad".
    if (!causes.empty() && !text.empty() && text.back() == '.')
        text.pop_back();
    // A wrapper that is the last link is still printed, since nothing after it would explain the
    // failure.
    for (size_t i = 0; i < causes.size(); ++i) {
        const Carrier& c = causes[i];
        // An invocation wrapper says only that the member threw; what it threw follows.
        if (c.type == "System.Reflection.TargetInvocationException" && i + 1 < causes.size())
            continue;
        text += "; caused by " + c.type.value_or("?") + ": " + clip(oneLine(c.message.value_or("<no msg>")));
    }
    return text;
}
}  // namespace

int32_t Object::asInt32() const {
    Entered entered;
    return *static_cast<int32_t*>(mono_object_unbox(ofClass(*this, mono_get_int32_class(), "a boxed System.Int32")));
}

bool Object::asBool() const {
    Entered entered;
    return *static_cast<MonoBoolean*>(mono_object_unbox(ofClass(*this, mono_get_boolean_class(), "a boxed System.Boolean"))) != 0;
}

// Unlike toString, a null object is an error here and not an empty string.
std::string Object::asString() const {
    Entered entered;
    return toUtf8(reinterpret_cast<MonoString*>(ofClass(*this, mono_get_string_class(), "a System.String")));
}

// The base class is initialised first and reads message and causes while they are intact; they are
// moved into the members after that.
Error::Error(int32_t code, std::string message, bool hasText, Object error, std::vector<Carrier> causes)
    : std::runtime_error("error " + std::to_string(code) + ": " +
                         summaryOf(messageFor(code, message, hasText), causes)),
      m_code(code),
      m_message(messageFor(code, std::move(message), hasText)),
      m_hasText(hasText),
      m_error(std::move(error)),
      m_causes(std::move(causes)) {
    // Reads m_causes, because the parameter has been moved from by now. "Failed." with one cause
    // gives "Failed., (T: bad\n)".
    m_text = m_causes.empty() ? m_message : m_message + ", (" + detailOf(m_causes) + ")";
}

// The same text as what(), without the leading "error N: ".
std::string Error::summary() const {
    return summaryOf(m_message, m_causes);
}

}  // namespace gxhost
