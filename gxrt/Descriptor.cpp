// Base of gxrt's type descriptors: reference counting, QueryInterface and the base slots.
#include "Descriptor.h"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ArrayDescriptor.h"
#include "ClusterDescriptor.h"
#include "LiveCounters.h"
#include "MeasureDescriptor.h"
#include "RefnumDescriptor.h"

namespace gxrt::detail {

// Carries the COM side shared by gxrt's descriptors: lifetime, interface lookup and the static
// functions behind the base vtable slots. A slot receives the interface pointer, recovers the C++
// object through the owner field stored beside it, and calls the method that does the work. Apart
// from AddRef, Release and Reserved3, the slots run inside slot(), which may return an injected
// failure before the body and turns exceptions into statuses. References start at one and are
// mirrored in a process-wide live counter.
const gorix::IgxTypeDescriptorVtbl Descriptor::kBaseVtbl = GXRT_BASE_SLOTS;

// The vtable address doubles as the identity that from() tests, so a derived class with its own
// interface must pass its own kVtbl, which begins with the base slots. The live counter goes up by
// one here to match the initial value of m_refs.
Descriptor::Descriptor(int32_t kind, int32_t alignment, const void* vtbl) noexcept
    : m_com{{static_cast<const gorix::IgxTypeDescriptorVtbl*>(vtbl)}, this},
      m_kind(kind),
      m_alignment(alignment < 1 ? 1 : alignment) {
    LiveCounters::instance().descriptorRefs.fetch_add(1);
}

Descriptor::~Descriptor() {
    // Nonzero only when a derived constructor threw after this one counted the first reference.
    LiveCounters::instance().descriptorRefs.fetch_sub(m_refs.load());
}

Descriptor* Descriptor::from(gorix::IgxTypeDescriptor* td) noexcept {
    if (!td) return nullptr;
    const void* v = td->lpVtbl;
    // A descriptor class with a new vtable must be added to this test, or its objects are taken
    // for foreign ones.
    if (v != &kBaseVtbl && v != &ArrayDescriptor::kVtbl && v != &ClusterDescriptor::kVtbl &&
        v != &RefnumDescriptor::kVtbl && v != &MeasureDescriptor::kVtbl)
        return nullptr;
    // Works because iface is the first member of ComObject, so both share one address.
    return reinterpret_cast<ComObject*>(td)->owner;
}

uint32_t Descriptor::addRef() noexcept {
    LiveCounters::instance().descriptorRefs.fetch_add(1);
    return m_refs.fetch_add(1) + 1;
}

uint32_t Descriptor::release() noexcept {
    LiveCounters::instance().descriptorRefs.fetch_sub(1);
    uint32_t left = m_refs.fetch_sub(1) - 1;
    // m_refs is 0 by now, so the destructor takes nothing more off the live counter. left is a
    // local and can still be returned after the delete.
    if (left == 0) delete this;
    return left;
}

void Descriptor::holds(const Descriptor& inner) {
    if (inner.m_depth >= Types::kMaxNesting)
        throw std::invalid_argument("gxrt: descriptors nested deeper than " + std::to_string(Types::kMaxNesting) +
                                    " levels");
    // A leaf has depth 1; holding a descriptor of depth 3 makes this one 4, and a shallower one
    // added later changes nothing.
    if (inner.m_depth + 1 > m_depth) m_depth = inner.m_depth + 1;
}

void* Descriptor::align(void* p) const noexcept {
    if (m_alignment <= 1) return p;
    auto a = static_cast<uintptr_t>(m_alignment);
    auto u = reinterpret_cast<uintptr_t>(p);
    // With alignment 4, address 13 becomes 16, 16 stays 16 and null stays null.
    return reinterpret_cast<void*>((u + a - 1) / a * a);
}

int32_t Descriptor::prepareResize(void*, void*) const noexcept { return gorix::hr::kOk; }

bool Descriptor::answers(const gorix::GXIID&) const noexcept { return false; }

int32_t GX_STDCALL Descriptor::QueryInterface(gorix::IgxTypeDescriptor* iface, const gorix::GXIID* iid,
                                              void** out) {
    return slot(FaultPoint::QueryInterface, [&] {
        if (!iid || !out) return gorix::hr::kPointer;
        Descriptor& d = self<Descriptor>(iface);
        if (*iid == gorix::IID_IUnknown || *iid == gorix::IID_IgxTypeDescriptor || d.answers(*iid)) {
            // The pointer handed out needs its own reference; a refused identifier takes none and
            // yields null.
            d.addRef();
            *out = iface;
            return gorix::hr::kOk;
        }
        *out = nullptr;
        return gorix::hr::kNoInterface;
    });
}

// Bypasses slot(), so it is neither counted as a call nor open to injected failures.
uint32_t GX_STDCALL Descriptor::AddRef(gorix::IgxTypeDescriptor* iface) {
    return self<Descriptor>(iface).addRef();
}

uint32_t GX_STDCALL Descriptor::Release(gorix::IgxTypeDescriptor* iface) {
    return self<Descriptor>(iface).release();
}

int32_t GX_STDCALL Descriptor::Reserved3(gorix::IgxTypeDescriptor*) { return gorix::hr::kNotImpl; }

int32_t GX_STDCALL Descriptor::GetKind(gorix::IgxTypeDescriptor* iface, int32_t* kind) {
    return slot(FaultPoint::GetKind, [&] {
        if (!kind) return gorix::hr::kPointer;
        *kind = self<Descriptor>(iface).kind();
        return gorix::hr::kOk;
    });
}

int32_t GX_STDCALL Descriptor::GetDataSize(gorix::IgxTypeDescriptor* iface, int32_t* size) {
    return slot(FaultPoint::GetDataSize, [&] {
        if (!size) return gorix::hr::kPointer;
        *size = self<Descriptor>(iface).dataSize();
        return gorix::hr::kOk;
    });
}

int32_t GX_STDCALL Descriptor::AlignData(gorix::IgxTypeDescriptor* iface, void* in, void** out) {
    return slot(FaultPoint::AlignData, [&] {
        if (!out) return gorix::hr::kPointer;
        *out = self<Descriptor>(iface).align(in);
        return gorix::hr::kOk;
    });
}

int32_t GX_STDCALL Descriptor::ResetData(gorix::IgxTypeDescriptor* iface, void* datum) {
    return slot(FaultPoint::ResetData, [&] {
        if (!datum) return gorix::hr::kPointer;
        return self<Descriptor>(iface).reset(datum);
    });
}

int32_t GX_STDCALL Descriptor::PrepareResize(gorix::IgxTypeDescriptor* iface, void* a, void* b) {
    return slot(FaultPoint::PrepareResize,
                [&] { return self<Descriptor>(iface).prepareResize(a, b); });
}

}  // namespace gxrt::detail
