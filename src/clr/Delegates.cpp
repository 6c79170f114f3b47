// Delegate creation through Delegate.CreateDelegate, so the runtime checks signatures as for C#.
#include "clr/Delegates.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/reflection.h>
#include "clr/Bound.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"

namespace clr {

namespace {
const Bound<MonoClass*> g_delegateClass{[] { return corlibClass("System", "Delegate"); }};
const Bound<Method> g_createBoundDelegate{[] {
    return Method(g_delegateClass, "CreateDelegate(System.Type,object,System.Reflection.MethodInfo)");
}};
const Bound<Method> g_createStaticDelegate{[] {
    return Method(g_delegateClass, "CreateDelegate(System.Type,System.Reflection.MethodInfo)");
}};

MonoObject* methodObject(MonoMethod* method) {
    return reinterpret_cast<MonoObject*>(mono_method_get_object(mono_domain_get(), method, nullptr));
}
}  // namespace

MonoObject* newDelegate(MonoClass* type, MonoObject* target, MonoMethod* method) {
    if (!target)
        throwNullReference();
    // The override the target's class provides, so the delegate runs exactly that method.
    MonoMethod* resolved = mono_object_get_virtual_method(target, method);
    void* args[] = {typeObject(type), target, methodObject(resolved)};
    return g_createBoundDelegate->invoke(nullptr, args);
}

MonoObject* newStaticDelegate(MonoClass* type, MonoMethod* method) {
    void* args[] = {typeObject(type), methodObject(method)};
    return g_createStaticDelegate->invoke(nullptr, args);
}

}  // namespace clr
