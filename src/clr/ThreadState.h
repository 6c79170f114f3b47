// The thread's collector state around waits: GC-safe regions and locks that wait in them.
//
// Every internal call runs in the GC-unsafe state, as managed code does: it may touch managed
// objects, and a collection waits until it returns or reaches a safepoint. So while GC-unsafe the
// engine never waits on anything that is not the runtime's own (its own locks, another thread, a host
// callback, a function-local static whose initialiser calls the runtime): the thread it waits for may
// itself be waiting for that collection. Such a wait is made inside a GcSafeRegion, where the
// collector neither waits for the thread nor lets it touch managed objects. SafeLock does this for the
// engine's locks, entering the region only when the lock is taken by another thread.
//
// Why not the runtime's monitor (mono_monitor_enter, C#'s `lock` on an object) for the engine's own
// serialisation: its wait is the runtime's, made in whatever state the runtime picks for a caller it
// takes to be managed code, and a thread that waits there from an internal call is one the collector
// waits for. Seen in the cooperative suspend mode: two threads registering events waited in
// mono_monitor_enter for the agent's monitor, the thread holding it had parked for a collection, and the
// collection waited for the two, for ever (the default hybrid mode never showed it). So the engine
// never enters a monitor from C++: state that needs a lock has an engine mutex, held with SafeLock
// (a std::recursive_mutex where the holder may come back on the same thread), even where the managed
// class keeps a lock object of its own.
//
// The regions can be entered in either state: a native export or a runtime callback may arrive
// GC-safe (a platform invoke leaves the thread so), an internal call arrives GC-unsafe. In the
// preemptive suspend mode every region is a no-op.
#pragma once
#include <mutex>
#include <shared_mutex>
#include <mono/metadata/appdomain.h>

// Exported by the runtime, though Debian's headers do not declare them.
extern "C" {
void* mono_threads_enter_gc_safe_region(void** stackdata);
void mono_threads_exit_gc_safe_region(void* cookie, void** stackdata);
void* mono_threads_enter_gc_unsafe_region(void** stackdata);
void mono_threads_exit_gc_unsafe_region(void* cookie, void** stackdata);
}

