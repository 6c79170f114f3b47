// SyncInvokeTable: a Hashtable of key -> boxed weak GC handle value, guarded by a re-entrant monitor.
#include "broker/SyncInvokeTable.h"
#include <cstdint>
#include "clr/GcHandle.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Monitor.h"

namespace broker {

namespace {
MonoClass* hashtable() {
    static MonoClass* const klass = clr::corlibClass("System.Collections", "Hashtable");
    return klass;
}

const clr::Method& getItem() {
    static const clr::Method m(hashtable(), "get_Item(object)");
    return m;
}

/// The handle value stored under key, or 0 when there is no entry. A null key is refused by the Hashtable.
uint32_t storedHandle(MonoObject* table, MonoObject* key) {
    void* args[] = {key};
    MonoObject* boxed = getItem().invokeVirtual(table, args);
    return boxed ? static_cast<uint32_t>(*static_cast<intptr_t*>(mono_object_unbox(boxed))) : 0;
}

/// Removes key's entry and releases its weak handle; the caller holds the lock.
void removeLocked(MonoObject* table, MonoObject* key) {
    static const clr::Method removeItem(hashtable(), "Remove(object)");
    uint32_t old = storedHandle(table, key);
    void* args[] = {key};
    removeItem.invokeVirtual(table, args);
    clr::GcHandle::adopt(old).reset();
}

struct TableFields {
    clr::Field lock{SyncInvokeTable::managedClass(), "m_lock"};
    clr::Field table{SyncInvokeTable::managedClass(), "m_syncInvokeTable"};
};

const TableFields& fields() {
    static const TableFields f;
    return f;
}
}  // namespace

MonoClass* SyncInvokeTable::managedClass() {
    static MonoClass* const klass = clr::bridgeClass("SyncInvokeTable");
    return klass;
}

MonoClass* SyncInvokeTable::synchronizeInvoke() {
    static MonoClass* const klass =
        clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                           "System.ComponentModel", "ISynchronizeInvoke");
    return klass;
}

MonoObject* SyncInvokeTable::create() {
    static const clr::Method ctor(managedClass(), ".ctor()");
    MonoObject* obj = mono_object_new(mono_domain_get(), managedClass());
    ctor.invoke(obj);
    return obj;
}

void SyncInvokeTable::add(MonoObject* table, MonoObject* lock, MonoObject* key, MonoObject* control) {
    static const clr::Method setItem(hashtable(), "set_Item(object,object)");
    clr::GcHandle weak = clr::GcHandle::weak(control);  // before the lock, as the table's users expect
    intptr_t value = weak.value();
    clr::MonitorLock held(lock);
    uint32_t old = storedHandle(table, key);
    void* args[] = {key, mono_value_box(mono_domain_get(), mono_get_intptr_class(), &value)};
    setItem.invokeVirtual(table, args);
    weak.release();  // the table owns it now
    clr::GcHandle::adopt(old).reset();
}

void SyncInvokeTable::remove(MonoObject* table, MonoObject* lock, MonoObject* key) {
    clr::MonitorLock held(lock);
    removeLocked(table, key);
}

void SyncInvokeTable::lookup(MonoObject* table, MonoObject* lock, MonoObject* key, MonoObject** control) {
    clr::MonitorLock held(lock);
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
