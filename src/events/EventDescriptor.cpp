// EventDescriptor: the host's answer to the request, and the facts of the descriptor it gave, taken from
// the thread's memo for the descriptor it was given last.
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

const native::KnownDescriptor* EventDescriptor::known(LastSeen& last) {
    if (m_read)
        return m_known.descriptor ? &m_known : nullptr;
    m_read = true;
    gorix::IgxTypeDescriptor* td = m_ref.get();
    if (last.facts.descriptor == td && last.slots == td->lpVtbl) {
        m_known = last.facts;
        return &m_known;
    }
    const native::DescriptorView view(td);
    try {
        m_known.kind = view.kind();
        m_known.descriptor = td;
        m_known.refnumKind = view.refnumKind().value_or(-1);
        last = LastSeen{td->lpVtbl, m_known};
    } catch (...) {
        // What the host would not tell is asked again where a conversion needs it (and not remembered).
    }
    return m_known.descriptor ? &m_known : nullptr;
}

}  // namespace events
