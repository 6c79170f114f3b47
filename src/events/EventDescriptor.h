// The host's descriptor for event values, asked for one delivery and released at its end.
#pragma once
#include "native/DescriptorRef.h"
#include "native/DescriptorView.h"

namespace events {

/// One delivery's reference on the descriptor GetGXTypeDescriptorByKind(0x117) gives, released when the
/// owner goes, with its kind and refnum kind for the delivery's conversions: read once per delivery (the
/// reference held keeps them from changing meanwhile), or taken from the thread's previous delivery
/// when the host answered with the same descriptor again.
class EventDescriptor {
public:
    /// The facts of the descriptor a thread's last delivery read them from. A host that makes the
    /// descriptor per request and frees it on its last release hands the thread the same block for the
    /// next request; facts are taken from here only for the descriptor the host has just answered with
    /// (live, as the delivery holds it) when it lies at that address with the same slot table.
    struct LastSeen {
        const void* slots = nullptr;
        native::KnownDescriptor facts;
    };

    EventDescriptor() noexcept = default;
    EventDescriptor(const EventDescriptor&) = delete;
    EventDescriptor& operator=(const EventDescriptor&) = delete;

    /// Asks the host for the descriptor (in the GC-safe state); false, holding nothing, when the host
    /// answers a negative status or no descriptor.
    bool ask();

    gorix::IgxTypeDescriptor* get() const noexcept { return m_ref.get(); }
    /// The descriptor's facts for DescriptorView, found on the first call; null when the host refuses
    /// its kind (the conversions then ask it themselves, and fail as they would). A refused refnum kind
    /// is left unknown, for the conversion that needs it to ask again. `last` is the calling thread's
    /// memo of the previous delivery's facts (DeliveryCache::lastDescriptor).
    const native::KnownDescriptor* known(LastSeen& last);

private:
    native::DescriptorRef<gorix::IgxTypeDescriptor> m_ref;
    native::KnownDescriptor m_known;
    bool m_read = false;
};

}  // namespace events
