// What every event delivery repeats, remembered once found: the agent's domain identifier per domain,
// the converters deliveries borrow, the text of each class's type, and the type each text names.
#pragma once
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"

namespace events {

/// Positive caches of delivery: only what was found is kept (a failed request is made again by the
/// next delivery). None holds anything of the host's: the event descriptor is asked per delivery
/// (EventDescriptor). Per-domain entries go when their domain unloads; the class texts go when any
/// domain unloads, as classes may go with it. Thread-safe; every wait for the caches' locks is GC-safe.
class DeliveryCache {
public:
    /// The domain identifier of the current domain's agent (DomainAgent.Instance.DomainId); the
    /// platform's NullReferenceException when the domain has no agent yet.
    static ids::ObjectId agentDomainId();
    /// A converter for one delivery, in the state a new one has (GXConvert.ForDelivery: the agent's
    /// domain identifier, GXFreesCookies false, an empty cookie list): one of the current domain's,
    /// lent until returnConverter(loan), or, when all are out, a new one (loan null). Return it only
    /// once its cookie list is empty again; one that is never returned stays out of the pool.
    static MonoObject* lendConverter(ids::ObjectId domId, void*& loan);
    static void returnConverter(void* loan) noexcept;
    /// A new catalogue string (freed with DNObjUtils::freeAnsiString) holding the full name of the
    /// class's type as Type.ToString gives it.
    static char* nameText(MonoClass* klass);
    /// The type (a System.Type of the current domain) that the text names, as Type.GetType finds it
    /// among the core library's types and this library's; null when neither has it.
    static MonoObject* typeNamed(const char* name);
    /// Forgets the domain's entries and every class text; a listener of ids::DomainLifecycle.
    static void forgetDomain(MonoDomain* domain);
};

}  // namespace events
