// The engine's DNError: a C++ exception with a code, an optional message and an optional cause,
// turned into the managed DNError at the internal-call boundary; and DNError's native members.
#pragma once
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <mono/metadata/object.h>
#include "clr/ManagedException.h"
#include "errors/ErrorCodes.h"

namespace errors {

/// A failure the library detects itself, raised as a DNError.
class DNError : public std::exception {
public:
    /// A code-only error: the host owns the text of the code.
    explicit DNError(int32_t code) : m_code(code) {}
    /// A code with a message of the library's own and no cause.
    DNError(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
    /// A code without a message of the library's own, with the failure that says why: the host keeps
    /// its text for the code, and the carrier explains the refusal to whoever reads it.
    DNError(int32_t code, clr::ManagedException cause) : m_code(code), m_cause(std::move(cause)) {}
    /// Code Wrapped (or another) with a message and the failure that caused it.
    DNError(int32_t code, std::string message, clr::ManagedException cause)
        : m_code(code), m_message(std::move(message)), m_cause(std::move(cause)) {}

    int32_t code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_message ? m_message->c_str() : "DNError"; }
    /// A new managed DNError with the same code, message and cause.
    MonoObject* toManaged() const;
    /// The managed DNError class.
    static MonoClass* managedClass();

private:
    int32_t m_code;
    std::optional<std::string> m_message;
    std::optional<clr::ManagedException> m_cause;
};

/// Runs body; a DNError (C++ or managed) passes unchanged, any other failure becomes code Wrapped
/// with the given message and the failure as its cause.
template <typename Body, typename Message>
void wrapFailures(Body&& body, Message&& message);

/// Turns the exception in flight (inside a catch block) into a managed exception object.
MonoObject* currentAsManaged();
/// The same at the boundary, where nothing may unwind: when making the object fails too, the
/// runtime's own "engine failure" exception.
MonoObject* currentAsManagedAtBoundary() noexcept;

// Native members of the managed DNError.
void errorToString(int32_t err, MonoString* message, MonoObject* carrier, MonoString** text);
void errorGetObjectData(MonoObject* self, MonoObject* info, void* context, int32_t err, MonoString* message,
                        MonoObject* carrier);
void errorRead(MonoObject* info, int32_t* err, MonoString** message, MonoObject** carrier);
/// Never fails: the result is null only when exp is null or no error could be made.
void errorFromException(MonoObject* exp, MonoObject** result) noexcept;
/// ExtractErrorMsg: the code, and the message with its detail written through the host into the
/// LStr handle at errMsg (an LStrHandle*); with no error, disposes and clears that handle.
void errorExtractMsg(MonoObject* dnErr, intptr_t errMsg, int32_t* code);

template <typename Body, typename Message>
void wrapFailures(Body&& body, Message&& message) {
    try {
        body();
    } catch (const DNError&) {
        throw;
    } catch (const clr::ManagedException& failure) {
        if (mono_object_isinst(failure.object(), DNError::managedClass()))
            throw;
        throw DNError(Wrapped, message(), clr::ManagedException(failure.object()));
    } catch (const std::exception&) {
        MonoObject* cause = currentAsManaged();
        throw DNError(Wrapped, message(), clr::ManagedException(cause));
    }
}

}  // namespace errors
