// Delegates over methods known to the engine, made with the platform's Delegate.CreateDelegate.
#pragma once
#include <mono/metadata/object.h>

namespace clr {

/// A delegate of delegateClass bound to method on target (an instance method, resolved on target's class).
MonoObject* newDelegate(MonoClass* delegateClass, MonoObject* target, MonoMethod* method);
/// A delegate of delegateClass over a static method.
MonoObject* newStaticDelegate(MonoClass* delegateClass, MonoMethod* method);

}  // namespace clr
