// Cached look-up of classes and methods, and invocation that turns a managed exception into a C++ one.
#pragma once
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

namespace clr {

/// A class of the core library; throws std::logic_error when absent.
MonoClass* corlibClass(const char* nameSpace, const char* name);
/// A class of the bridge assembly (namespace Korrand.Gorix); throws when absent.
MonoClass* bridgeClass(const char* name);
/// A class of an assembly given by display name, loaded into the current domain when needed.
MonoClass* assemblyClass(const char* displayName, const char* nameSpace, const char* name);
/// The System.Type object of a class, in the current domain.
MonoObject* typeObject(MonoClass* klass);
/// The class of a System.Type object.
MonoClass* classOfType(MonoObject* type);
/// The class of an object (not null). Reads the object's vtable directly: the runtime's own call
/// also enters and leaves a GC-unsafe region, a cost that matters in the catalogue's loops.
inline MonoClass* classOf(MonoObject* obj) noexcept {
    return mono_vtable_class(obj->vtable);
}
/// The runtime type that a System.Type object stands for (type not null).
MonoType* monoTypeOf(MonoObject* type);

/// One method, found once by its signature text ("Load(string)", ".ctor(string,System.Exception)").
class Method {
public:
    /// Throws std::logic_error naming the method when the class has none of that signature.
    static Method find(MonoClass* klass, const char* signature);
    Method(MonoClass* klass, const char* signature) : Method(find(klass, signature)) {}

    /// Calls the method exactly (no virtual dispatch). self is the object, or the unboxed data of a
    /// value type, or null for a static method. A managed exception is thrown as ManagedException.
    MonoObject* invoke(void* self, void** args = nullptr) const;
    /// Calls the override that self's class provides; boxed value types are unboxed for the call.
    /// On a cross-domain proxy this is the remoting wrapper, so the call runs in the target domain.
    MonoObject* invokeVirtual(MonoObject* self, void** args = nullptr) const;
    MonoMethod* get() const noexcept { return m_method; }

private:
    explicit Method(MonoMethod* method) noexcept : m_method(method) {}
    MonoMethod* m_method;
};

/// One field, found once by name.
class Field {
public:
    Field(MonoClass* klass, const char* name);
    /// Reads a value-type field of obj into *out.
    void read(MonoObject* obj, void* out) const { mono_field_get_value(obj, m_field, out); }
    /// Reads a reference field of obj.
    MonoObject* object(MonoObject* obj) const;
    /// Writes a field of obj (value: address of the value, or of the reference); write-barriered.
    void write(MonoObject* obj, void* value) const { mono_field_set_value(obj, m_field, value); }
    /// Reads this static field in the current domain (at its address: see StaticField).
    void readStatic(void* out) const;
    /// Writes this static field in the current domain (value: the object of a reference field, else
    /// the address of the value); write-barriered.
    void writeStatic(void* value) const;

private:
    MonoClass* m_class;
    MonoClassField* m_field;
};

/// Stores a reference into a managed location (an out parameter, a field) with the GC's write barrier.
inline void store(void* slot, void* value) noexcept {
    mono_gc_wbarrier_generic_store(slot, static_cast<MonoObject*>(value));
}

}  // namespace clr
