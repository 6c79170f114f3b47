// Class, method and field look-ups over the Mono embedding API.
#include "clr/Method.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/reflection.h>
#include <stdexcept>
#include <string>
#include "clr/AssemblyName.h"
#include "clr/Bound.h"
#include "clr/ManagedException.h"
#include "clr/StaticField.h"

namespace clr {

namespace {
// Turns names into Mono runtime handles, throwing std::logic_error for a name that is not found,
// so that a caller gets a usable handle or an exception. Class look-ups pass through checked,
// while Method and Field resolve once and keep the handle for later calls. Type objects convert
// both ways: typeObject goes from a class, and classOfType goes back through monoTypeOf. An
// invocation catches the managed exception in a local and hands it to ManagedException::throwIfSet
// before the result is returned.
MonoClass* checked(MonoClass* klass, const char* nameSpace, const char* name) {
    if (!klass)
        throw std::logic_error(std::string("class not found: ") + nameSpace + "." + name);
    return klass;
}
}  // namespace

MonoClass* corlibClass(const char* nameSpace, const char* name) {
    return checked(mono_class_from_name(mono_get_corlib(), nameSpace, name), nameSpace, name);
}

namespace {
const Bound<MonoImage*> g_bridgeImage{[] {
    MonoImage* img = mono_image_loaded("Korrand.Gorix");
    if (!img)
        throw std::logic_error("the Korrand.Gorix assembly is not loaded");
    return img;
}};

/// Where a RuntimeType keeps its runtime type (Type._impl): the class, and the field's offset (null
/// field when this runtime has none).
struct TypeHandleSlot {
    MonoClass* runtimeType;
    MonoClassField* field;
    uint32_t offset;
};
const Bound<TypeHandleSlot> g_typeHandleSlot{[] {
    MonoClassField* field = mono_class_get_field_from_name(corlibClass("System", "Type"), "_impl");
    // The offset counts from the start of the object, header included, so monoTypeOf can add it to
    // the object's address as it stands. Without the field it is 0, and the null field keeps it
    // from being used.
    return TypeHandleSlot{corlibClass("System", "RuntimeType"), field, field ? mono_field_get_offset(field) : 0};
}};
}  // namespace

MonoClass* bridgeClass(const char* name) {
    return checked(mono_class_from_name(g_bridgeImage, "Korrand.Gorix", name), "Korrand.Gorix", name);
}

MonoClass* assemblyClass(const char* displayName, const char* nameSpace, const char* name) {
    const AssemblyName aname = AssemblyName::parse(displayName);
    if (!aname)
        throw std::logic_error(std::string("bad assembly name: ") + displayName);
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoAssembly* assembly = mono_assembly_load(aname.get(), nullptr, &status);
    if (!assembly)
        throw std::logic_error(std::string("assembly not found: ") + displayName);
    return checked(mono_class_from_name(mono_assembly_get_image(assembly), nameSpace, name), nameSpace, name);
}

MonoObject* typeObject(MonoClass* klass) {
    return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
}

MonoClass* classOfType(MonoObject* type) {
    return mono_class_from_mono_type(monoTypeOf(type));
}

MonoType* monoTypeOf(MonoObject* type) {
    // A RuntimeType holds its runtime type in Type._impl, which is what the general call returns for
    // it; that call costs far more (handles, checks for user-defined types), so it serves the rest.
    const TypeHandleSlot& slot = g_typeHandleSlot;
    // The class must match exactly: other subclasses of Type inherit the field too, but need not
    // have it filled in.
    if (slot.field && classOf(type) == slot.runtimeType) {
        MonoType* result = *reinterpret_cast<MonoType* const*>(reinterpret_cast<const char*>(type) + slot.offset);
        // A null here is not an answer; such an object goes on to the general call.
        if (result)
            return result;
    }
    return mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type));
}

Method Method::find(MonoClass* klass, const char* signature) {
    // A method description reads "Class:method(args)". The leading colon leaves the class part
    // empty, so "Load(string)" becomes ":Load(string)" and matches by name and parameters among
    // the methods that klass itself declares.
    std::string text = std::string(":") + signature;
    MonoMethodDesc* desc = mono_method_desc_new(text.c_str(), true);
    MonoMethod* method = desc ? mono_method_desc_search_in_class(desc, klass) : nullptr;
    // Freed before the throw below, so a failed look-up leaks nothing.
    if (desc)
        mono_method_desc_free(desc);
    if (!method)
        throw std::logic_error(std::string("method not found: ") + mono_class_get_namespace(klass) + "." +
                               mono_class_get_name(klass) + "::" + signature);
    return Method(method);
}

MonoObject* Method::invoke(void* self, void** args) const {
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m_method, self, args, &exception);
    ManagedException::throwIfSet(exception);
    return result;
}

MonoObject* Method::invokeVirtual(MonoObject* self, void** args) const {
    // The dispatch below reads self's class, so null has to be caught first.
    if (!self)
        throwNullReference();
    MonoMethod* target = mono_object_get_virtual_method(self, m_method);
    void* receiver = self;
    // The test is on the class of the target, not of self. For a boxed int, Int32's own ToString
    // expects a pointer to the data, but a method inherited from System.Object expects the boxed
    // object.
    if (mono_class_is_valuetype(mono_method_get_class(target)))
        receiver = mono_object_unbox(self);
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(target, receiver, args, &exception);
    ManagedException::throwIfSet(exception);
    return result;
}

Field::Field(MonoClass* klass, const char* name) : m_class(klass), m_field(mono_class_get_field_from_name(klass, name)) {
    if (!m_field)
        throw std::logic_error(std::string("field not found: ") + mono_class_get_name(klass) + "::" + name);
}

MonoObject* Field::object(MonoObject* obj) const {
    MonoObject* value = nullptr;
    // For a reference field the runtime writes the reference itself, hence the address of a
    // pointer.
    mono_field_get_value(obj, m_field, &value);
    return value;
}

void Field::readStatic(void* out) const {
    StaticField(m_field).read(mono_class_vtable(mono_domain_get(), m_class), out);
}

void Field::writeStatic(void* value) const {
    const StaticField field(m_field);
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), m_class);
    if (field.isReference())
        field.writeObject(vtable, static_cast<MonoObject*>(value));
    else
        field.writeValue(vtable, value);
}

}  // namespace clr
