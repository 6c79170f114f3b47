// Calls of managed methods through the runtime's unmanaged thunks: no boxing of results and no
// invoke-wrapper look-up per call, for the catalogue's many small reflection reads.
#pragma once
#include <mono/metadata/object.h>
#include "clr/ManagedException.h"

namespace clr {

/// One managed method; an instance call runs the override of the receiver's class.
class FastCall {
public:
    /// method: the (possibly virtual or abstract) method to call.
    explicit FastCall(MonoMethod* method);

    /// An instance method with the given native arguments (value types by value, objects as
    /// pointers); R is MonoBoolean, int32_t or a MonoObject-derived pointer.
    template <typename R, typename... Args>
    R call(MonoObject* self, Args... args) const {
        if (!self)
            throwNullReference();
        using Fn = R (*)(MonoObject*, Args..., MonoException**);
        MonoException* exception = nullptr;
        R result = reinterpret_cast<Fn>(thunkFor(self))(self, args..., &exception);
        ManagedException::throwIfSet(reinterpret_cast<MonoObject*>(exception));
        return result;
    }

    /// An instance method without result.
    template <typename... Args>
    void callVoid(MonoObject* self, Args... args) const {
        if (!self)
            throwNullReference();
        using Fn = void (*)(MonoObject*, Args..., MonoException**);
        MonoException* exception = nullptr;
        reinterpret_cast<Fn>(thunkFor(self))(self, args..., &exception);
        ManagedException::throwIfSet(reinterpret_cast<MonoObject*>(exception));
    }

    /// A static method with the given native arguments (value types by value, objects as pointers).
    template <typename R, typename... Args>
    R callStatic(Args... args) const {
        using Fn = R (*)(Args..., MonoException**);
        MonoException* exception = nullptr;
        R result = reinterpret_cast<Fn>(thunkFor(nullptr))(args..., &exception);
        ManagedException::throwIfSet(reinterpret_cast<MonoObject*>(exception));
        return result;
    }

    /// A static method without result.
    template <typename... Args>
    void callStaticVoid(Args... args) const {
        using Fn = void (*)(Args..., MonoException**);
        MonoException* exception = nullptr;
        reinterpret_cast<Fn>(thunkFor(nullptr))(args..., &exception);
        ManagedException::throwIfSet(reinterpret_cast<MonoObject*>(exception));
    }

    /// Forgets every thunk made so far: called when a domain unloads, since thunks are compiled per
    /// domain and a later domain may take over the unloaded one's address.
    static void forgetThunks() noexcept;

private:
    /// The thunk, in the current domain, of the method that self's class runs for this one (of the
    /// method itself for a static call or a null self); remembered per thread, domain and class.
    void* thunkFor(MonoObject* self) const;

    MonoMethod* m_method;
    bool m_virtual;
};

}  // namespace clr
