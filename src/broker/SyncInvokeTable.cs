// The per-domain table of objects obtained through a UI control, each mapped to a weak handle of its control.
using System.Collections;
using System.ComponentModel;

namespace Korrand.Gorix
{
    /// Objects handed out through a control, so that calls on them go to the control's thread.
    /// Keys are held strongly and compared by equality; controls are held weakly.
    sealed class SyncInvokeTable
    {
        private readonly object m_lock = new object();
        private readonly Hashtable m_syncInvokeTable = new Hashtable();

        /// An empty table with its own lock.
        internal SyncInvokeTable() { }

        /// Records key as belonging to control, replacing any earlier entry for key.
        internal void AddControl(object key, ISynchronizeInvoke control) =>
            Engine.Check(Engine.Calls.SyncTableAdd(m_syncInvokeTable, m_lock, key, control));

        /// Forgets key; a key that is not there is no error.
        internal void RemoveControl(object key) =>
            Engine.Check(Engine.Calls.SyncTableRemove(m_syncInvokeTable, m_lock, key));

        /// The control recorded for key, or null (an entry whose control was collected is removed).
        internal ISynchronizeInvoke LookupControl(object key) =>
            Engine.Result(Engine.Calls.SyncTableLookup(m_syncInvokeTable, m_lock, key, out var control), control);
    }
}
