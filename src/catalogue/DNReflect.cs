// The catalogue's entry points for the host.
using System;
using System.Reflection;

namespace Korrand.Gorix
{
    /// Static entry points of the reflection catalogue.
    public sealed class DNReflect
    {
        // Per domain: the properties that tell generic definitions, null where the platform has none.
        // The engine reads them.
#pragma warning disable 414
        private static readonly PropertyInfo m_IsGenericTypeDefinitionInfo;
        private static readonly PropertyInfo m_IsGenericMethodDefinitionInfo;
#pragma warning restore 414

        /// Looks up the two generic-definition properties once per domain.
        static DNReflect() =>
            Engine.Check(Engine.Calls.ReflectStaticInit(out m_IsGenericTypeDefinitionInfo, out m_IsGenericMethodDefinitionInfo));

        /// No state: every member is static.
        public DNReflect() { }

        /// Loads an assembly by display name, registering the path as its fall-back; null when the
        /// name is empty or the load fails.
        public static Assembly LoadAnAssembly(string assemblyName, string assemblyPath) =>
            Engine.Result(Engine.Calls.ReflectLoadAnAssembly(assemblyName, assemblyPath, out var assembly), assembly);

        /// Empties a GXTypeInfo the host was given (DNObjUtils.FreeTypeInfo).
        public static void FreeTypeInfo(IntPtr pTypeInfo) => DNObjUtils.FreeTypeInfo(pTypeInfo);

        // Reflection catalogue: assemblies

        /// A new GXAssemblyList of every distinct assembly of the global assembly cache, with the core
        /// library always present, in no defined order; freed with FreeAssemblyList.
        public static IntPtr ListGACAssemblies() => Engine.Result(Engine.Calls.ReflectListGACAssemblies(out var list), list);

        /// Frees the list held by the caller's variable at ppAssemblyList and sets the variable to null.
        public static void FreeAssemblyList(IntPtr ppAssemblyList) =>
            Engine.Check(Engine.Calls.ReflectFreeAssemblyList(ppAssemblyList));

        /// Fills the caller's GXAssembly: display name, and code base URL text unless the assembly came
        /// from the cache or is the core library; emptied again when it fails.
        public static void GetAssembly(Assembly assembly, IntPtr pAssembly) =>
            Engine.Check(Engine.Calls.ReflectGetAssembly(assembly, pAssembly));

        /// Releases the two texts of a GXAssembly and clears them; its storage stays the caller's.
        public static void FreeAssembly(IntPtr pAssembly) => Engine.Check(Engine.Calls.ReflectFreeAssembly(pAssembly));

        // Reflection catalogue: namespaces and classes

        /// Fills the caller's GXAssemblyInfo with the namespaces of the assembly's exported types whose
        /// class flag word holds every bit of flags (0 keeps all), generic definitions left out, sorted.
        public static void ListNameSpaces(Assembly assembly, int flags, IntPtr pAsmInfo) =>
            Engine.Check(Engine.Calls.ReflectListNameSpaces(assembly, flags, pAsmInfo));

        /// Frees numElems namespace records of the block and the block; the caller's record is not touched.
        public static void FreeNamespaceArray(IntPtr ppNameSpaceArray, int numElems) =>
            Engine.Check(Engine.Calls.ReflectFreeNamespaceArray(ppNameSpaceArray, numElems));

        /// Fills the caller's GXClassInfo with the type, its base chain and all its interfaces; all zero
        /// for a generic definition; DNError 1 for a null type.
        public static void GetClassInfoForType(Type type, IntPtr pClassInfo) =>
            Engine.Check(Engine.Calls.ReflectGetClassInfoForType(type, pClassInfo));

        /// Frees everything below the GXClassInfo; its storage stays the caller's.
        public static void FreeClassInfo(IntPtr pClassInfo) => Engine.Check(Engine.Calls.ReflectFreeClassInfo(pClassInfo));

        /// Whether the type is a generic type definition (false without generics).
        private static bool IsGeneric(Type type) => Engine.Result(Engine.Calls.ReflectIsGenericType(type, out var generic), generic);

        /// Whether the method is a generic method definition (false without generics).
        private static bool IsGeneric(MethodBase method) =>
            Engine.Result(Engine.Calls.ReflectIsGenericMethod(method, out var generic), generic);

        /// Puts the enclosing classes' simple names, each followed by "+", in front of the name.
        private static void GetNestedType(Type declaringType, ref string nestedTypeName) =>
            Engine.Check(Engine.Calls.ReflectGetNestedType(declaringType, ref nestedTypeName));

        // Reflection catalogue: members

        /// A new method (bLoadMeths) or constructor list, stored in the caller's variable at ppMethList before it is
        /// filled; freed with FreeMethodList, also when filling failed. ArgumentNullException for a null type.
        public static void ListMethodsInClass(Type type, IntPtr ppMethList, bool bLoadMeths) =>
            Engine.Check(Engine.Calls.ReflectListMethods(type, ppMethList, bLoadMeths));

        /// Fills a zero-filled list block (from Malloc) with method or constructor records.
        public static void GetMethodsOrConstrsInClass(Type type, IntPtr pMethList, bool bLoadMeths) =>
            Engine.Check(Engine.Calls.ReflectGetMethodsOrConstrs(type, pMethList, bLoadMeths));

        /// Frees the list, its records and the list block; null is ignored.
        public static void FreeMethodList(IntPtr pMethodList) =>
            Engine.Check(Engine.Calls.ReflectFreeMethodList(pMethodList));

        /// A new list of properties and public fields, stored at ppPropList before it is filled; freed with FreePropertyList.
        public static void ListPropsInClass(Type type, IntPtr ppPropList) =>
            Engine.Check(Engine.Calls.ReflectListProps(type, ppPropList));

        /// Fills a zero-filled list block with property records, then field records.
        public static void GetPropertiesInClass(Type type, IntPtr pPropList) =>
            Engine.Check(Engine.Calls.ReflectGetProperties(type, pPropList));

        /// Frees the list, its records and the list block; null is ignored.
        public static void FreePropertyList(IntPtr pPropertyList) =>
            Engine.Check(Engine.Calls.ReflectFreePropertyList(pPropertyList));

        /// A new event list, stored at ppEventList before it is filled; freed with FreeEventList.
        public static void ListEventsInClass(Type type, IntPtr ppEventList) =>
            Engine.Check(Engine.Calls.ReflectListEvents(type, ppEventList));

        /// Fills a zero-filled list block with event records.
        public static void GetEventsInClass(Type type, IntPtr pEventList) =>
            Engine.Check(Engine.Calls.ReflectGetEvents(type, pEventList));

        /// Frees the list, its records and the list block; null is ignored.
        public static void FreeEventList(IntPtr pEventList) =>
            Engine.Check(Engine.Calls.ReflectFreeEventList(pEventList));
    }
}
