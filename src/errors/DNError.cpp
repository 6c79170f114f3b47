// DNError: the C++ error type, its managed form, text, serialisation and normalisation of failures.
#include "errors/DNError.h"
#include <mono/metadata/exception.h>
#include <new>
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "catalogue/DNObjUtils.h"
#include "gorix/Records.h"
#include "host/HostRuntime.h"

namespace errors {

MonoClass* DNError::managedClass() {
    static MonoClass* const klass = clr::bridgeClass("DNError");
    return klass;
}

MonoObject* DNError::toManaged() const {
    MonoClass* klass = managedClass();
    MonoObject* obj = mono_object_new(mono_domain_get(), klass);
    int32_t code = m_code;
    if (m_cause) {
        static const clr::Method ctor(klass, ".ctor(int,string,System.Exception)");
        void* args[] = {&code, m_message ? clr::newString(*m_message) : nullptr, m_cause->object()};
        ctor.invoke(obj, args);
    } else if (m_message) {
        static const clr::Method ctor(klass, ".ctor(int,string)");
        void* args[] = {&code, clr::newString(*m_message)};
        ctor.invoke(obj, args);
    } else {
        static const clr::Method ctor(klass, ".ctor(int)");
        void* args[] = {&code};
        ctor.invoke(obj, args);
    }
    return obj;
}

MonoObject* currentAsManaged() {
    try {
        throw;
    } catch (const clr::ManagedException& e) {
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

void errorToString(int32_t err, MonoString* message, MonoObject* carrier, MonoString** text) {
    static const clr::Method carrierText(mono_get_object_class(), "ToString()");
    std::string out;
    out.reserve(1024);
    out += "DNError: ";
    out += message ? clr::toUtf8(message) : "<no msg>";
    out += " (";
    out += std::to_string(err);
    out += "). ";
    if (carrier)
        out += clr::toUtf8(reinterpret_cast<MonoString*>(carrierText.invokeVirtual(carrier)));
    clr::store(text, clr::newString(out));
}

namespace {
MonoClass* serializationInfo() {
    static MonoClass* const klass = clr::corlibClass("System.Runtime.Serialization", "SerializationInfo");
    return klass;
}
}  // namespace

void errorGetObjectData(MonoObject* self, MonoObject* info, void* context, int32_t err, MonoString* message,
                        MonoObject* carrier) {
    static const clr::Method baseData(clr::corlibClass("System", "Exception"),
                                      "GetObjectData(System.Runtime.Serialization.SerializationInfo,"
                                      "System.Runtime.Serialization.StreamingContext)");
    static const clr::Method addInt(serializationInfo(), "AddValue(string,int)");
    static const clr::Method addObject(serializationInfo(), "AddValue(string,object)");
    static const clr::Method addTyped(serializationInfo(), "AddValue(string,object,System.Type)");
    void* baseArgs[] = {info, context};
    baseData.invoke(self, baseArgs);
    void* errArgs[] = {clr::newString("m_err"), &err};
    addInt.invoke(info, errArgs);
    void* messageArgs[] = {clr::newString("m_message"), message};
    addObject.invoke(info, messageArgs);
    static MonoClass* const carrierClass = clr::bridgeClass("ExceptionCarrier");
    void* carrierArgs[] = {clr::newString("m_innerException"), carrier, clr::typeObject(carrierClass)};
    addTyped.invoke(info, carrierArgs);
}

void errorRead(MonoObject* info, int32_t* err, MonoString** message, MonoObject** carrier) {
    static const clr::Method getInt(serializationInfo(), "GetInt32(string)");
    static const clr::Method getString(serializationInfo(), "GetString(string)");
    static const clr::Method getValue(serializationInfo(), "GetValue(string,System.Type)");
    static MonoClass* const carrierClass = clr::bridgeClass("ExceptionCarrier");
    void* errArgs[] = {clr::newString("m_err")};
    *err = clr::unbox<int32_t>(getInt.invoke(info, errArgs));
    void* messageArgs[] = {clr::newString("m_message")};
    clr::store(message, getString.invoke(info, messageArgs));
    void* carrierArgs[] = {clr::newString("m_innerException"), clr::typeObject(carrierClass)};
    clr::store(carrier, getValue.invoke(info, carrierArgs));
}

void errorFromException(MonoObject* exp, MonoObject** result) noexcept {
    MonoObject* found = nullptr;
    try {
        if (exp && mono_object_isinst(exp, DNError::managedClass()))
            found = exp;
        if (!exp)
            clr::throwNullReference();
        static const clr::Method toString(mono_get_object_class(), "ToString()");
        MonoObject* line = toString.invokeVirtual(found ? found : exp);
        static MonoClass* const trace = clr::assemblyClass(
            "System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089", "System.Diagnostics", "Trace");
        static const clr::Method writeLine(trace, "WriteLine(string)");
        static const clr::Method flush(trace, "Flush()");
        void* args[] = {line};
        writeLine.invoke(nullptr, args);
        flush.invoke(nullptr);
        if (!found) {
            static const clr::Method wrap(DNError::managedClass(), ".ctor(System.Exception)");
            MonoObject* error = mono_object_new(mono_domain_get(), DNError::managedClass());
            void* wrapArgs[] = {exp};
            wrap.invoke(error, wrapArgs);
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
    if (!dnErr) {
        if (location && *location)
            host::call<host::DSDisposeHandle>(reinterpret_cast<gorix::GXHandle>(*location));
        if (location)
            *location = nullptr;
        *code = 0;
        return;
    }
    MonoClass* klass = DNError::managedClass();
    static const clr::Method getCode(klass, "get_ErrorCode()");
    static const clr::Method getMessage(klass, "get_Message()");
    static const clr::Method getCarrier(klass, "get_InnerException()");
    int32_t err = clr::unbox<int32_t>(getCode.invokeVirtual(dnErr));
    *code = err;
    if (!location)
        return;
    auto* message = reinterpret_cast<MonoString*>(getMessage.invokeVirtual(dnErr));
    if (!message)
        return;  // a code-only error: the host owns the text of its code
    std::u16string text(clr::chars(message));
    if (MonoObject* carrier = getCarrier.invokeVirtual(dnErr)) {
        static const clr::Method detailed(clr::bridgeClass("ExceptionCarrier"), "get_DetailedMessage()");
        auto* detail = reinterpret_cast<MonoString*>(detailed.invokeVirtual(carrier));
        text += u", (";
        text += clr::chars(detail);
        text += u")";
    }
    try {
        catalogue::Bstr bstr(catalogue::DNObjUtils::toBSTR(clr::newString(std::u16string_view(text))));
        host::call<host::BSTRToGXStr>(bstr.get(), 0, static_cast<int16_t>(gorix::kString), location, 0);
    } catch (...) {
        // Writing the text is best effort: the code reaches the host whatever happens here.
    }
}

}  // namespace errors
