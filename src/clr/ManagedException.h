// A managed exception travelling through C++ code, and builders for the platform's own exceptions.
#pragma once
#include <exception>
#include <string>
#include <string_view>
#include "clr/GcHandle.h"

namespace clr {

/// A C++ exception that holds a managed exception object (strongly) until it is handled.
/// The adapter of every internal call hands the object back to managed code unchanged.
class ManagedException : public std::exception {
public:
    explicit ManagedException(MonoObject* exception);
    ManagedException(ManagedException&&) noexcept = default;
    ManagedException& operator=(ManagedException&&) noexcept = default;

    /// The managed exception object (never null).
    MonoObject* object() const noexcept { return m_exception.target(); }
    /// The exception's class name, for diagnostics only.
    const char* what() const noexcept override { return m_what.c_str(); }

    /// Throws when a runtime call reported an exception through its out-parameter.
    static void throwIfSet(MonoObject* exception) {
        if (exception)
            throw ManagedException(exception);
    }

private:
    GcHandle m_exception;
    std::string m_what;
};

/// System.ArgumentException with the given message only.
[[noreturn]] void throwArgument(std::string_view message);
/// System.ArgumentNullException naming the parameter.
[[noreturn]] void throwArgumentNull(const char* paramName);
/// System.InvalidCastException with the platform's message.
[[noreturn]] void throwInvalidCast();
/// System.NullReferenceException with the platform's message.
[[noreturn]] void throwNullReference();
/// A new System.Exception(message, inner); inner may be null.
MonoObject* newException(std::string_view message, MonoObject* inner);
/// A new System.InvalidOperationException(message).
MonoObject* newInvalidOperation(std::string_view message);
/// A new exception of the core library's class nameSpace.name carrying the message (UTF-8); the
/// failure paths' builder, so it looks the class up on each call.
MonoObject* newPlatformException(const char* nameSpace, const char* name, std::string_view message);

}  // namespace clr
