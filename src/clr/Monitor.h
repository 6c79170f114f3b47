// A scoped hold of an object's monitor (the lock of C#'s `lock` statement).
#pragma once
#include <mono/metadata/object.h>

namespace clr {

/// Enters the monitor of an object for the life of the guard; re-entrant on the same thread.
class MonitorLock {
public:
    /// obj must not be null; it stays reachable through this stack object while held.
    explicit MonitorLock(MonoObject* obj) : m_obj(obj) { mono_monitor_enter(m_obj); }
    ~MonitorLock() { mono_monitor_exit(m_obj); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    MonoObject* m_obj;
};

}  // namespace clr
