// What every event delivery repeats, remembered once found: the agent's domain identifier per domain,
// the converters deliveries borrow, the text of each class's type, and the type each text names.
#pragma once
#include <mono/metadata/object.h>
#include "convert/TypeHint.h"
#include "events/EventDescriptor.h"
#include "ids/ObjectId.h"
#include "native/LiveCounts.h"

namespace events {

/// Positive caches of delivery: only what was found is kept (a failed request is made again by the
/// next delivery). None holds anything of the host's: the event descriptor is asked per delivery
/// (EventDescriptor). Per-domain entries go when their domain unloads; the class texts go when any
/// domain unloads, as classes may go with it. Thread-safe; every wait for the caches' locks is GC-safe.
/// One instance serves one delivery on its thread: it finds the thread's memos once, and the current
/// domain's state on first use, so the delivery reads no thread-local or per-domain entry again.
class DeliveryCache {
public:
    /// The calling thread's caches.
    DeliveryCache() noexcept;
    DeliveryCache(const DeliveryCache&) = delete;
    DeliveryCache& operator=(const DeliveryCache&) = delete;

    /// The domain identifier of the current domain's agent (DomainAgent.Instance.DomainId); the
    /// platform's NullReferenceException when the domain has no agent yet.
    ids::ObjectId agentDomainId();
    /// A converter for one delivery, in the state a new one has (GXConvert.ForDelivery: the agent's
    /// domain identifier, GXFreesCookies false, an empty cookie list): one of the current domain's,
    /// lent until returnConverter(loan), or, when all are out, a new one (loan null). Return it only
    /// once its cookie list is empty again; one that is never returned stays out of the pool.
    MonoObject* lendConverter(ids::ObjectId domId, void*& loan);
    static void returnConverter(void* loan) noexcept;
    /// A new catalogue string (freed with DNObjUtils::freeAnsiString, and counted in `counts`) holding
    /// the full name of the class's type as Type.ToString gives it.
    char* nameText(MonoClass* klass, native::LiveCounts::Local& counts);
    /// The hint of the type (a System.Type of the current domain) that the text names, as Type.GetType
    /// finds it among the core library's types and this library's; no hint when neither has it.
    convert::TypeHint hintNamed(const char* name);
    /// The thread's memo of the event descriptor its last delivery saw.
    EventDescriptor::LastSeen& lastDescriptor() noexcept;
    /// Forgets the domain's entries and every class text; a listener of ids::DomainLifecycle.
    static void forgetDomain(MonoDomain* domain);

    struct Thread;
    struct Domain;

private:
    Domain& domain();

    Thread& m_thread;
    Domain* m_domain = nullptr;
};

}  // namespace events
