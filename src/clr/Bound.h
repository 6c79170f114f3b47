// Runtime look-ups (classes, methods, fields) made once, when the internal calls are registered.
//
// A look-up the engine needs is declared at namespace scope as a Bound, never as a function-local
// static: the first call of such a static initialises it under a lock (the guard of the C++ runtime),
// and a thread waiting there in the GC-unsafe state stalls every collection while the initialising
// thread waits for one inside the runtime. Bound values are all made by bindAll(), which the
// registration of the internal calls runs before any call can need them; a look-up that fails there
// stops the start loudly, naming what was missing.
#pragma once
#include <atomic>
#include <optional>
#include <utility>

namespace clr {

/// The part of every Bound that bindAll walks.
class BoundBase {
public:
    BoundBase(const BoundBase&) = delete;
    BoundBase& operator=(const BoundBase&) = delete;

protected:
    BoundBase() noexcept;
    ~BoundBase() = default;
    /// Binds this value now when it is not bound yet (a look-up may use another one); throws when a
    /// value is used outside binding before bindAll ran. Inline: every read of a bound value asks.
    void ensure() const {
        if (!m_bound.load(std::memory_order_acquire))
            bindNow();
    }

private:
    friend void bindAll();
    void bindNow() const;
    virtual void bind() = 0;
    BoundBase* m_next;
    mutable std::atomic<bool> m_bound{false};
};

/// One runtime look-up: the function runs once, at registration; reading gives its result.
template <typename T>
class Bound final : public BoundBase {
public:
    using LookUp = T (*)();
    explicit Bound(LookUp lookUp) noexcept : m_lookUp(lookUp) {}

    const T& get() const {
        ensure();
        return *m_value;
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    operator const T&() const { return get(); }

private:
    void bind() override { m_value.emplace(m_lookUp()); }
    LookUp m_lookUp;
    std::optional<T> m_value;
};

/// Makes every Bound value of the engine, once per process (later calls return at once). Throws
/// std::logic_error naming the first look-up that failed. Runs GC-unsafe; concurrent callers wait
/// GC-safe for the first.
void bindAll();

}  // namespace clr
