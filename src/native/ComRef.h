// A move-only owner of one COM reference, for every interface the engine holds a reference on.
#pragma once
#include <utility>

namespace native {

/// One reference on a COM object, released when the owner goes. Calls says how the object counts
/// references: Calls::addRef(object) and Calls::release(object).
template <typename T, typename Calls>
class ComRef {
public:
    ComRef() noexcept = default;
    /// Takes over a reference the caller was given (a new object, an out parameter).
    static ComRef adopt(T* object) noexcept { return ComRef(object); }
    /// Adds a reference of its own to an object the caller only borrows.
    static ComRef borrow(T* object) noexcept {
        if (object)
            Calls::addRef(object);
        return ComRef(object);
    }
    ComRef(ComRef&& other) noexcept : m_object(other.release()) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(nullptr); }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    /// Gives the reference up to the caller.
    T* release() noexcept { return std::exchange(m_object, nullptr); }

private:
    explicit ComRef(T* object) noexcept : m_object(object) {}
    void reset(T* object) noexcept {
        T* old = std::exchange(m_object, object);  // the owner is updated before the release
        if (old)
            Calls::release(old);
    }

    T* m_object = nullptr;
};

/// Reference counting of objects whose interface declares AddRef and Release as C++ members.
struct MemberRefCounting {
    template <typename T>
    static void addRef(T* object) noexcept {
        object->AddRef();
    }
    template <typename T>
    static void release(T* object) noexcept {
        object->Release();
    }
};

}  // namespace native
