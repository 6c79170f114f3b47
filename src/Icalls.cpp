// The registration of the internal calls, and the adapter that keeps every C++ failure inside the engine.
#include <mono/metadata/exception.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>
#include <mutex>
#include "broker/CompInfoAssemblyResolver.h"
#include "broker/DomainAgent.h"
#include "ids/HandleTable.h"
#include "catalogue/AssemblyCatalogue.h"
#include "catalogue/ClassCatalogue.h"
#include "catalogue/DNObjUtils.h"

#include "broker/MemberAccess.h"
#include "broker/MemberCache.h"
#include "broker/TypeNameCache.h"
#include "broker/SyncInvokeTable.h"
#include "catalogue/DNReflect.h"
#include "catalogue/MemberCatalogue.h"
#include "clr/Method.h"
#include "convert/GXConvert.h"
#include "catalogue/GlobalAssemblyCache.h"
#include "convert/ConverterCookies.h"
#include "ids/ObjectId.h"
#include "errors/DNError.h"
#include "errors/ExceptionCarrier.h"
#include "events/CallbackHandler.h"
#include "events/DeliveryCache.h"
#include "ids/DomainLifecycle.h"
#include "catalogue/TypeFacts.h"
#include "clr/FastCall.h"
#include "events/CallbackInfo.h"
#include "events/EventRegistration.h"
#include "events/SinkTable.h"
#include "clr/Bound.h"
#include "clr/ThreadState.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>

namespace {

template <typename R>
constexpr bool isManagedReference = std::is_same_v<R, MonoObject*> || std::is_same_v<R, MonoString*> ||
                                    std::is_same_v<R, MonoArray*>;

/// Wraps an engine function as an internal call of InternalCalls: receives the (unused) InternalCalls
/// object first, runs the function, and returns the failure as a managed exception object (or null).
/// Nothing unwinds into the runtime, so C++ destructors always run.
///
/// Thread state: the calls are registered raw, so each runs GC-unsafe, as the managed code that
/// called it: managed objects (arguments, locals, results) may be touched freely, and a collection
/// waits until the call returns or enters the runtime. Hence the one rule for every engine function:
/// never wait on anything that is not the runtime's own while GC-unsafe. Engine locks are taken with
/// clr::SafeLock, other waits (threads, host callbacks) run inside clr::GcSafeRegion and touch no
/// managed object there, and runtime look-ups are clr::Bound values made at registration (or
/// clr::Lazy), never function-local statics. Waits inside the runtime (monitors, invokes, loads)
/// make their own transitions.
///
/// A function may return its result instead of handing it back through a last out parameter: the
/// adapter then takes that parameter and stores the result (a managed reference with the collector's
/// write barrier). Native pointers in the managed signature (IntPtr) are the function's own pointer
/// types, passed as they are.
template <typename R, typename... Args>
struct IcallOf {
    template <R (*Fn)(Args...)>
    static MonoObject* entry(MonoObject* /*calls*/, Args... args) noexcept {
        try {
            Fn(args...);
            return nullptr;
        } catch (...) {
            return errors::currentAsManagedAtBoundary();
        }
    }
    template <R (*Fn)(Args...)>
    static MonoObject* entryWithResult(MonoObject* /*calls*/, Args... args, R* result) noexcept {
        try {
            if constexpr (isManagedReference<R>)
                clr::store(result, Fn(args...));
            else
                *result = Fn(args...);
            return nullptr;
        } catch (...) {
            return errors::currentAsManagedAtBoundary();
        }
    }
    template <R (*Fn)(Args...)>
    static constexpr const void* address() noexcept {
        if constexpr (std::is_void_v<R>)
            return reinterpret_cast<const void*>(&entry<Fn>);
        else
            return reinterpret_cast<const void*>(&entryWithResult<Fn>);
    }
};

/// The adapter of a function, by the function's type (noexcept or not).
template <typename F>
struct Signature;
template <typename R, typename... Args>
struct Signature<R (*)(Args...)> {
    using Adapter = IcallOf<R, Args...>;
};
template <typename R, typename... Args>
struct Signature<R (*)(Args...) noexcept> {
    using Adapter = IcallOf<R, Args...>;
};

struct Entry {
    const char* name;
    const void* function;
};

template <auto Fn>
Entry icall(const char* name) {
    return Entry{name, Signature<decltype(Fn)>::Adapter::template address<Fn>()};
}

// The table follows the one list of internal calls, from which the build also writes the managed
// declarations: a name or function missing on either side fails the build.
#define GORIX_ICALL(name, fn, parameters) icall<&fn>("Korrand.Gorix.InternalCalls::" #name),
const Entry table[] = {
#include "InternalCalls.def"
};
#undef GORIX_ICALL

/// Every piece of per-domain state in the engine, forgotten when its domain unloads, in this order.
void watchDomains() {
    ids::DomainLifecycle::listen(&ids::HandleTable::forgetDomain);
    ids::DomainLifecycle::listen([](MonoDomain*) { clr::FastCall::forgetThunks(); });
    ids::DomainLifecycle::listen(&catalogue::TypeFacts::forgetDomain);
    ids::DomainLifecycle::listen(&events::DeliveryCache::forgetDomain);
    ids::DomainLifecycle::listen(&events::SinkTable::forgetDomain);
    ids::DomainLifecycle::listen(&broker::MemberCache::forgetDomain);
    ids::DomainLifecycle::listen(&broker::TypeNameCache::forgetDomain);
    ids::DomainLifecycle::watch();
}

std::mutex g_registerLock;
std::atomic<bool> g_registered{false};

}  // namespace

/// Binds the engine's runtime look-ups, registers every internal call with the runtime and starts
/// listening for domain unloads; once per process, later calls return at once. Called by the
/// façade's first use in each domain (a platform invoke: the thread arrives GC-safe) and by
/// DllEnsureInit; a look-up that fails ends the process with its name on standard error, as a
/// façade without its engine cannot work.
extern "C" __attribute__((visibility("default"))) void RegisterInternalCalls() {
    static_assert(sizeof(table) > 0);
    clr::GcUnsafeRegion unsafe;
    if (g_registered.load(std::memory_order_acquire))
        return;
    clr::SafeLock<std::mutex> hold(g_registerLock);
    if (g_registered.load(std::memory_order_relaxed))
        return;
    try {
        clr::bindAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Korrand.Gorix: %s\n", e.what());
        std::fflush(stderr);
        std::abort();
    }
    for (const Entry& e : table)
        mono_dangerous_add_raw_internal_call(e.name, e.function);
    watchDomains();
    g_registered.store(true, std::memory_order_release);
}
