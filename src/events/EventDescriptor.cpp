// EventDescriptor: the host's answer to the request, and the facts read from the descriptor it gave.
#include "events/EventDescriptor.h"
#include "native/HostRuntime.h"

namespace events {

bool EventDescriptor::ask() {
    gorix::IgxTypeDescriptor* td = nullptr;
    const int32_t status = native::call<native::GetGXTypeDescriptorByKind>(gorix::kEventDescriptorKind, &td);
    m_ref = native::DescriptorRef<gorix::IgxTypeDescriptor>::adopt(td);
    if (status >= 0 && td)
        return true;
    m_ref = {};
    return false;
}

const native::KnownDescriptor* EventDescriptor::known() {
    if (!m_read) {
        m_read = true;
        const native::DescriptorView view(m_ref.get());
        try {
            m_known.kind = view.kind();
            m_known.descriptor = m_ref.get();
            m_known.refnumKind = view.refnumKind().value_or(-1);
        } catch (...) {
            // What the host would not tell is asked again where a conversion needs it.
        }
    }
    return m_known.descriptor ? &m_known : nullptr;
}

}  // namespace events
