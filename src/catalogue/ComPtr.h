// A move-only owner of one COM reference.
#pragma once
#include <utility>

namespace catalogue {

/// Owns one reference to a COM object; Release on destruction.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    /// Takes over a reference the caller was given (a new object, an out parameter).
    static ComPtr adopt(T* object) noexcept { return ComPtr(object); }
    /// Adds a reference of its own to an object the caller only borrows.
    static ComPtr borrow(T* object) noexcept {
        if (object)
            object->AddRef();
        return ComPtr(object);
    }
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (m_object)
            m_object->Release();
    }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    /// Gives up the reference to the caller.
    T* release() noexcept { return std::exchange(m_object, nullptr); }

private:
    explicit ComPtr(T* object) noexcept : m_object(object) {}
    T* m_object = nullptr;
};

}  // namespace catalogue