namespace clr {

namespace transition {
// Each transition takes the address of a local as the thread's stack position and, in the hybrid
// suspend mode, copies the stack between it and the runtime's frame. Made from frames of their own,
// never inlined and free of AddressSanitizer's red zones, the copies read no poisoned memory; a mark
// deeper than the caller's frame only widens what the collector scans. A thread the runtime does
// not know (it has no current domain) has no state to change: the runtime would assert on it.
#define GORIX_TRANSITION __attribute__((noinline, no_sanitize("address"))) inline
GORIX_TRANSITION void* enterSafe() noexcept {
    if (!mono_domain_get())
        return nullptr;
    void* mark = nullptr;
    return mono_threads_enter_gc_safe_region(&mark);
}
GORIX_TRANSITION void exitSafe(void* cookie) noexcept {
    if (!cookie)
        return;
    void* mark = nullptr;
    mono_threads_exit_gc_safe_region(cookie, &mark);
}
GORIX_TRANSITION void* enterUnsafe() noexcept {
    if (!mono_domain_get())
        return nullptr;
    void* mark = nullptr;
    return mono_threads_enter_gc_unsafe_region(&mark);
}
GORIX_TRANSITION void exitUnsafe(void* cookie) noexcept {
    if (!cookie)
        return;
    void* mark = nullptr;
    mono_threads_exit_gc_unsafe_region(cookie, &mark);
}
#undef GORIX_TRANSITION
}  // namespace transition

/// The GC-unsafe state for the life of the object, whatever the state before (restored after): the
/// state in which managed objects may be touched. Threads unknown to the runtime are left alone.
class GcUnsafeRegion {
public:
    GcUnsafeRegion() noexcept : m_cookie(transition::enterUnsafe()) {}
    ~GcUnsafeRegion() { transition::exitUnsafe(m_cookie); }
    GcUnsafeRegion(const GcUnsafeRegion&) = delete;
    GcUnsafeRegion& operator=(const GcUnsafeRegion&) = delete;

private:
    void* m_cookie;
};

/// The GC-safe state for the life of the object, entered from the GC-unsafe state in which every
/// internal call runs (GcSafeRegion without its first step, a transition the engine's many host
/// calls can spare). No managed object may be touched inside.
class GcSafeFromIcall {
public:
    GcSafeFromIcall() noexcept : m_cookie(transition::enterSafe()) {}
    ~GcSafeFromIcall() { transition::exitSafe(m_cookie); }
    GcSafeFromIcall(const GcSafeFromIcall&) = delete;
    GcSafeFromIcall& operator=(const GcSafeFromIcall&) = delete;

private:
    void* m_cookie;
};

/// The GC-safe state for the life of the object, whatever the state before (restored after): the
/// state for waits. No managed object may be touched inside; pointers to them held in the memory of
/// the callers' frames stay valid, as the collector scans the stack of a GC-safe thread (a pointer
/// that only a register holds may not: see StackSlot).
class GcSafeRegion {
public:
    GcSafeRegion() noexcept = default;
    GcSafeRegion(const GcSafeRegion&) = delete;
    GcSafeRegion& operator=(const GcSafeRegion&) = delete;

private:
    GcUnsafeRegion m_unsafe;  // entering the safe state is only valid from the unsafe one
    GcSafeFromIcall m_safe;
};

/// A managed object pointer that a frame keeps across GC-safe regions, held in the frame's own memory.
/// The collector scans a GC-safe thread's stack in place, but takes its registers from the state saved
/// at the thread's last transition. When host code in the region calls into the runtime and returns,
/// that state comes from frames since gone: a pointer held only in a callee-saved register is then
/// neither seen nor pinned, and a collection moves its object (hybrid and cooperative suspend; the
/// preemptive mode reads the live registers). A slot of a live frame is always seen and pins its
/// object. For an object the frame makes and uses after such a region; objects the callers hold are
/// pinned by their frames already.
class StackSlot {
public:
    StackSlot() noexcept = default;
    StackSlot(const StackSlot&) = delete;
    StackSlot& operator=(const StackSlot&) = delete;

    StackSlot& operator=(MonoObject* object) noexcept {
        m_object = object;
        return *this;
    }
    MonoObject* get() const noexcept { return m_object; }

private:
    MonoObject* volatile m_object = nullptr;  // volatile: stored and read in memory, never a register
};

/// Runs a wait (a callable touching no managed object) in the GC-safe state; returns its result.
template <typename Wait>
decltype(auto) waitSafely(Wait&& wait) {
    GcSafeRegion region;
    return static_cast<Wait&&>(wait)();
}

/// An exclusive hold of an engine lock (std::mutex, std::shared_mutex) for the life of the object.
/// When another thread holds it, the wait for it is made in the GC-safe state.
template <typename Mutex>
class SafeLock {
public:
    explicit SafeLock(Mutex& mutex) : m_mutex(mutex) {
        if (!m_mutex.try_lock())
            waitSafely([this] { m_mutex.lock(); });
    }
    ~SafeLock() { m_mutex.unlock(); }
    SafeLock(const SafeLock&) = delete;
    SafeLock& operator=(const SafeLock&) = delete;

private:
    Mutex& m_mutex;
};

/// A shared hold of a reader-writer lock for the life of the object; waits as SafeLock does.
class SafeSharedLock {
public:
    explicit SafeSharedLock(std::shared_mutex& mutex) : m_mutex(mutex) {
        if (!m_mutex.try_lock_shared())
            waitSafely([this] { m_mutex.lock_shared(); });
    }
    ~SafeSharedLock() { m_mutex.unlock_shared(); }
    SafeSharedLock(const SafeSharedLock&) = delete;
    SafeSharedLock& operator=(const SafeSharedLock&) = delete;

private:
    std::shared_mutex& m_mutex;
};

}  // namespace clr
