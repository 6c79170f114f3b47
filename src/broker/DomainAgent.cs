// The host's entry object into one application domain: creates, finds and frees objects by ObjectId.
using System;
using System.Reflection;
using System.Reflection.Emit;

namespace Korrand.Gorix
{
    /// One agent state per application domain; reachable from other domains through a proxy.
    public sealed class DomainAgent : MarshalByRefObject
    {
        // Per domain: the runtime gives every application domain its own copy of these.
        private static DomainAgent m_instance;
        private static bool m_isDefaultDomain;

        private ObjectId m_domId;
        private AssemblyBuilder m_asmBuilder;
        private SyncInvokeTable m_syncInvokeTable;
        private GXConvert m_GXConvert;

        /// Hooks the domain's assembly resolver, once per domain, before the class is first used.
        static DomainAgent() => Engine.Check(Engine.Calls.AgentStaticInit());

        /// A fresh, uninitialised agent.
        public DomainAgent() { }

        /// Makes this agent the domain's agent (applying the domain's remoting configuration), or
        /// shares the state of the agent already there when domId is the same.
        public void Init(ObjectId domId, bool isDefaultDomain) =>
            Engine.Check(Engine.Calls.AgentInit(this, domId, isDefaultDomain));

        /// This domain's agent, or null before the first Init.
        public static DomainAgent Instance => m_instance;

        /// The flag given to this domain's first Init.
        public static bool IsDefaultDomain => m_isDefaultDomain;

        /// The host's identifier for this domain.
        public ObjectId DomainId => m_domId;

        /// The application domain the agent runs in.
        public AppDomain AppDomain => Engine.Result(Engine.Calls.AgentAppDomain(out var domain), domain);

        /// The agent named by a host identifier, or this domain's agent when the identifier has no target.
        public static DomainAgent GetAgentForDomain(int appDomain) =>
            Engine.Result(Engine.Calls.AgentForDomain(appDomain, out var agent), agent);

        /// A lease that never expires: the agent lives as long as its domain.
        public override object InitializeLifetimeService() =>
            Engine.Result(Engine.Calls.AgentLease(base.InitializeLifetimeService(), out var lease), lease);

        /// Creates an object of a named type (remotely when the domain's configuration says so).
        /// Arguments whose flags have bit 2 set are written back as new identifiers.
        public void CreateInstance(string assemblyName, string assemblyPath, string typeName, int[] parameterFlags,
                                   ref ObjectId[] parameterIds, ref ObjectId pInstance) =>
            Engine.Check(Engine.Calls.AgentCreateInstance(this, assemblyName, assemblyPath, typeName, parameterFlags,
                                                          ref parameterIds, ref pInstance));

        /// Disposes the identifier; with removeObjFromSyncInvokeTable non-zero, first forgets its target
        /// in the domain's UI-control table.
        public void FreeInstance(ObjectId objectId, int removeObjFromSyncInvokeTable) =>
            Engine.Check(Engine.Calls.AgentFreeInstance(this, objectId, removeObjFromSyncInvokeTable));

        /// The identifier's target.
        public object GetInstance(ObjectId objectId) => objectId.Target;

        /// Whether the target is an instance of the type named by typeName in assemblyName.
        public bool IsDownCastOK(ObjectId objectId, string assemblyName, string typeName) =>
            Engine.Result(Engine.Calls.AgentIsDownCastOK(objectId, assemblyName, typeName, out var ok), ok);

        /// The COM IUnknown of the target; the caller owns the reference.
        public IntPtr GetIUnknownForObject(ObjectId objectId) =>
            Engine.Result(Engine.Calls.AgentGetIUnknownForObject(objectId, out var pUnknown), pUnknown);

        /// A new identifier for the managed wrapper of a COM object.
        public ObjectId GetObjectForIUnknown(IntPtr pIUnknown) =>
            Engine.Result(Engine.Calls.AgentGetObjectForIUnknown(pIUnknown, out var id), id);
        /// Calls a static (invokeType 1) or instance method found by name and parameter type names.
        /// Slot 0 of the three arrays is the result; output arguments (flag bit 2) are written back.
        public void InvokeMethod(int invokeType, string assemblyName, string assemblyPath, string typeName,
                                 ObjectId objectId, string methodName, string[] parameterTypeNames,
                                 int[] parameterFlags, ref ObjectId[] parameterIds) =>
            Engine.Check(Engine.Calls.AgentInvokeMethod(this, invokeType, assemblyName, assemblyPath, typeName, objectId,
                                                        methodName, parameterTypeNames, parameterFlags, ref parameterIds));

