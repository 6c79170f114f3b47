// FilledArguments: the reflection calls that fill a call's argument list.
#include "broker/FilledArguments.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Bound.h"
#include "clr/Method.h"
#include "clr/StaticField.h"

namespace broker {

namespace {
struct FillCalls {
    clr::Method setValue{mono_get_array_class(), "SetValue(object,int)"};
    clr::Method getValue{mono_get_array_class(), "GetValue(int)"};
    MonoClass* typeClass = clr::corlibClass("System", "Type");
    clr::StaticField missing{typeClass, "Missing"};
};
const clr::Bound<FillCalls> g_calls{[] { return FillCalls(); }};
}  // namespace

MonoArray* FilledArguments::newArray(MonoClass* element, size_t n) {
    return mono_array_new(mono_domain_get(), element, n);
}

void FilledArguments::setValue(MonoArray* array, size_t i, MonoObject* value) {
    int32_t index = static_cast<int32_t>(i);
    void* args[] = {value, &index};
    g_calls->setValue.invoke(array, args);
}

MonoObject* FilledArguments::getValue(MonoArray* array, size_t i) {
    int32_t index = static_cast<int32_t>(i);
    void* args[] = {&index};
    return g_calls->getValue.invoke(array, args);
}

MonoObject* FilledArguments::missingValue() {
    const FillCalls& c = g_calls;
    return c.missing.object(mono_class_vtable(mono_domain_get(), c.typeClass));
}

}  // namespace broker
