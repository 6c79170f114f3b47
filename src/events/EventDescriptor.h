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
    EventDescriptor() noexcept = default;
    EventDescriptor(const EventDescriptor&) = delete;
    EventDescriptor& operator=(const EventDescriptor&) = delete;

    /// Asks the host for the descriptor (in the GC-safe state); false, holding nothing, when the host
    /// answers a negative status or no descriptor.
    bool ask();

    gorix::IgxTypeDescriptor* get() const noexcept { return m_ref.get(); }
    /// The descriptor's facts for DescriptorView, found on the first call; null when the host refuses
    /// its kind (the conversions then ask it themselves, and fail as they would). A refused refnum kind
    /// is left unknown, for the conversion that needs it to ask again.
    const native::KnownDescriptor* known();

private:
    native::DescriptorRef<gorix::IgxTypeDescriptor> m_ref;
    native::KnownDescriptor m_known;
    bool m_read = false;
};

}  // namespace events
