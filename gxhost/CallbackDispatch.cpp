// The host runtime's callback dispatch as subscriptions and delegates use it, and the deliveries it makes.
#include "CallbackDispatch.h"
#include <dlfcn.h>
#include <string>
#include "Bridge.h"

namespace gxhost::detail {

namespace {

/// What the dispatch keeps for one callable; deleted by the dispatch when it lets go. The gate (and
/// the callable in it) is shared with the subscription or delegate, which closes it when it ends.
struct Context {
    Agent agent;
    std::shared_ptr<DeliveryGate> gate;
    bool hasResult = false;
};

int32_t deliver(void* context, gorix::GXEventCbkInfo* record) {
    auto* c = static_cast<Context*>(context);
    try {
        EventDelivery delivery(c->agent, *record, c->hasResult);
        // A delivery that comes after the end (its raiser took the delegate before it was removed)
        // never reaches the callable: the host has no callback for it any more.
        return c->gate->run(delivery).value_or(gxrt::status::kNotFound);
    } catch (...) {
        return gxrt::status::kCallbackFailed;
    }
}

void release(void* context) {
    delete static_cast<Context*>(context);
}

/// Frees the identifier that came with a delivery's cookie, in the domain it belongs to.
void freeDeliveryIdentifier(int32_t domainId, int32_t objectId) noexcept {
    try {
        started().getAgentForDomain(domainId).freeInstance(objectId);
    } catch (...) {
        // A domain that went meanwhile took its identifiers with it.
    }
}

}  // namespace

CallbackDispatch CallbackDispatch::find() {
    CallbackDispatch d;
    void* module = dlopen("libgxrt.so", RTLD_LAZY | RTLD_NOLOAD);
    void* scope = module ? module : RTLD_DEFAULT;
    d.m_add = reinterpret_cast<decltype(d.m_add)>(dlsym(scope, "GXRTAddEventCallback"));
    d.m_remove = reinterpret_cast<decltype(d.m_remove)>(dlsym(scope, "GXRTRemoveEventCallback"));
    if (!d.m_add || !d.m_remove)
        fail("no host runtime with a callback dispatch (libgxrt.so) is loaded");
    // The identifiers of a delivery's values are no callable's: freed when the bridge releases
    // their cookies (a host runtime without this entry leaves that to the host's own hook).
    if (auto setRelease = reinterpret_cast<decltype(&gxrt::GXRTSetIdentifierRelease)>(
            dlsym(scope, "GXRTSetIdentifierRelease")))
        setRelease(&freeDeliveryIdentifier);
    return d;
}

int32_t CallbackDispatch::add(std::atomic<int32_t>& next, const Agent& agent, std::shared_ptr<DeliveryGate> gate,
                              bool hasResult) const {
    auto context = std::make_unique<Context>(Context{agent, std::move(gate), hasResult});
    for (;;) {
        const int32_t reference = next.fetch_add(1);
        if (reference == 0)
            continue;
        const int32_t status = m_add(reference, &deliver, context.get(), &release);
        if (status == gxrt::status::kOk) {
            context.release();  // the dispatch owns it now
            return reference;
        }
        if (status != gxrt::status::kInUse)
            fail("the host runtime refused the callback (" + std::to_string(status) + ")");
    }
}

}  // namespace gxhost::detail
