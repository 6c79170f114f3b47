// DNError: the C++ error type, its managed form, text, serialisation and normalisation of failures.
#include "errors/DNError.h"
#include <mono/metadata/exception.h>
#include <new>
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Strings.h"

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
