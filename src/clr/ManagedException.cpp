// Managed exceptions in C++ and the platform exceptions the engine raises.
#include "clr/ManagedException.h"
#include <string>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include "clr/Bound.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace clr {

// Carries managed exceptions through C++ code and builds those the engine raises. The throwing
// functions wrap the object in a ManagedException, whose strong handle keeps it alive while the
// stack unwinds; the others return the bare object. The makers held in Bound values work only once
// bindAll() has reached them. The exception passed in must not be null, since its class is read
// here.
ManagedException::ManagedException(MonoObject* exception)
    : m_exception(GcHandle::strong(exception)),
      m_what(std::string("managed exception ") + mono_class_get_name(mono_object_get_class(exception))) {}

namespace {
[[noreturn]] void raise(MonoException* exception) {
    throw ManagedException(reinterpret_cast<MonoObject*>(exception));
}

/// A platform exception class and the constructor the engine makes it with.
struct ExceptionMaker {
    MonoClass* klass;
    Method ctor;
    MonoObject* make(void** args) const {
        MonoObject* obj = mono_object_new(mono_domain_get(), klass);
        // mono_object_new runs no constructor, so the fields stay zeroed until this call.
        ctor.invoke(obj, args);
        return obj;
    }
};
ExceptionMaker maker(const char* name, const char* ctor) {
    MonoClass* klass = corlibClass("System", name);
    return ExceptionMaker{klass, Method(klass, ctor)};
}

const Bound<ExceptionMaker> g_argumentException{[] { return maker("ArgumentException", ".ctor(string)"); }};
const Bound<ExceptionMaker> g_exception{[] { return maker("Exception", ".ctor(string,System.Exception)"); }};
const Bound<ExceptionMaker> g_invalidOperation{[] { return maker("InvalidOperationException", ".ctor(string)"); }};
}  // namespace

void throwArgument(std::string_view message) {
    void* args[] = {newString(message)};
    throw ManagedException(g_argumentException->make(args));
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
    // Objects are passed as their own pointers, in the order of .ctor(string,System.Exception), so
    // a null inner arrives as a null reference.
    void* args[] = {newString(message), inner};
    return g_exception->make(args);
}

MonoObject* newInvalidOperation(std::string_view message) {
    void* args[] = {newString(message)};
    return g_invalidOperation->make(args);
}

MonoObject* newPlatformException(const char* nameSpace, const char* name, std::string_view message) {
    // A string_view need not end in a zero byte, so the text is copied into a std::string that
    // lives until the call returns; a zero byte inside the message would cut it short.
    return reinterpret_cast<MonoObject*>(
        mono_exception_from_name_msg(mono_get_corlib(), nameSpace, name, std::string(message).c_str()));
}

}  // namespace clr
