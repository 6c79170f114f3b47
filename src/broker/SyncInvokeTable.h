// Native members of SyncInvokeTable: the domain's map from objects to weak handles of their controls.
#pragma once
#include <mono/metadata/object.h>

namespace broker {

/// Every access holds the engine's lock of the tables (the lock object passed in is not entered: see the
/// .cpp); weak handles are allocated before it is taken.
class SyncInvokeTable {
public:
    static MonoClass* managedClass();
    /// A new, empty managed table in the current domain.
    static MonoObject* create();

    // Internal calls: the managed table's two fields come as arguments.
    static void add(MonoObject* table, MonoObject* lock, MonoObject* key, MonoObject* control);
    static void remove(MonoObject* table, MonoObject* lock, MonoObject* key);
    static void lookup(MonoObject* table, MonoObject* lock, MonoObject* key, MonoObject** control);

    // The same operations on a managed SyncInvokeTable object, for the engine's own use.
    static void addControl(MonoObject* self, MonoObject* key, MonoObject* control);
    static void removeControl(MonoObject* self, MonoObject* key);
    /// The control recorded for key (an ISynchronizeInvoke), or null.
    static MonoObject* lookupControl(MonoObject* self, MonoObject* key);

    /// System.ComponentModel.ISynchronizeInvoke.
    static MonoClass* synchronizeInvoke();
};

}  // namespace broker
