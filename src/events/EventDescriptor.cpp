// EventDescriptor: the host's answer to the request, and the facts of the descriptor it gave, remembered
// per thread for the descriptor it was given last.
#include "events/EventDescriptor.h"
#include "native/HostRuntime.h"

namespace events {

namespace {
/// The facts of the descriptor this thread's last delivery read them from. A host that makes the
/// descriptor per request and frees it on its last release hands the thread the same block for the
/// next request; facts are taken from here only for the descriptor the host has just answered with
/// (live, as the delivery holds it) when it lies at that address with the same slot table.
struct LastSeen {
    const void* slots = nullptr;
    native::KnownDescriptor facts;
};
thread_local LastSeen t_lastSeen;
}  // namespace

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
    if (m_read)
        return m_known.descriptor ? &m_known : nullptr;
    m_read = true;
    gorix::IgxTypeDescriptor* td = m_ref.get();
    LastSeen& last = t_lastSeen;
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
