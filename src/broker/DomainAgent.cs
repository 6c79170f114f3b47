// The host's entry object into one application domain: creates, finds and frees objects by ObjectId.
using System;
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
        public AppDomain AppDomain => AppDomain.CurrentDomain;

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

        /// Disposes the identifier.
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
    }
}
