// DNError: the C++ error type, its managed form, text, serialisation and normalisation of failures.
#include "errors/DNError.h"
#include "errors/ExceptionCarrier.h"
#include <mono/metadata/exception.h>
#include <new>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "native/MemoryFamilies.h"
#include "gorix/Records.h"
#include "native/HostRuntime.h"

namespace errors {

namespace {
const clr::Bound<MonoClass*> g_dnErrorClass{[] { return clr::bridgeClass("DNError"); }};
const clr::Bound<clr::Method> g_dnErrorWithCause{[] {
    return clr::Method(g_dnErrorClass, ".ctor(int,string,System.Exception)");
}};
const clr::Bound<clr::Method> g_dnErrorWithMessage{[] { return clr::Method(g_dnErrorClass, ".ctor(int,string)"); }};
const clr::Bound<clr::Method> g_dnErrorWithCode{[] { return clr::Method(g_dnErrorClass, ".ctor(int)"); }};
const clr::Bound<clr::Method> g_dnErrorWrapping{[] { return clr::Method(g_dnErrorClass, ".ctor(System.Exception)"); }};
const clr::Bound<clr::Method> g_dnErrorCode{[] { return clr::Method(g_dnErrorClass, "get_ErrorCode()"); }};
const clr::Bound<clr::Method> g_dnErrorMessage{[] { return clr::Method(g_dnErrorClass, "get_Message()"); }};
const clr::Bound<clr::Method> g_dnErrorInner{[] { return clr::Method(g_dnErrorClass, "get_InnerException()"); }};

const clr::Bound<MonoClass*> g_carrierClass{[] { return clr::bridgeClass("ExceptionCarrier"); }};
const clr::Bound<clr::Method> g_objectToString{[] { return clr::Method(mono_get_object_class(), "ToString()"); }};

/// The SerializationInfo calls of a DNError's serialisation, and its base class's own part.
struct SerializationCalls {
    // Members initialise in declaration order, so info has to stay above the methods looked up on
    // it.
    MonoClass* info = clr::corlibClass("System.Runtime.Serialization", "SerializationInfo");
    clr::Method baseData{clr::corlibClass("System", "Exception"),
                         "GetObjectData(System.Runtime.Serialization.SerializationInfo,"
                         "System.Runtime.Serialization.StreamingContext)"};
    clr::Method addInt{info, "AddValue(string,int)"};
    clr::Method addObject{info, "AddValue(string,object)"};
    clr::Method addTyped{info, "AddValue(string,object,System.Type)"};
    clr::Method getInt{info, "GetInt32(string)"};
    clr::Method getString{info, "GetString(string)"};
    clr::Method getValue{info, "GetValue(string,System.Type)"};
};
const clr::Bound<SerializationCalls> g_serialization{[] { return SerializationCalls(); }};

/// System.Diagnostics.Trace, in System.dll, which Korrand.Gorix references (so it is loaded before the
/// calls are registered).
struct TraceCalls {
    // Declared first because writeLine and flush are looked up on it while the struct is being
    // built.
    MonoClass* trace = clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                                          "System.Diagnostics", "Trace");
    clr::Method writeLine{trace, "WriteLine(string)"};
    clr::Method flush{trace, "Flush()"};
};
const clr::Bound<TraceCalls> g_trace{[] { return TraceCalls(); }};
}  // namespace

MonoClass* DNError::managedClass() {
    return g_dnErrorClass;
}

// The cause decides first, then the message, so a code with a cause but no message passes a null
// string to the three-argument constructor instead of losing either fact.
MonoObject* DNError::toManaged() const {
    MonoClass* klass = managedClass();
    // mono_object_new only allocates; the object is not a usable error until one of the
    // constructors below has run on it.
    MonoObject* obj = mono_object_new(mono_domain_get(), klass);
    // Value-type arguments are passed to the runtime by address, and this const method has no
    // mutable m_code to point at, hence the local copy.
    int32_t code = m_code;
    if (m_cause) {
        void* args[] = {&code, m_message ? clr::newString(*m_message) : nullptr, m_cause->object()};
        g_dnErrorWithCause->invoke(obj, args);
    } else if (m_message) {
        void* args[] = {&code, clr::newString(*m_message)};
        g_dnErrorWithMessage->invoke(obj, args);
    } else {
        void* args[] = {&code};
        g_dnErrorWithCode->invoke(obj, args);
    }
    return obj;
}

MonoObject* currentAsManaged() {
    try {
        // Rethrows the exception in flight to sort it by type; with none in flight this would end
        // the process through std::terminate. DNError and std::bad_alloc derive from
        // std::exception, so their handlers must stay ahead of the general one.
        throw;
    } catch (const clr::ManagedException& e) {
        // The original managed object is handed back, so its identity and stack trace survive the
        // trip through C++.
        return e.object();
    } catch (const DNError& e) {
        return e.toManaged();
    } catch (const std::bad_alloc&) {
        return reinterpret_cast<MonoObject*>(mono_get_exception_out_of_memory());
    } catch (const std::exception& e) {
        return reinterpret_cast<MonoObject*>(mono_get_exception_execution_engine(e.what()));
    } catch (...) {
        return reinterpret_cast<MonoObject*>(mono_get_exception_execution_engine("unknown engine failure"));
    }
}

MonoObject* currentAsManagedAtBoundary() noexcept {
    try {
        return currentAsManaged();
    } catch (...) {
        return reinterpret_cast<MonoObject*>(mono_get_exception_execution_engine("engine failure"));
    }
}

