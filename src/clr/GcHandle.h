// Move-only owners of Mono GC handles: strong handles keep an object alive, weak ones do not.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace clr {

/// Owns one GC handle; freed in the destructor.
class GcHandle {
public:
    GcHandle() noexcept = default;
    /// A new strong (Normal) handle on obj; an empty owner for null.
    static GcHandle strong(MonoObject* obj);
    /// A new weak handle on obj that does not follow it through finalisation.
    static GcHandle weak(MonoObject* obj);
    /// Takes over a handle value that the caller allocated.
    static GcHandle adopt(uint32_t value) noexcept { return GcHandle(value); }

    GcHandle(GcHandle&& other) noexcept : m_value(other.release()) {}
    GcHandle& operator=(GcHandle&& other) noexcept;
    GcHandle(const GcHandle&) = delete;
    GcHandle& operator=(const GcHandle&) = delete;
    ~GcHandle() { reset(); }

    /// The object, or null for an empty owner or a collected weak target.
    MonoObject* target() const noexcept;
    uint32_t value() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != 0; }
    /// Gives up ownership and returns the value.
    uint32_t release() noexcept;
    void reset() noexcept;

private:
    explicit GcHandle(uint32_t value) noexcept : m_value(value) {}
    uint32_t m_value = 0;
};

}  // namespace clr
