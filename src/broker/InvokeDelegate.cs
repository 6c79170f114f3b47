// The delegate that runs MethodInfo.Invoke on a control's thread.
namespace Korrand.Gorix
{
    /// Bound to MethodInfo.Invoke of the method being called.
    delegate object InvokeDelegate(object target, object[] arguments);
}
