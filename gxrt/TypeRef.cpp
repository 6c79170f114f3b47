// Reference type over any COM-layout type descriptor.
#include <stdexcept>

#include "gorix/gxrt.h"

namespace gxrt {

// Owns one reference to a type descriptor and gives it back through the descriptor's own vtable.
// Adopt takes over a reference the caller already holds, while Borrow adds one of its own; a null
// pointer gives an empty TypeRef in both. Moves and release() hand the reference on without
// touching the count.
TypeRef TypeRef::Adopt(gorix::IgxTypeDescriptor* td) noexcept { return TypeRef(td); }

TypeRef TypeRef::Borrow(gorix::IgxTypeDescriptor* td) noexcept {
    if (td) td->lpVtbl->AddRef(td);
    return TypeRef(td);
}

TypeRef::TypeRef(TypeRef&& other) noexcept : m_td(other.m_td) { other.m_td = nullptr; }

TypeRef& TypeRef::operator=(TypeRef&& other) noexcept {
    // Without this test a self-move would null m_td and release the reference it should keep.
    if (this != &other) {
        gorix::IgxTypeDescriptor* old = m_td;
        m_td = other.m_td;  // update the owner before releasing
        other.m_td = nullptr;
        if (old) old->lpVtbl->Release(old);
    }
    return *this;
}

TypeRef::~TypeRef() {
    if (m_td) m_td->lpVtbl->Release(m_td);
}

// The caller now owes the Release; the destructor finds null and does nothing.
gorix::IgxTypeDescriptor* TypeRef::release() noexcept {
    gorix::IgxTypeDescriptor* td = m_td;
    m_td = nullptr;
    return td;
}

int32_t TypeRef::kind() const {
    int32_t k = 0;
    // An empty TypeRef is a caller's mistake (logic_error); a negative status from the descriptor
    // is a runtime_error.
    if (!m_td) throw std::logic_error("gxrt: empty TypeRef");
    int32_t hr = m_td->lpVtbl->GetKind(m_td, &k);
    if (hr < 0) throw std::runtime_error("gxrt: GetKind failed");
    return k;
}

int32_t TypeRef::dataSize() const {
    int32_t s = 0;
    if (!m_td) throw std::logic_error("gxrt: empty TypeRef");
    int32_t hr = m_td->lpVtbl->GetDataSize(m_td, &s);
    if (hr < 0) throw std::runtime_error("gxrt: GetDataSize failed");
    return s;
}

}  // namespace gxrt
