// Identity of the bridge assembly.
using System.Reflection;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Korrand.Gorix")]
[assembly: AssemblyDescription("Bridge through which a Gorix host uses .NET objects")]
[assembly: AssemblyVersion("1.0.0.0")]
[assembly: ComVisible(false)]
