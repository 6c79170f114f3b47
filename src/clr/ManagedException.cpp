// Managed exceptions in C++ and the platform exceptions the engine raises.
#include "clr/ManagedException.h"
#include <string>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include "clr/Method.h"
#include "clr/Strings.h"

namespace clr {

ManagedException::ManagedException(MonoObject* exception)
    : m_exception(GcHandle::strong(exception)),
      m_what(std::string("managed exception ") + mono_class_get_name(mono_object_get_class(exception))) {}

namespace {
[[noreturn]] void raise(MonoException* exception) {
    throw ManagedException(reinterpret_cast<MonoObject*>(exception));
}

MonoObject* construct(MonoClass* klass, const char* ctor, void** args) {
    MonoObject* obj = mono_object_new(mono_domain_get(), klass);
    Method::find(klass, ctor).invoke(obj, args);
    return obj;
}
}  // namespace

void throwArgument(std::string_view message) {
    static MonoClass* const klass = corlibClass("System", "ArgumentException");
    void* args[] = {newString(message)};
    throw ManagedException(construct(klass, ".ctor(string)", args));
}

void throwArgumentNull(const char* paramName) {
    raise(mono_get_exception_argument_null(paramName));
}

void throwInvalidCast() {
    raise(mono_get_exception_invalid_cast());
}

void throwNullReference() {
    raise(mono_get_exception_null_reference());
}

MonoObject* newException(std::string_view message, MonoObject* inner) {
    static MonoClass* const klass = corlibClass("System", "Exception");
    void* args[] = {newString(message), inner};
    return construct(klass, ".ctor(string,System.Exception)", args);
}

MonoObject* newInvalidOperation(std::string_view message) {
    static MonoClass* const klass = corlibClass("System", "InvalidOperationException");
    void* args[] = {newString(message)};
    return construct(klass, ".ctor(string)", args);
}

MonoObject* newPlatformException(const char* nameSpace, const char* name, std::string_view message) {
    return reinterpret_cast<MonoObject*>(
        mono_exception_from_name_msg(mono_get_corlib(), nameSpace, name, std::string(message).c_str()));
}

}  // namespace clr
