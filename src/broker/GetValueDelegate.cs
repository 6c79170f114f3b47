// The delegate that runs PropertyInfo.GetValue on a control's thread.
namespace Korrand.Gorix
{
    /// Bound to PropertyInfo.GetValue of the property being read.
    delegate object GetValueDelegate(object target, object[] index);
}