        /// Reads (getProperty true) into pParameter, or writes from it, a static or instance property.
        public void InvokeProperty(int invokeType, string assemblyName, string assemblyPath, string typeName,
                                   ObjectId objectId, string propertyName, string propertyTypeName, bool getProperty,
                                   ref ObjectId pParameter) =>
            Engine.Check(Engine.Calls.AgentInvokeProperty(this, invokeType, assemblyName, assemblyPath, typeName, objectId,
                                                          propertyName, propertyTypeName, getProperty, ref pParameter));

        /// Reads (getField true) into pParameter, or writes from it, a static or instance field.
        public void GetSetField(int invokeType, string assemblyName, string assemblyPath, string typeName,
                                ObjectId objectId, string fieldName, bool getField, ref ObjectId pParameter) =>
            Engine.Check(Engine.Calls.AgentGetSetField(this, invokeType, assemblyName, assemblyPath, typeName, objectId,
                                                       fieldName, getField, ref pParameter));

        // Data conversion

        /// The agent's converter, made on first use with the agent's domain identifier.
        private GXConvert Converter => Engine.Result(Engine.Calls.AgentConverter(this, out var converter), converter);

        /// A new identifier, owned by the host, for the value of the host datum at iPGxData that the
        /// descriptor iTd describes; typeName, when it names a type, says what the value is used as.
        public ObjectId ConvertToDNType(IntPtr iPGxData, IntPtr iTd, string typeName) =>
            Engine.Result(Engine.Calls.AgentConvertToDNType(this, iPGxData, iTd, typeName, out var id), id);

        /// Writes the identifier's target into the host datum at iPGxData; with freeData the identifier
        /// is disposed and pDNDataObject nulled afterwards, also when the write fails.
        public void ConvertToGXType(ref ObjectId pDNDataObject, IntPtr iPGxData, IntPtr iTd, bool freeData) =>
            Engine.Check(Engine.Calls.AgentConvertToGXType(this, ref pDNDataObject, iPGxData, iTd, freeData));

        // Events

        /// Adds (isRegister true) or removes the host's callback on the event of the identifier's target,
        /// or of the named type for a static event (the null identifier), through a generated sink.
        public void RegisterEvent(bool isRegister, string assemblyName, string assemblyPath, string typeName,
                                  ObjectId objectId, int eType, int eFlags, string eventName, IntPtr viCBRef,
                                  IntPtr cookie, IntPtr userParam) =>
            Engine.Check(Engine.Calls.AgentRegisterEvent(this, isRegister, assemblyName, assemblyPath, typeName,
                                                         objectId, eType, eFlags, eventName, viCBRef, cookie,
                                                         userParam));

        /// A delegate of the named delegate type whose every invocation, on any thread, calls the host's
        /// callback viCBRef as an event delivery would (source kind 3), with write-back when eFlags has
        /// bit 31; its identifier replaces pDelegate's previous one, which is disposed.
        public void CreateDelegate(string assemblyName, string assemblyPath, string delegateTypeName, int eType,
                                   int eFlags, IntPtr viCBRef, IntPtr cookie, IntPtr userParam, ref ObjectId pDelegate) =>
            Engine.Check(Engine.Calls.AgentCreateDelegate(this, assemblyName, assemblyPath, delegateTypeName, eType,
                                                          eFlags, viCBRef, cookie, userParam, ref pDelegate));

        /// The public event of that name under flags, searched through the interfaces an interface
        /// extends; null when there is none.
        private static EventInfo LookupEventInfo(Type type, string eventName, BindingFlags flags) =>
            Engine.Result(Engine.Calls.AgentLookupEventInfo(type, eventName, flags, out var info), info);

        // Reflection catalogue: type information of the host's objects

        /// Fills the host's GXTypeInfo at pTypeInfo for the run-time type of the identifier's target;
        /// an abstract type (seen through a proxy) fails.
        public void GetTypeInfoForObject(ObjectId objectId, IntPtr pTypeInfo) =>
            Engine.Check(Engine.Calls.AgentGetTypeInfoForObject(objectId, pTypeInfo));

        /// Empties what GetTypeInfoForObject put into the record; the record's storage is the host's.
        public void FreeTypeInfo(IntPtr pTypeInfo) => DNObjUtils.FreeTypeInfo(pTypeInfo);

        // Attached to every control the agent creates: asks the control's OLE container to show it.
        private void Control_HandleCreated(object sender, EventArgs e) =>
            Engine.Check(Engine.Calls.AgentControlHandleCreated(sender));
    }
}
