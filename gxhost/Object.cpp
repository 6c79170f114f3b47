// gxhost::Object: a shared strong reference to a managed object.
#include "Bridge.h"
#include <stdexcept>

namespace gxhost {

using namespace detail;

Object::Handle::~Handle() {
    mono_gchandle_free(value);
}

Object Object::adopt(uint32_t handle) {
    Object obj;
    if (handle)
        obj.m_handle = std::shared_ptr<Handle>(new Handle{handle});
    return obj;
}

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

int32_t Object::asInt32() const {
    Entered entered;
    MonoObject* obj = unwrap(*this);
    if (!obj || mono_object_get_class(obj) != mono_get_int32_class())
        throw std::logic_error("gxhost: not a boxed int32");
    return *static_cast<int32_t*>(mono_object_unbox(obj));
}

bool Object::asBool() const {
    Entered entered;
    MonoObject* obj = unwrap(*this);
    if (!obj || mono_object_get_class(obj) != mono_get_boolean_class())
        throw std::logic_error("gxhost: not a boxed bool");
    return *static_cast<MonoBoolean*>(mono_object_unbox(obj)) != 0;
}

std::string Object::asString() const {
    Entered entered;
    MonoObject* obj = unwrap(*this);
    if (!obj || mono_object_get_class(obj) != mono_get_string_class())
        throw std::logic_error("gxhost: not a string");
    return toUtf8(reinterpret_cast<MonoString*>(obj));
}

Error::Error(int32_t code, std::string text, bool hasText, Object error)
    : std::runtime_error(hasText ? "error " + std::to_string(code) + ": " + text : "error " + std::to_string(code)),
      m_code(code),
      m_text(std::move(text)),
      m_hasText(hasText),
      m_error(std::move(error)) {}

}  // namespace gxhost
