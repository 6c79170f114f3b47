// The one list of internal calls into the C++ engine, and the check that rethrows their failures.
using System;
using System.Collections;
using System.ComponentModel;
using System.Reflection;
using System.Reflection.Emit;
using System.Runtime.CompilerServices;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;

namespace Korrand.Gorix
{
    /// Every call into the engine. Each returns the failure it met (or null) and hands results back
    /// through out parameters; it never throws across the boundary.
    interface IEngine
    {
        // Object identifiers
        Exception ObjectIdAlloc(object obj, out IntPtr value);
        Exception ObjectIdTarget(IntPtr value, out object target);
        Exception ObjectIdDispose(IntPtr value);
        Exception ObjectIdEquals(IntPtr value, object obj, out bool equal);
        Exception ObjectIdToString(IntPtr value, out string text);

        // Exception carriers and errors
        Exception CarrierSnapshot(Exception e, out string message, out string memberName, out string source,
                                  out string stackTrace, out string type, out string helpLink,
                                  out ExceptionCarrier innerException);
        Exception CarrierDetailedMessage(ExceptionCarrier carrier, out string text);
        Exception CarrierToString(ExceptionCarrier carrier, out string text);
        Exception ErrorToString(int err, string message, ExceptionCarrier carrier, out string text);
        Exception ErrorGetObjectData(DNError self, SerializationInfo info, ref StreamingContext context,
                                     int err, string message, ExceptionCarrier carrier);
        Exception ErrorRead(SerializationInfo info, out int err, out string message, out ExceptionCarrier carrier);
        Exception ErrorFromException(Exception exp, out DNError result);

        // Domain agent
        Exception AgentInit(DomainAgent self, ObjectId domId, bool isDefaultDomain);
        Exception AgentLease(object baseLease, out object lease);
        Exception AgentForDomain(int appDomain, out DomainAgent agent);
        Exception AgentCreateInstance(DomainAgent self, string assemblyName, string assemblyPath, string typeName,
                                      int[] parameterFlags, ref ObjectId[] parameterIds, ref ObjectId pInstance);
        Exception AgentFreeInstance(DomainAgent self, ObjectId objectId, int removeObjFromSyncInvokeTable);
        Exception AgentIsDownCastOK(ObjectId objectId, string assemblyName, string typeName, out bool ok);
        Exception AgentGetIUnknownForObject(ObjectId objectId, out IntPtr pUnknown);
        Exception AgentGetObjectForIUnknown(IntPtr pUnknown, out ObjectId id);

        // Host interface: catalogue memory and error text for the host
        Exception ObjUtilsMalloc(uint size, out IntPtr block);
        Exception ObjUtilsFree(IntPtr block);
        Exception ObjUtilsHAlloc(uint size, out IntPtr block);
        Exception ObjUtilsHFree(IntPtr block);
        Exception ObjUtilsToAnsiString(string text, out IntPtr result);
        Exception ObjUtilsFreeAnsiString(IntPtr text);
        Exception ObjUtilsToBSTR(string text, out IntPtr result);
        Exception ObjUtilsFreeBSTR(IntPtr bstr);
        Exception ObjUtilsBytesToHexString(byte[] bytes, out string text);
        Exception ErrorExtractMsg(DNError dnErr, IntPtr errMsg, out int code);

        // Member invocation, assembly resolution and UI-thread marshalling (broker)
        Exception AgentStaticInit();
        Exception AgentInvokeMethod(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                    string typeName, ObjectId objectId, string methodName, string[] parameterTypeNames,
                                    int[] parameterFlags, ref ObjectId[] parameterIds);
        Exception AgentInvokeProperty(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                      string typeName, ObjectId objectId, string propertyName, string propertyTypeName,
                                      bool getProperty, ref ObjectId pParameter);
        Exception AgentGetSetField(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                   string typeName, ObjectId objectId, string fieldName, bool getField,
                                   ref ObjectId pParameter);
        Exception AgentControlHandleCreated(object sender);
        Exception ResolverRegister(Hashtable registry, string assemblyName, string assemblyPath);
        Exception ResolverResolve(Hashtable registry, ResolveEventArgs args, out Assembly assembly);
        Exception ReflectLoadAnAssembly(string assemblyName, string assemblyPath, out Assembly assembly);
        Exception SyncTableAdd(Hashtable table, object tableLock, object key, ISynchronizeInvoke control);
        Exception SyncTableRemove(Hashtable table, object tableLock, object key);
        Exception SyncTableLookup(Hashtable table, object tableLock, object key, out ISynchronizeInvoke control);

