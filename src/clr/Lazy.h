// A runtime look-up made on first use, for the few that load an assembly the engine may never need.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include "clr/ThreadState.h"

namespace clr {

/// Like a function-local static, but a thread that finds another one making the value waits for it
/// in the GC-safe state (see ThreadState.h), so a collection the maker waits for never waits on it.
/// Declared at namespace scope; a failed look-up is tried again by the next reader.
template <typename T>
class Lazy {
public:
    using LookUp = T (*)();
    explicit constexpr Lazy(LookUp lookUp) noexcept : m_lookUp(lookUp) {}
    Lazy(const Lazy&) = delete;
    Lazy& operator=(const Lazy&) = delete;

    const T& get() const {
        if (!m_ready.load(std::memory_order_acquire)) {
            SafeLock<std::mutex> hold(m_lock);
            if (!m_ready.load(std::memory_order_relaxed)) {
                m_value.emplace(m_lookUp());
                m_ready.store(true, std::memory_order_release);
            }
        }
        return *m_value;
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

private:
    LookUp m_lookUp;
    mutable std::mutex m_lock;
    mutable std::optional<T> m_value;
    mutable std::atomic<bool> m_ready{false};
};

}  // namespace clr