// Code 5 with message "bad" and no carrier gives "DNError: bad (5). "; a carrier's own ToString
// text follows directly after that last space.
void errorToString(int32_t err, MonoString* message, MonoObject* carrier, MonoString** text) {
    std::string out;
    out.reserve(1024);
    out += "DNError: ";
    out += message ? clr::toUtf8(message) : "<no msg>";
    out += " (";
    out += std::to_string(err);
    out += "). ";
    if (carrier)
        out += clr::toUtf8(reinterpret_cast<MonoString*>(g_objectToString->invokeVirtual(carrier)));
    clr::store(text, clr::newString(out));
}

void errorGetObjectData(MonoObject* self, MonoObject* info, void* context, int32_t err, MonoString* message,
                        MonoObject* carrier) {
    const SerializationCalls& s = g_serialization;
    void* baseArgs[] = {info, context};
    // Called with invoke, not invokeVirtual: the base class's own part is wanted, and virtual
    // dispatch would pick an override in self's class instead.
    s.baseData.invoke(self, baseArgs);
    // The three names written here are the ones errorRead asks for, so both functions must change
    // together. They must also differ from the names the base part adds, since SerializationInfo
    // refuses a duplicate.
    void* errArgs[] = {clr::newString("m_err"), &err};
    s.addInt.invoke(info, errArgs);
    void* messageArgs[] = {clr::newString("m_message"), message};
    s.addObject.invoke(info, messageArgs);
    // The type is given explicitly so that a null carrier is still recorded as an
    // ExceptionCarrier; the untyped AddValue would record it as System.Object.
    void* carrierArgs[] = {clr::newString("m_innerException"), carrier, clr::typeObject(g_carrierClass)};
    s.addTyped.invoke(info, carrierArgs);
}

// Reads in the order errorGetObjectData wrote, though lookup is by name. GetInt32 and its siblings
// throw when a name is absent, and that failure passes to the caller with the earlier outputs
// already set.
void errorRead(MonoObject* info, int32_t* err, MonoString** message, MonoObject** carrier) {
    const SerializationCalls& s = g_serialization;
    void* errArgs[] = {clr::newString("m_err")};
    *err = clr::unbox<int32_t>(s.getInt.invoke(info, errArgs));
    void* messageArgs[] = {clr::newString("m_message")};
    clr::store(message, s.getString.invoke(info, messageArgs));
    void* carrierArgs[] = {clr::newString("m_innerException"), clr::typeObject(g_carrierClass)};
    clr::store(carrier, s.getValue.invoke(info, carrierArgs));
}

void errorFromException(MonoObject* exp, MonoObject** result) noexcept {
    MonoObject* found = nullptr;
    try {
        // An existing DNError, or an instance of a subclass, is noted before the tracing, so a
        // failing trace listener cannot lose it. A null exp leaves found null and goes through the
        // handler below to a null result.
        if (exp && mono_object_isinst(exp, DNError::managedClass()))
            found = exp;
        if (!exp)
            clr::throwNullReference();
        MonoObject* line = g_objectToString->invokeVirtual(found ? found : exp);
        void* args[] = {line};
        g_trace->writeLine.invoke(nullptr, args);
        g_trace->flush.invoke(nullptr);
        if (!found) {
            MonoObject* error = mono_object_new(mono_domain_get(), DNError::managedClass());
            void* wrapArgs[] = {exp};
            g_dnErrorWrapping->invoke(error, wrapArgs);
            // Assigned only once the constructor has returned, so a half-built error is never
            // handed out.
            found = error;
        }
    } catch (...) {
        // Normalising a failure must never fail itself; whatever was found so far is the answer.
    }
    clr::store(result, found);
}

}  // namespace errors

namespace errors {

void errorExtractMsg(MonoObject* dnErr, intptr_t errMsg, int32_t* code) {
    auto* location = reinterpret_cast<gorix::LStrHandle*>(errMsg);
    // No error: the host's old text is disposed through the host, then the handle is cleared so
    // that nobody uses or disposes it a second time.
    if (!dnErr) {
        if (location && *location)
            native::call<native::DSDisposeHandle>(reinterpret_cast<gorix::GXHandle>(*location));
        if (location)
            *location = nullptr;
        *code = 0;
        return;
    }
    // The code is stored before any text work, so a failure further down cannot withhold it.
    int32_t err = clr::unbox<int32_t>(g_dnErrorCode->invokeVirtual(dnErr));
    *code = err;
    if (!location)
        return;
    // Without a message the handle keeps whatever it held; only the no-error path above clears it.
    auto* message = reinterpret_cast<MonoString*>(g_dnErrorMessage->invokeVirtual(dnErr));
    if (!message)
        return;  // a code-only error: the host owns the text of its code
    std::u16string text(clr::chars(message));
    // The detail covers the whole carrier chain and ends in a line break, so message "bad" with a
    // carrier of type Foo and message "x" gives "bad, (Foo: x", a line break, then ")".
    if (MonoObject* carrier = g_dnErrorInner->invokeVirtual(dnErr)) {
        MonoString* detail = ExceptionCarrier::detailedMessage(carrier);
        text += u", (";
        text += clr::chars(detail);
        text += u")";
    }
    try {
        native::Bstr bstr(native::MemoryFamilies::toBSTR(clr::newString(std::u16string_view(text))));
        native::call<native::BSTRToGXStr>(bstr.get(), 0, static_cast<int16_t>(gorix::kString), location, 0);
    } catch (...) {
        // Writing the text is best effort: the code reaches the host whatever happens here.
    }
}

}  // namespace errors
