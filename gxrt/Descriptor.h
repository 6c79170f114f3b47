// Base of gxrt's type descriptors: the COM object, reference count and the shared slots.
#pragma once
#include "gorix/Unaligned.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "FaultTable.h"
#include "gorix/TypeDescriptors.h"
#include "gorix/gxrtTesting.h"

namespace gxrt::detail {

/// A reference-counted descriptor whose address of m_com is the COM interface pointer.
class Descriptor {
public:
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    virtual ~Descriptor();

    /// Wraps a new descriptor into the reference its builder returns.
    template <class T, class... A>
    static TypeRef make(A&&... args) {
        T* d = new T(std::forward<A>(args)...);  // owned by its reference count from here on
        return TypeRef::Adopt(d->com());
    }
    /// The gxrt descriptor behind an interface pointer, or null for a foreign one.
    static Descriptor* from(gorix::IgxTypeDescriptor* td) noexcept;

    /// The interface pointer (no new reference).
    gorix::IgxTypeDescriptor* com() noexcept { return &m_com.iface; }
    uint32_t addRef() noexcept;
    uint32_t release() noexcept;

    int32_t kind() const noexcept { return m_kind; }
    /// Where a datum starts at or after p.
    virtual void* align(void* p) const noexcept;
    /// Alignment AlignData applies: 1 for byte-packed data.
    int32_t alignment() const noexcept { return m_alignment; }
    /// Alignment the datum would have in a C struct.
    virtual int32_t naturalAlignment() const noexcept = 0;
    /// Bytes per datum.
    virtual int32_t dataSize() const noexcept = 0;
    /// Leaves a valid datum at the location; a COM status.
    virtual int32_t reset(void* datum) const noexcept = 0;
    /// Frees everything the datum owns, containers included; the location ends null or zero.
    virtual int32_t dispose(void* datum) const noexcept { return reset(datum); }
    /// Slot 8; only arrays do anything.
    virtual int32_t prepareResize(void* location, void* other) const noexcept;
    /// True for the derived interface identifier this descriptor answers.
    virtual bool answers(const gorix::GXIID& iid) const noexcept;
    /// The same type with naturally aligned data, as an aligned cluster's element.
    virtual TypeRef alignedCopy() const = 0;

    // The base slots, shared by every vtable.
    static int32_t GX_STDCALL QueryInterface(gorix::IgxTypeDescriptor* self, const gorix::GXIID* iid,
                                             void** out);
    static uint32_t GX_STDCALL AddRef(gorix::IgxTypeDescriptor* self);
    static uint32_t GX_STDCALL Release(gorix::IgxTypeDescriptor* self);
    static int32_t GX_STDCALL Reserved3(gorix::IgxTypeDescriptor* self);
    static int32_t GX_STDCALL GetKind(gorix::IgxTypeDescriptor* self, int32_t* kind);
    static int32_t GX_STDCALL GetDataSize(gorix::IgxTypeDescriptor* self, int32_t* size);
    static int32_t GX_STDCALL AlignData(gorix::IgxTypeDescriptor* self, void* in, void** out);
    static int32_t GX_STDCALL ResetData(gorix::IgxTypeDescriptor* self, void* datum);
    static int32_t GX_STDCALL PrepareResize(gorix::IgxTypeDescriptor* self, void* a, void* b);
    /// The vtable of a descriptor with no derived interface.
    static const gorix::IgxTypeDescriptorVtbl kBaseVtbl;

protected:
    Descriptor(int32_t kind, int32_t alignment, const void* vtbl) noexcept;
    /// Counts a descriptor this one holds in its depth; std::invalid_argument past
    /// Types::kMaxNesting levels.
    void holds(const Descriptor& inner);
    /// The descriptor behind a slot's self pointer.
    template <class T>
    static T& self(void* iface) noexcept {
        return static_cast<T&>(*reinterpret_cast<ComObject*>(iface)->owner);
    }
    /// Runs a slot body: counts the call, fires an armed failure, maps exceptions to statuses.
    template <class F>
    static int32_t slot(FaultPoint point, F&& body) noexcept {
        if (auto injected = FaultTable::instance().enter(point)) return *injected;
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return gorix::hr::kOutOfMemory;
        } catch (...) {
            return gorix::hr::kFail;
        }
    }

private:
    struct ComObject {
        gorix::IgxTypeDescriptor iface;
        Descriptor* owner;
    };
    ComObject m_com;
    std::atomic<uint32_t> m_refs{1};
    int32_t m_kind;
    int32_t m_alignment;
    int32_t m_depth = 1;  ///< levels from this descriptor down to its deepest leaf
};

/// Initialiser of the base slots inside a derived vtable.
#define GXRT_BASE_SLOTS                                                                          \
    {&Descriptor::QueryInterface, &Descriptor::AddRef,        &Descriptor::Release,               \
     &Descriptor::Reserved3,      &Descriptor::GetKind,       &Descriptor::GetDataSize,           \
     &Descriptor::AlignData,      &Descriptor::ResetData,     &Descriptor::PrepareResize}


}  // namespace gxrt::detail
