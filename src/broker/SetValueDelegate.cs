// The delegate that runs PropertyInfo.SetValue on a control's thread.
namespace Korrand.Gorix
{
    /// Bound to PropertyInfo.SetValue of the property being written.
    delegate void SetValueDelegate(object target, object value, object[] index);
}