        // Data conversion: the converter, and the agent's conversion operations
        Exception ConvertInit(GXConvert self, ObjectId domId);
        Exception AgentConverter(DomainAgent self, out GXConvert converter);
        Exception AgentConvertToDNType(DomainAgent self, IntPtr iPGxData, IntPtr iTd, string typeName, out ObjectId id);
        Exception AgentConvertToGXType(DomainAgent self, ref ObjectId pDNDataObject, IntPtr iPGxData, IntPtr iTd,
                                       bool freeData);

        // References and variants
        Exception ConvertReleaseCookies(GXConvert self);
        Exception ConvertCreatesCopy(Type type, out bool copies);

        // Reflection catalogue
        Exception ObjUtilsFillTypeInfo(Type pType, IntPtr pTypeInfo);
        Exception ObjUtilsFreeTypeInfo(IntPtr pTypeInfo);
        Exception ObjUtilsGetEnumInfo(Type type, out IntPtr pEnumInfo);
        Exception ObjUtilsFreeGXEnumInfo(IntPtr pEnumInfo);
        Exception AgentGetTypeInfoForObject(ObjectId objectId, IntPtr pTypeInfo);
        Exception CacheGetAssemblyEnumerator(out IAssemblyEnum assemblyEnum);
        Exception ReflectListGACAssemblies(out IntPtr list);
        Exception ReflectFreeAssemblyList(IntPtr ppAssemblyList);
        Exception ReflectGetAssembly(Assembly assembly, IntPtr pAssembly);
        Exception ReflectFreeAssembly(IntPtr pAssembly);
        Exception ReflectStaticInit(out PropertyInfo typeProperty, out PropertyInfo methodProperty);
        Exception ReflectListNameSpaces(Assembly assembly, int flags, IntPtr pAsmInfo);
        Exception ReflectFreeNamespaceArray(IntPtr ppNameSpaceArray, int numElems);
        Exception ReflectGetClassInfoForType(Type type, IntPtr pClassInfo);
        Exception ReflectFreeClassInfo(IntPtr pClassInfo);
        Exception ReflectIsGenericType(Type type, out bool generic);
        Exception ReflectIsGenericMethod(MethodBase method, out bool generic);
        Exception ReflectGetNestedType(Type declaringType, ref string nestedTypeName);
        Exception ReflectCompareClassInfo(string name, object other, out int result);
        Exception ReflectEqualsClassInfo(string name, object other, out bool result);
        Exception ReflectCompareNSpaceInfo(string nameSpace, object other, out int result);
        Exception ReflectEqualsNSpaceInfo(string nameSpace, object other, out bool result);
        Exception ReflectListMethods(Type type, IntPtr ppMethList, bool bLoadMeths);
        Exception ReflectGetMethodsOrConstrs(Type type, IntPtr pMethList, bool bLoadMeths);
        Exception ReflectFreeMethodList(IntPtr pMethodList);
        Exception ReflectListProps(Type type, IntPtr ppPropList);
        Exception ReflectGetProperties(Type type, IntPtr pPropList);
        Exception ReflectFreePropertyList(IntPtr pPropertyList);
        Exception ReflectListEvents(Type type, IntPtr ppEventList);
        Exception ReflectGetEvents(Type type, IntPtr pEventList);
        Exception ReflectFreeEventList(IntPtr pEventList);

        // Events: registration, sink generation and delivery
        Exception AgentRegisterEvent(DomainAgent self, bool isRegister, string assemblyName, string assemblyPath,
                                     string typeName, ObjectId objectId, int eType, int eFlags, string eventName,
                                     IntPtr viCBRef, IntPtr cookie, IntPtr userParam);
        Exception AgentLookupEventInfo(Type type, string eventName, BindingFlags flags, out EventInfo info);
        Exception CallbackInfoAsArray(IntPtr viReference, IntPtr userParameter, int type, IntPtr cookie, int flags,
                                      out int[] array);
        Exception HandlerCreate(ModuleBuilder mBuilder, string typeName, string methodName, Type[] parameterTypes,
                                Type returnType, ref CallbackInfo gxCbkInfo, out Type created);
        Exception HandlerCallGorix(int[] gxCbkInfo, object[] parameters, Type returnType, out object result);
        Exception HandlerFreeCbkProcessInfo(IntPtr info);
        Exception HandlerFreeEventParameterInfo(IntPtr info);
        Exception HandlerIsVoid(Type t, Type typeVoid, out bool result);
        Exception HandlerIsNotVoid(Type t, Type typeVoid, out bool result);
    }

