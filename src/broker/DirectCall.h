// Calls of cached members straight through the runtime, giving what the platform's reflection gives.
#pragma once
#include <cstddef>
#include <mono/metadata/object.h>
#include "broker/MemberPlan.h"

namespace broker {

/// The direct path of a cache hit. Planning reads, once, what reflection would check and decide on
/// every call (the runtime method, its override for the target's class, how each argument is passed);
/// a direct call then runs the member with mono_runtime_invoke and wraps a failure of the member as
/// reflection wraps it. Where reflection would convert an argument or take another road, the direct
/// call declines before running anything, and the caller uses reflection.
class DirectCall {
public:
    /// Plans the method InvokeMethod found, for calls on target (not read for a static method).
    static void planMethod(MemberPlan& plan, MonoObject* method, MonoObject* target);
    /// Plans reads of the instance property InvokeProperty found, as PropertyInfo.GetValue makes them.
    static void planGetter(MemberPlan& plan, MonoObject* property, MonoObject* target);
    /// Plans reads of the instance field GetSetField found, as FieldInfo.GetValue makes them.
    static void planField(MemberPlan& plan, MonoObject* field, MonoObject* target);
    /// Records what the agent's look-up of a UI control needs to know of the target's class.
    static void planTarget(MemberPlan& plan, MonoObject* target);

    /// Whether obj is a remoting proxy (RemotingServices.IsTransparentProxy).
    static bool isProxy(MonoObject* obj) noexcept;
    /// Whether the agent's UI-control look-up of a target of the plan's class certainly finds no
    /// control and runs no code of the target: no ISynchronizeInvoke, Object's hash, an empty table.
    static bool noControl(const MemberPlan& plan, MonoObject* agent) noexcept;

    /// The most arguments a direct call passes.
    static constexpr size_t kMaxArguments = 16;
    /// Calls the planned method on target (null for a static one) with the n objects in args, which
    /// then hold the values after the call, as MethodInfo.Invoke's argument array does. Returns false,
    /// having run nothing, when an argument needs the binder (a conversion, Type.Missing); throws a
    /// failure of the method as reflection does (wrapped in TargetInvocationException).
    static bool callMethod(const MemberPlan& plan, MonoObject* target, MonoObject** args, size_t n,
                           MonoObject** result);
    /// Reads the planned property of target.
    static MonoObject* callGetter(const MemberPlan& plan, MonoObject* target);
    /// Reads the planned field of target.
    static MonoObject* readField(const MemberPlan& plan, MonoObject* target);
};

}  // namespace broker
