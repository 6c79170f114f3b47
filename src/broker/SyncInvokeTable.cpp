// SyncInvokeTable: a Hashtable of key -> boxed weak GC handle value, guarded by a re-entrant engine lock.
#include "broker/SyncInvokeTable.h"
#include <cstdint>
#include <mutex>
#include "clr/Bound.h"
#include "clr/GcHandle.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/ThreadState.h"

namespace broker {

namespace {
// Maps keys to controls without keeping the controls alive: a managed Hashtable stores, for each
// key, a boxed IntPtr whose value is a weak GC handle. add, remove and lookup work on a bare table
// and its lock object, while the variants ending in Control read both from a managed object's
// fields and forward to them. The table owns a handle from the moment its entry is stored, so the
// code that replaces or removes an entry must also free the handle, under the same lock. lookup
// cleans up as it reads, dropping an entry whose control is gone.
const clr::Bound<MonoClass*> g_hashtableClass{[] { return clr::corlibClass("System.Collections", "Hashtable"); }};
const clr::Bound<clr::Method> g_hashtableGetItem{[] { return clr::Method(g_hashtableClass, "get_Item(object)"); }};
const clr::Bound<clr::Method> g_hashtableSetItem{[] {
    return clr::Method(g_hashtableClass, "set_Item(object,object)");
}};
const clr::Bound<clr::Method> g_hashtableRemove{[] { return clr::Method(g_hashtableClass, "Remove(object)"); }};

const clr::Bound<MonoClass*> g_syncInvokeTableClass{[] { return clr::bridgeClass("SyncInvokeTable"); }};
const clr::Bound<clr::Method> g_syncInvokeTableCtor{[] { return clr::Method(g_syncInvokeTableClass, ".ctor()"); }};
// System.dll, which Korrand.Gorix references, so it is loaded before the calls are registered.
const clr::Bound<MonoClass*> g_synchronizeInvokeClass{[] {
    return clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                              "System.ComponentModel", "ISynchronizeInvoke");
}};

/// Guards every table's entries. Not the table's lock object (m_lock): a thread waiting for a monitor
/// entered from the engine can hold up a collection (see clr/ThreadState.h). Re-entrant, as a key's
/// GetHashCode or Equals may reach the table again on the same thread.
std::recursive_mutex g_tablesLock;

class Held {
public:
    Held() : m_lock(g_tablesLock) {}

private:
    clr::SafeLock<std::recursive_mutex> m_lock;
};

const clr::Method& getItem() {
    return g_hashtableGetItem;
}

/// The handle value stored under key, or 0 when there is no entry. A null key is refused by the Hashtable.
uint32_t storedHandle(MonoObject* table, MonoObject* key) {
    void* args[] = {key};
    MonoObject* boxed = getItem().invokeVirtual(table, args);
    return boxed ? static_cast<uint32_t>(*static_cast<intptr_t*>(mono_object_unbox(boxed))) : 0;
}

/// Removes key's entry and releases its weak handle; the caller holds the lock.
void removeLocked(MonoObject* table, MonoObject* key) {
    // The entry holds the only record of the handle, so it is read before Remove discards it. For
    // an unknown key it is 0 and Remove changes nothing.
    uint32_t old = storedHandle(table, key);
    void* args[] = {key};
    g_hashtableRemove->invokeVirtual(table, args);
    clr::GcHandle::adopt(old).reset();
}

// The fields are found by these texts, so renaming either one in the managed class must be matched
// here.
struct TableFields {
    clr::Field lock{SyncInvokeTable::managedClass(), "m_lock"};
    clr::Field table{SyncInvokeTable::managedClass(), "m_syncInvokeTable"};
};

const clr::Bound<TableFields> g_tableFields{[] { return TableFields(); }};

const TableFields& fields() {
    return g_tableFields;
}
}  // namespace

MonoClass* SyncInvokeTable::managedClass() {
    return g_syncInvokeTableClass;
}

MonoClass* SyncInvokeTable::synchronizeInvoke() {
    return g_synchronizeInvokeClass;
}

MonoObject* SyncInvokeTable::create() {
    // mono_object_new only allocates zeroed memory; both fields stay null until the constructor
    // has run.
    MonoObject* obj = mono_object_new(mono_domain_get(), managedClass());
    g_syncInvokeTableCtor->invoke(obj);
    return obj;
}

void SyncInvokeTable::add(MonoObject* table, MonoObject* /*lock*/, MonoObject* key, MonoObject* control) {
    clr::GcHandle weak = clr::GcHandle::weak(control);  // before the lock, as the table's users expect
    intptr_t value = weak.value();
    const Held held;
    uint32_t old = storedHandle(table, key);
    void* args[] = {key, mono_value_box(mono_domain_get(), mono_get_intptr_class(), &value)};
    g_hashtableSetItem->invokeVirtual(table, args);
    weak.release();  // the table owns it now
    clr::GcHandle::adopt(old).reset();
}

void SyncInvokeTable::remove(MonoObject* table, MonoObject* /*lock*/, MonoObject* key) {
    const Held held;
    removeLocked(table, key);
}

void SyncInvokeTable::lookup(MonoObject* table, MonoObject* /*lock*/, MonoObject* key, MonoObject** control) {
    const Held held;
    *control = nullptr;
    void* args[] = {key};
    MonoObject* boxed = getItem().invokeVirtual(table, args);
    if (!boxed)
        return;
    auto value = static_cast<uint32_t>(*static_cast<intptr_t*>(mono_object_unbox(boxed)));
    MonoObject* target = value ? mono_gchandle_get_target(value) : nullptr;
    if (target && mono_object_isinst(target, synchronizeInvoke())) {
        clr::store(control, target);
        return;
    }
    removeLocked(table, key);  // the control was collected
}

void SyncInvokeTable::addControl(MonoObject* self, MonoObject* key, MonoObject* control) {
    // Checked first because the table and the lock are both read out of self.
    if (!self)
        clr::throwNullReference();
    add(fields().table.object(self), fields().lock.object(self), key, control);
}

void SyncInvokeTable::removeControl(MonoObject* self, MonoObject* key) {
    if (!self)
        clr::throwNullReference();
    remove(fields().table.object(self), fields().lock.object(self), key);
}

MonoObject* SyncInvokeTable::lookupControl(MonoObject* self, MonoObject* key) {
    if (!self)
        clr::throwNullReference();
    MonoObject* control = nullptr;
    lookup(fields().table.object(self), fields().lock.object(self), key, &control);
    return control;
}

}  // namespace broker