    static class Engine
    {
        /// Registered before the first call: the field initialiser runs before any member of Engine is used.
        internal static readonly IEngine Calls = Register();

        static IEngine Register()
        {
            RegisterInternalCalls();
            return new InternalCalls();
        }

        [DllImport("Korrand.Gorix")]
        static extern void RegisterInternalCalls();

        /// Rethrows a failure that came back from the engine, keeping its original stack trace.
        internal static void Check(Exception failure)
        {
            if (failure != null)
                ExceptionDispatchInfo.Capture(failure).Throw();
        }

        /// Check, then the result the call handed back.
        internal static T Result<T>(Exception failure, T result)
        {
            Check(failure);
            return result;
        }
    }

    /// The internal calls themselves; Mono binds each at its first run, after registration.
    sealed class InternalCalls : IEngine
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjectIdAlloc(object obj, out IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjectIdTarget(IntPtr value, out object target);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjectIdDispose(IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjectIdEquals(IntPtr value, object obj, out bool equal);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjectIdToString(IntPtr value, out string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception CarrierSnapshot(Exception e, out string message, out string memberName, out string source,
                                                out string stackTrace, out string type, out string helpLink,
                                                out ExceptionCarrier innerException);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception CarrierDetailedMessage(ExceptionCarrier carrier, out string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception CarrierToString(ExceptionCarrier carrier, out string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ErrorToString(int err, string message, ExceptionCarrier carrier, out string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception ErrorGetObjectData(DNError self, SerializationInfo info, ref StreamingContext context,
                                                   int err, string message, ExceptionCarrier carrier);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ErrorRead(SerializationInfo info, out int err, out string message, out ExceptionCarrier carrier);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ErrorFromException(Exception exp, out DNError result);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentInit(DomainAgent self, ObjectId domId, bool isDefaultDomain);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentLease(object baseLease, out object lease);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentForDomain(int appDomain, out DomainAgent agent);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentCreateInstance(DomainAgent self, string assemblyName, string assemblyPath, string typeName,
                                                    int[] parameterFlags, ref ObjectId[] parameterIds, ref ObjectId pInstance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentFreeInstance(DomainAgent self, ObjectId objectId, int removeObjFromSyncInvokeTable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentIsDownCastOK(ObjectId objectId, string assemblyName, string typeName, out bool ok);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentGetIUnknownForObject(ObjectId objectId, out IntPtr pUnknown);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentGetObjectForIUnknown(IntPtr pUnknown, out ObjectId id);

        // Host interface: catalogue memory and error text for the host
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsMalloc(uint size, out IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFree(IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsHAlloc(uint size, out IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsHFree(IntPtr block);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsToAnsiString(string text, out IntPtr result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFreeAnsiString(IntPtr text);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsToBSTR(string text, out IntPtr result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFreeBSTR(IntPtr bstr);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsBytesToHexString(byte[] bytes, out string text);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ErrorExtractMsg(DNError dnErr, IntPtr errMsg, out int code);

        // Member invocation, assembly resolution and UI-thread marshalling (broker)
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentStaticInit();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentInvokeMethod(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                                  string typeName, ObjectId objectId, string methodName,
                                                  string[] parameterTypeNames, int[] parameterFlags,
                                                  ref ObjectId[] parameterIds);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentInvokeProperty(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                                    string typeName, ObjectId objectId, string propertyName,
                                                    string propertyTypeName, bool getProperty, ref ObjectId pParameter);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentGetSetField(DomainAgent self, int invokeType, string assemblyName, string assemblyPath,
                                                 string typeName, ObjectId objectId, string fieldName, bool getField,
                                                 ref ObjectId pParameter);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentControlHandleCreated(object sender);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ResolverRegister(Hashtable registry, string assemblyName, string assemblyPath);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ResolverResolve(Hashtable registry, ResolveEventArgs args, out Assembly assembly);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectLoadAnAssembly(string assemblyName, string assemblyPath, out Assembly assembly);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception SyncTableAdd(Hashtable table, object tableLock, object key, ISynchronizeInvoke control);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception SyncTableRemove(Hashtable table, object tableLock, object key);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception SyncTableLookup(Hashtable table, object tableLock, object key, out ISynchronizeInvoke control);

        // Data conversion: the converter, and the agent's conversion operations
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ConvertInit(GXConvert self, ObjectId domId);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentConverter(DomainAgent self, out GXConvert converter);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentConvertToDNType(DomainAgent self, IntPtr iPGxData, IntPtr iTd, string typeName,
                                                     out ObjectId id);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentConvertToGXType(DomainAgent self, ref ObjectId pDNDataObject, IntPtr iPGxData,
                                                     IntPtr iTd, bool freeData);

        // References and variants
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ConvertReleaseCookies(GXConvert self);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ConvertCreatesCopy(Type type, out bool copies);

        // Reflection catalogue
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFillTypeInfo(Type pType, IntPtr pTypeInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFreeTypeInfo(IntPtr pTypeInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsGetEnumInfo(Type type, out IntPtr pEnumInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ObjUtilsFreeGXEnumInfo(IntPtr pEnumInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentGetTypeInfoForObject(ObjectId objectId, IntPtr pTypeInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception CacheGetAssemblyEnumerator(out IAssemblyEnum assemblyEnum);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectListGACAssemblies(out IntPtr list);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeAssemblyList(IntPtr ppAssemblyList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetAssembly(Assembly assembly, IntPtr pAssembly);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeAssembly(IntPtr pAssembly);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectStaticInit(out PropertyInfo typeProperty, out PropertyInfo methodProperty);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectListNameSpaces(Assembly assembly, int flags, IntPtr pAsmInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeNamespaceArray(IntPtr ppNameSpaceArray, int numElems);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetClassInfoForType(Type type, IntPtr pClassInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeClassInfo(IntPtr pClassInfo);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectIsGenericType(Type type, out bool generic);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectIsGenericMethod(MethodBase method, out bool generic);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetNestedType(Type declaringType, ref string nestedTypeName);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectCompareClassInfo(string name, object other, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectEqualsClassInfo(string name, object other, out bool result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectCompareNSpaceInfo(string nameSpace, object other, out int result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectEqualsNSpaceInfo(string nameSpace, object other, out bool result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectListMethods(Type type, IntPtr ppMethList, bool bLoadMeths);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetMethodsOrConstrs(Type type, IntPtr pMethList, bool bLoadMeths);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeMethodList(IntPtr pMethodList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectListProps(Type type, IntPtr ppPropList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetProperties(Type type, IntPtr pPropList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreePropertyList(IntPtr pPropertyList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectListEvents(Type type, IntPtr ppEventList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectGetEvents(Type type, IntPtr pEventList);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception ReflectFreeEventList(IntPtr pEventList);

        // Events: registration, sink generation and delivery
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception AgentRegisterEvent(DomainAgent self, bool isRegister, string assemblyName,
                                                   string assemblyPath, string typeName, ObjectId objectId, int eType,
                                                   int eFlags, string eventName, IntPtr viCBRef, IntPtr cookie,
                                                   IntPtr userParam);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception AgentLookupEventInfo(Type type, string eventName, BindingFlags flags, out EventInfo info);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception CallbackInfoAsArray(IntPtr viReference, IntPtr userParameter, int type, IntPtr cookie,
                                                    int flags, out int[] array);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern Exception HandlerCreate(ModuleBuilder mBuilder, string typeName, string methodName,
                                              Type[] parameterTypes, Type returnType, ref CallbackInfo gxCbkInfo,
                                              out Type created);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception HandlerCallGorix(int[] gxCbkInfo, object[] parameters, Type returnType, out object result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception HandlerFreeCbkProcessInfo(IntPtr info);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception HandlerFreeEventParameterInfo(IntPtr info);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception HandlerIsVoid(Type t, Type typeVoid, out bool result);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Exception HandlerIsNotVoid(Type t, Type typeVoid, out bool result);
    }
}
