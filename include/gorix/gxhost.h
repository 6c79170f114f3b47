// Host SDK: starts Mono embedded, loads the bridge and calls its public operations as a native host does.
//
// Start: Runtime::start() once per process, before any other call; every other call before it (or
// after a start that failed) throws gxhost::Error.
// Threads: every call may come from any thread; a thread the runtime does not know is attached on its
// first call and detached when it ends.
// Ownership: what a call returns by value is the caller's. An identifier (Id) a call hands out is the
// caller's to free, once, with Agent::freeInstance (or Runtime::dispose); it names its object in the
// domain of the agent that made it until then, and a freed value may name a new object at once. An
// Object keeps its managed object alive until its last copy goes. Native records, lists and texts of
// the catalogue are the bridge's until given back to their own free call.
// Failures: every operation throws gxhost::Error (and std::bad_alloc when memory runs out); see Error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>
#include "gorix/CallConstants.h"
#include "gorix/ErrorCodes.h"
#include "gorix/Records.h"

#define GXHOST_API __attribute__((visibility("default")))

namespace gxhost {

class Type;
class Ref;

/// Text that may be null (std::nullopt), as the bridge's string arguments may.
using Text = std::optional<std::string>;
/// The host's 32-bit form of an ObjectId; 0 is the null identifier.
using Id = int32_t;

/// invokeType of Agent::invokeMethod, invokeProperty and getSetField (kInvokeStatic, kInvokeInstance)
/// and the output bit of a parameter flag (kParamOutput): the bridge's own values, gorix/CallConstants.h.
using gorix::kInvokeInstance;
using gorix::kInvokeStatic;
using gorix::kParamOutput;
/// Index of the result in invokeMethod's three arrays; argument i is at index i (from 1).
inline constexpr size_t kResultSlot = 0;

/// A strong reference to one managed object (empty for null). Copies share the reference, which lives
/// until the last copy goes; any thread may copy, use and destroy an Object.
class GXHOST_API Object {
public:
    Object() = default;
    bool isNull() const noexcept { return !m_handle; }
    /// The object's ToString(); "" for null.
    std::string toString() const;
    /// The namespace-qualified name of the object's class; "" for null.
    std::string typeName() const;
    /// The value of a boxed int32 or bool, or the text of a string. Throws Error (naming the object's
    /// type) for null or any other type.
    int32_t asInt32() const;
    bool asBool() const;
    std::string asString() const;
    /// Internal: the runtime's GC handle value.
    uint32_t handle() const noexcept { return m_handle ? m_handle->value : 0; }
    /// Internal: adopts a GC handle value.
    static Object adopt(uint32_t handle);
    /// Internal: adopts a GC handle value that pins its object, with the object's address, which stays
    /// valid while the handle lives.
    static Object adoptPinned(uint32_t handle, void* target);
    /// Internal: the object's address when the handle pins it (valid while this Object lives), else null.
    void* pinnedTarget() const noexcept { return m_handle ? m_handle->pinned : nullptr; }

private:
    struct Handle {
        uint32_t value;
        void* pinned;  ///< the target of a pinning handle, else null
        ~Handle();
    };
    std::shared_ptr<Handle> m_handle;
};

/// One link of an error's carrier chain: the text snapshot of one exception (any field may be null).
struct Carrier {
    Text type, message, memberName, source, stackTrace, helpLink;
};

/// Every failure of the SDK. An error of the bridge is what DNErrorFromException makes of what the
/// call threw: its code, its message and its carrier chain (the failures behind it), as ExtractErrorMsg
/// reads them. A failure the SDK detects itself (no bridge in the folder given, a call before
/// Runtime::start, a value of another type than asked) has code 1172 (kErrorWrapped) and a message.
/// Copies are independent; an Error may be kept and read on any thread.
class GXHOST_API Error : public std::runtime_error {
public:
    /// An error with the code, the bridge's message (hasText false: none came, and message() is the
    /// code's text), the managed DNError (may be null) and its carrier chain, outermost first.
    Error(int32_t code, std::string message, bool hasText, Object error, std::vector<Carrier> causes = {});
    int32_t code() const noexcept { return m_code; }
    /// The bridge's message, or, for an error without one, the code's text from gorix/ErrorCodes.h
    /// ("Type not found."; "Error 1003." for a code outside the table, such as a host runtime's status).
    const std::string& message() const noexcept { return m_message; }
    /// message() followed by the detail of its causes as ExtractErrorMsg writes it, ", (" then "Type:
    /// Message" of each cause on a line of its own, then ")"; message() alone when there is no cause.
    const std::string& text() const noexcept { return m_text; }
    /// True when the bridge gave a message (what ExtractErrorMsg would write into the host's string);
    /// false when message() is the code's text, which a host owns.
    bool hasText() const noexcept { return m_hasText; }
    /// The failures behind this one, outermost first (the DNError's carrier chain); empty when none.
    const std::vector<Carrier>& causes() const noexcept { return m_causes; }
    /// message() and the causes on one line: "MESSAGE; caused by TYPE: MESSAGE; ...", line feeds as
    /// blanks, invocation wrappers (TargetInvocationException) left out, each cause's message cut at 256
    /// bytes. what() is "error CODE: " and this.
    std::string summary() const;
    /// The full type name of the innermost managed exception behind the failure (the last cause),
    /// "System.FormatException" say; "" when no managed exception is behind it.
    std::string exceptionType() const { return m_causes.empty() ? std::string() : m_causes.back().type.value_or(""); }
    /// The managed DNError; null for a failure the SDK detected itself.
    const Object& error() const noexcept { return m_error; }

private:
    int32_t m_code;
    std::string m_message, m_text;
    bool m_hasText;
    Object m_error;
    std::vector<Carrier> m_causes;
};

/// An argument of a generic managed call.
using Arg = std::variant<std::nullptr_t, int32_t, bool, std::string, Object>;

namespace detail {
struct PreparedState;
class DeliveryGate;
class DelegateResult;
}

/// An InvokeMethod call made ready once and then called many times with identifiers only: the
/// names, the parameter type names and the flags became managed objects when it was prepared
/// (Agent::prepareMethod), so a call converts nothing but the identifiers. Copies share what was
/// prepared, which lives until the last copy goes (the agent is kept alive with it).
///
/// Threads: any thread may call it, also several at once; each call passes and gets back its own
/// identifiers. Results are exactly those of Agent::invokeMethod with the same arguments.
class GXHOST_API PreparedMethod {
public:
    PreparedMethod() = default;
    bool isNull() const noexcept { return !m_state; }
    /// Calls the method on the target objectId (0 for a static method, or an instance call without
    /// object, which fails as InvokeMethod does). parameterIds has one slot per prepared parameter
    /// type name: slot 0 is disposed and receives the result, so passing the previous result back in
    /// it frees that one; slots whose flag has bit 2 are replaced by the outputs. The slots are written
    /// back also when the call fails after writing some of them.
    void invoke(Id objectId, std::vector<Id>& parameterIds) const;
    /// The same on count slots at parameterIds.
    void invoke(Id objectId, Id* parameterIds, size_t count) const;

private:
    friend class Agent;
    explicit PreparedMethod(std::shared_ptr<const detail::PreparedState> state) : m_state(std::move(state)) {}
    std::shared_ptr<const detail::PreparedState> m_state;
};

/// An InvokeProperty or GetSetField call made ready once (Agent::prepareProperty, prepareField),
/// called with identifiers only; shared and thread-safe as PreparedMethod is.
class GXHOST_API PreparedAccess {
public:
    PreparedAccess() = default;
    bool isNull() const noexcept { return !m_state; }
    /// Reads or writes the member of objectId (0 for a static member): `parameter` is the value to
    /// write or the slot a read fills; returns the slot afterwards (a read's new identifier, which the
    /// caller owns), exactly as Agent::invokeProperty and getSetField return it.
    Id access(Id objectId, Id parameter = 0) const;

private:
    friend class Agent;
    explicit PreparedAccess(std::shared_ptr<const detail::PreparedState> state) : m_state(std::move(state)) {}
    std::shared_ptr<const detail::PreparedState> m_state;
};

class EventDelivery;
class EventSubscription;
struct EventOptions;
class HostDelegate;
/// A host callable subscribed to an event (see Agent::subscribe); what it returns is the status
/// EventCallbackVICall answers: 0 for success, which with write-back makes the bridge read the
/// values back.
using EventCallback = std::function<int32_t(EventDelivery& delivery)>;

/// A DomainAgent, local or behind a cross-domain proxy; calls run in the agent's own domain. An Agent is
/// a handle: copies name the same agent, which lives as long as its domain. Every call may come from
/// any thread. Assembly names go to the bridge as given: a display name ("System.Xml, Version=...")
/// or a name the domain's search finds (a file beside the bridge, or one whose path was given); see
/// Catalogue::displayName for a simple name of the assembly cache. Identifiers an agent hands out belong
/// to its domain: pass them back to the same agent, and free each once.
class GXHOST_API Agent {
public:
    Agent() = default;
    /// The agent behind the object; one of the default domain is held pinned, so that a call finds it
    /// without asking the runtime.
    explicit Agent(Object agent);
    bool isNull() const noexcept { return m_agent.isNull(); }
    /// The managed DomainAgent (a proxy for another domain's agent).
    const Object& object() const noexcept { return m_agent; }

    /// Init: makes this the domain's agent, or, when the domain has one, shares its state (domId must
    /// then be that agent's; otherwise ArgumentException "Invalid domId for this AppDomain").
    void init(Id domId, bool isDefaultDomain) const;
    /// DomainId, as the host's 32-bit value; 0 before init. Not the caller's to free.
    Id domainId() const;
    /// CreateInstance: the new object's identifier, the caller's to free. pInstance starts as `previous`,
    /// which the agent frees first. parameterIds are the constructor's arguments (none: the
    /// parameterless constructor); where parameterFlags has kParamOutput the agent frees the slot's
    /// identifier and stores a new one, the caller's, for the argument's value afterwards.
    Id createInstance(const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds, Id previous = 0) const;
    /// CreateInstance with a null parameterIds array, which the agent refuses (code 1172).
    void createInstanceWithoutArguments(const Text& assemblyName, const Text& typeName) const;
    /// FreeInstance: frees the identifier (after removing its target from the domain's UI-control table
    /// when asked). The value must not be used again: it may name another object at once.
    void freeInstance(Id objectId, int32_t removeObjFromSyncInvokeTable = 0) const;
    /// GetInstance: the identifier's target (null for 0); the identifier stays the caller's.
    Object getInstance(Id objectId) const;
    /// IsDownCastOK: whether the target is an instance of typeName in assemblyName (false for a null
    /// target or a type that does not resolve).
    bool isDownCastOK(Id objectId, const Text& assemblyName, const Text& typeName) const;
    /// The COM IUnknown of the target; the caller owns its reference (release it through its vtable).
    void* getIUnknownForObject(Id objectId) const;
    /// GetObjectForIUnknown: a new identifier, the caller's, for the wrapper of a COM object; the
    /// caller keeps its own reference on pUnknown.
    Id getObjectForIUnknown(void* pUnknown) const;
    /// The friendly name of the application domain the agent runs in.
    std::string appDomainName() const;

    /// InvokeMethod of a static (kInvokeStatic) or instance (kInvokeInstance, on the target of objectId)
    /// method. The three arrays run in parallel: index kResultSlot is the result, index i the i-th
    /// argument. parameterTypeNames[i] picks the overload (full names for the core library,
    /// assembly-qualified names otherwise); the result slot's identifier is freed and replaced by one for
    /// the result (0 for void or null); output arguments (kParamOutput) are replaced likewise. Every
    /// identifier in parameterIds afterwards is the caller's; the arguments' stay the caller's too.
    void invokeMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      Id objectId, const Text& methodName, const std::vector<Text>& parameterTypeNames,
                      const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds) const;
    /// InvokeProperty: reads (getProperty) or writes a property without index parameters of the type
    /// named by propertyTypeName. A read returns a new identifier, the caller's (a static read frees
    /// `parameter` first, an instance read leaves it); a write takes the value from `parameter`, which
    /// stays the caller's, and returns it.
    Id invokeProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      Id objectId, const Text& propertyName, const Text& propertyTypeName, bool getProperty,
                      Id parameter = 0) const;
    /// GetSetField: as invokeProperty, for a public field; a read never frees `parameter`.
    Id getSetField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                   Id objectId, const Text& fieldName, bool getField, Id parameter = 0) const;

    // Prepared calls, for hot loops: the same operations with everything but the identifiers made once.
    /// InvokeMethod with these names, type names and flags (parameterTypeNames[0] and parameterFlags[0]
    /// belong to the result slot and are not read); call it with PreparedMethod::invoke.
    PreparedMethod prepareMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                 const Text& typeName, const Text& methodName,
                                 const std::vector<Text>& parameterTypeNames,
                                 const std::vector<int32_t>& parameterFlags) const;
    /// InvokeProperty with these names, reading (getProperty) or writing; call it with PreparedAccess::access.
    PreparedAccess prepareProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                   const Text& typeName, const Text& propertyName, const Text& propertyTypeName,
                                   bool getProperty) const;
    /// GetSetField with these names, reading (getField) or writing.
    PreparedAccess prepareField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                const Text& typeName, const Text& fieldName, bool getField) const;

    // Data conversion
    /// ConvertToDNType: a new identifier, the caller's, for the value of the host datum at `data`, which
    /// `td` describes (the caller keeps its reference on td and its data); `typeName` names what the
    /// value is used as. 0 for a null value or location.
    Id convertToDNType(void* data, gorix::IgxTypeDescriptor* td, const Text& typeName = std::nullopt) const;
    /// ConvertToGXType: writes the target of `slot` into the host datum at `data` (what the datum held
    /// is reset first; what it holds afterwards is the caller's). With `freeData` the identifier is
    /// freed and `slot` becomes 0, also when the write fails.
    void convertToGXType(Id& slot, void* data, gorix::IgxTypeDescriptor* td, bool freeData) const;

    // Reflection catalogue
    /// GetTypeInfoForObject: fills the caller's record for the run-time type of the identifier's target;
    /// its texts are the bridge's until freeTypeInfo.
    void getTypeInfoForObject(Id objectId, gorix::GXTypeInfo* record) const;
    /// FreeTypeInfo: releases and zeroes what the record holds (its storage stays the caller's).
    void freeTypeInfo(gorix::GXTypeInfo* record) const;

    // Events
    /// RegisterEvent as the host calls it: adds (isRegister) or removes the callback reference and
    /// cookie on the event of objectId's target, or of the named type for a static event (objectId 0).
    void registerEvent(bool isRegister, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                       Id objectId, int32_t eType, int32_t eFlags, const Text& eventName, intptr_t viCBRef,
                       intptr_t cookie, intptr_t userParam) const;
    /// Subscribes the callable to the event of objectId's target, or of the named type when objectId is
    /// 0 (a static event); unsubscribed when the subscription goes. Each subscription registers a
    /// callback reference of its own with the host runtime's callback dispatch (gxrt, which must be
    /// loaded in the process; Error otherwise), so the bridge generates one sink type per
    /// subscription, kept (as every sink type) while the domain lives. A failed registration throws
    /// Error with the bridge's code and registers nothing.
    /// Threads and lifetime of deliveries: see EventDelivery. objectId stays the caller's and must stay
    /// live until the subscription is ended; the callable is destroyed after the last delivery.
    EventSubscription subscribe(const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                                Id objectId, const std::string& eventName, EventCallback callback,
                                const EventOptions& options) const;
    /// CreateDelegate: a delegate of the named delegate type (Comparison<T>, Func<...>, a library's
    /// own) whose every invocation, on whichever thread invokes it, calls the callable as an event
    /// delivery would: the same records (source kind gorix::kSourceDelegate), arguments, by-reference
    /// arguments and the result written back with options.writeBack. The type is found as
    /// createInstance finds one ("mscorlib" names the core library). Each delegate registers a
    /// callback reference of its own with the host runtime's dispatch (gxrt must be loaded); the
    /// bridge makes one sink type per delegate signature, not per delegate. A failure throws Error.
    HostDelegate createDelegate(const Text& assemblyName, const Text& assemblyPath, const std::string& delegateTypeName,
                                EventCallback callback, const EventOptions& options) const;

private:
    Object m_agent;
};

/// How a subscription is registered; the values come back in every delivery.
struct EventOptions {
    int32_t eventType = 0;       ///< the host's event type code
    bool writeBack = false;      ///< read back what the callable leaves in the records (flag bit 31)
    int32_t flags = 0;           ///< further flag bits, passed through untouched
    intptr_t cookie = 0;         ///< the registration's cookie
    intptr_t userParameter = 0;  ///< the host's user parameter
};

/// One event as a subscribed callable sees it: the bridge's event record and its parameter records.
///
/// Threads: the callable runs on the thread that raised the event (a thread of the object's own, a
/// thread-pool thread, a UI thread), while the raiser waits, so it must not wait for that raiser;
/// several may run at once on different threads, and one may run inside another when the callable
/// raises an event itself. It runs outside the runtime's managed state (a collection does not wait
/// for it) and may call any gxhost operation, the bridge included, on that thread; gxhost moves the
/// thread to the default domain for those calls when the event was raised in another domain. A
/// callable that throws answers with a failing status.
/// Lifetime: the delivery, its records, their type-name texts and the cookies in their datums are the
/// bridge's and valid only until the callable returns: the bridge releases those cookies right after
/// and the identifiers that came with them go with them (gxrt frees them through the SDK, unless the host
/// set its own release hook with Cookies::SetReleaseHook, which then frees them). Identifiers made from
/// the records (read) are the callable's to free.
class GXHOST_API EventDelivery {
public:
    EventDelivery(const Agent& agent, gorix::GXEventCbkInfo& record, bool hasResult) noexcept
        : m_agent(agent), m_record(record), m_hasResult(hasResult) {}

    /// The event record itself.
    gorix::GXEventCbkInfo& record() const noexcept { return m_record; }
    int32_t eventType() const noexcept { return m_record.eventType; }
    int32_t cookie() const noexcept { return m_record.cookie; }
    int32_t userParameter() const noexcept { return m_record.userParameter; }
    int32_t callbackReference() const noexcept { return m_record.viReference; }
    uint32_t timeStamp() const noexcept { return m_record.timeStamp; }

    /// Whether the event's handler returns a value; its record is then result().
    bool hasResult() const noexcept { return m_hasResult; }
    /// The return value's record; Error when the handler returns nothing.
    gorix::GXEParamInfo& result() const;
    /// Number of the handler's arguments.
    size_t argumentCount() const noexcept;
    /// The record of argument i (Error past the end): its datum is a cookie naming the
    /// value, its type name the value's run-time type (the parameter's declared type for null).
    gorix::GXEParamInfo& argument(size_t i) const;

    /// A new identifier (the caller frees it) for the value of a record's datum, converted through the
    /// record's own descriptor (ConvertToDNType); 0 for null.
    Id read(const gorix::GXEParamInfo& record) const;
    /// Writes the identifier's target into a record's datum (ConvertToGXType; the identifier is freed)
    /// and returns the cookie now there. The raiser gets it only when the subscription asked for
    /// write-back and the callable returns 0. The cookie is the host's: release it (with gxrt,
    /// Cookies::Release) once the raiser's call has returned, not before.
    gorix::MagicCookie_t write(gorix::GXEParamInfo& record, Id value) const;

private:
    const Agent& m_agent;
    gorix::GXEventCbkInfo& m_record;
    bool m_hasResult;
};

/// A delegate made from a host callable (Agent::createDelegate): its identifier and the callable.
/// The identifier is the host's to free (Agent::freeInstance), independently of the callable: a
/// library may keep the delegate, and call it, after the identifier is gone. The callable ends only
/// when this object ends (destruction, assignment over it, or end()): it is removed from the host
/// runtime's dispatch, then the end waits until every invocation of it running on another thread has
/// left the callable (collections run meanwhile), and destroys it; ended from inside its own callable,
/// it does not wait for the calling thread's invocations, as a subscription does. An invocation after
/// the end reaches no callable: the delegate returns its result type's zero value and leaves
/// by-reference arguments as they were. Move-only.
class GXHOST_API HostDelegate {
public:
    HostDelegate() noexcept = default;
    HostDelegate(HostDelegate&& other) noexcept;
    HostDelegate& operator=(HostDelegate&& other) noexcept;
    HostDelegate(const HostDelegate&) = delete;
    HostDelegate& operator=(const HostDelegate&) = delete;
    ~HostDelegate() { end(); }

    /// The delegate's identifier (0 after a move); not freed by this object.
    Id id() const noexcept { return m_id; }
    /// The callback reference the callable is registered under (0 once ended).
    int32_t callbackReference() const noexcept { return m_reference; }
    /// Ends the callable (see the class); the identifier stays the host's.
    void end() noexcept;

private:
    friend class Agent;

    Id m_id = 0;
    int32_t m_reference = 0;
    std::shared_ptr<detail::DeliveryGate> m_gate;
};

/// A callable subscribed to an event. Ending it (unsubscribe, destruction, or assignment over it)
/// removes the bridge's delegate from the event, then the callable from the host runtime's dispatch,
/// then waits until every delivery of this subscription running on another thread has left the
/// callable, and destroys the callable: once the end returns, nothing the callable uses is touched by
/// it again, and a delivery that starts afterwards (its raiser took the delegate before the removal)
/// does not reach it. The wait lets collections run.
/// Ended from inside its own callable, the end does not wait for the calling thread's deliveries of
/// it (the one running and any it is nested in); it returns once the other threads' have left, and the
/// callable is destroyed after the calling thread's last delivery of it returns. Two callables that
/// end each other's subscriptions at once, on two threads, wait for each other for ever. Move-only; an
/// empty one (default-constructed, moved from, or ended) ends nothing.
class GXHOST_API EventSubscription {
public:
    EventSubscription() noexcept;
    EventSubscription(EventSubscription&& other) noexcept;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    /// Ends the subscription, ignoring failures (end it with unsubscribe to see them).
    ~EventSubscription();

    /// Ends the subscription; the failure of RegisterEvent's removal is thrown after the callable is
    /// removed all the same. Nothing happens for an ended subscription.
    void unsubscribe();
    bool active() const noexcept { return m_state != nullptr; }
    /// The callback reference registered for this subscription (0 when ended).
    int32_t callbackReference() const noexcept;

    struct State;
    explicit EventSubscription(std::unique_ptr<State> state) noexcept;

private:
    std::unique_ptr<State> m_state;
};

/// A second application domain with its agent; unloaded when destroyed. The caller owns it. Destroy
/// it only when no thread calls into the domain any more, and after freeing what its agent handed out:
/// the runtime does not survive a call that runs while its domain unloads.
class GXHOST_API Domain {
public:
    Domain(Object appDomain, Agent agent, Id domId);
    ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;
    /// The domain's agent, valid as long as this Domain.
    const Agent& agent() const noexcept { return m_agent; }
    /// The identifier (in the default domain) the agent was initialised with; freed by the destructor.
    Id domainId() const noexcept { return m_domId; }
    /// A further, uninitialised DomainAgent in this domain.
    Agent newAgent() const;
    /// The System.AppDomain (a proxy from the default domain).
    const Object& appDomain() const noexcept { return m_appDomain; }

private:
    Object m_appDomain;
    Agent m_agent;
    Id m_domId;
};

/// The calling thread ready for the runtime's embedding API, for the life of the scope: attached
/// (once per thread) and in the state where managed objects may be touched. The SDK's own calls do
/// this themselves; a host that also calls the embedding API directly holds a scope around that
/// code, and must not wait on its own locks or threads inside it (a collection would wait for it).
/// Between scopes, threads the SDK attached rest in the state the collector does not wait for.
class GXHOST_API ManagedScope {
public:
    ManagedScope();
    ~ManagedScope();
    ManagedScope(const ManagedScope&) = delete;
    ManagedScope& operator=(const ManagedScope&) = delete;

private:
    void* m_cookie = nullptr;
};

/// Where the bridge is and how the default domain is set up.
struct Options {
    /// Folder of Korrand.Gorix.dll and libKorrand.Gorix.so; empty: the folder of the installed bridge
    /// beside libgxhost.so (its korrand-gorix subfolder), else the folder of libgxhost.so itself.
    std::string bridgeDir;
    /// The default domain's configuration file; empty: "gorix.config" in the bridge folder.
    std::string configFile;
};

/// What the engine keeps per application domain, summed over the domains that have not unloaded.
struct DomainState {
    int64_t identifiers = 0;        ///< live identifiers of every domain
    int64_t identifierDomains = 0;  ///< domains with an identifier registry
    int64_t typeFactDomains = 0;    ///< domains with remembered type facts
    bool operator==(const DomainState& o) const noexcept {
        return identifiers == o.identifiers && identifierDomains == o.identifierDomains &&
               typeFactDomains == o.typeFactDomains;
    }
    bool operator!=(const DomainState& o) const noexcept { return !(*this == o); }
};

/// The embedded runtime, started once per process; it stays up until the process ends. Every member
/// may be called from any thread.
class GXHOST_API Runtime {
public:
    /// Starts Mono and loads the bridge on the first call, and returns the same runtime afterwards.
    /// A folder without the bridge is refused before Mono starts, so a corrected call may follow; a
    /// failure after Mono started is final, and every later call throws it again. A later call with
    /// another (non-empty) bridgeDir or configFile than the running runtime's is refused; empty
    /// options always name the running runtime. The reference lives as long as the process.
    static Runtime& start(const Options& options = {});
    /// The folder the bridge was loaded from.
    const std::string& bridgeDir() const noexcept;

    /// The default domain's agent, created and initialised (isDefaultDomain true) on first use; the
    /// reference stays valid for the life of the process.
    const Agent& defaultAgent();
    /// A new, uninitialised DomainAgent in the default domain.
    Agent newAgent();
    /// A new application domain whose base is the bridge folder, with an agent (initialised with an
    /// identifier of its own unless initAgent is false). The caller owns it (see Domain).
    std::unique_ptr<Domain> createDomain(const std::string& name, const std::string& configFile = "",
                                         bool initAgent = true);

    /// The engine's per-domain state now (its export GorixLiveDomainState); any thread.
    DomainState domainState();

    // Static members of DomainAgent, in the default domain.
    /// DomainAgent.Instance: the default domain's agent, or a null Agent before one was initialised.
    Agent instance();
    bool isDefaultDomain();
    /// DomainAgent.GetAgentForDomain: the agent that the identifier names, else this domain's.
    Agent getAgentForDomain(int32_t appDomain);

    // DNReflect, in the default domain.
    /// DNReflect.LoadAnAssembly: the assembly, or a null Object when it does not load (the reason is
    /// not kept; Catalogue::assembly says why).
    Object loadAnAssembly(const Text& assemblyName, const Text& assemblyPath);

    // ObjectId, in the default domain; identifiers as Agent's.
    /// Identifiers the engine holds live, in every domain together: what a leak check compares. Any thread.
    int64_t liveObjectIds();
    /// A new identifier, the caller's to free, for the object (0 for null).
    Id newObjectId(const Object& target);
    /// The identifier's target (null for 0); the identifier stays the caller's.
    Object target(Id id);
    /// Frees the identifier (ObjectId.Dispose); the value must not be used again.
    void dispose(Id id);
    /// ObjectId.ToString: handle, target's hash and text, domain and thread.
    std::string objectIdText(Id id);
    /// ObjectId.ToString(format): the value in a numeric format ("X8").
    std::string objectIdText(Id id, const std::string& format);
    bool objectIdEquals(Id id, const Object& other);
    bool objectIdEqualsId(Id id, Id other);
    bool objectIdEqualsIntPtr(Id id, intptr_t other);
    int32_t objectIdHash(Id id);

    // DNError.
    /// DNErrorFromException of any managed exception; null when it gives null.
    Object dnErrorFromException(const Object& exception);
    /// DNErrorFromException(null).
    Object dnErrorFromNull();
    int32_t errorCode(const Object& dnError);
    Text errorMessage(const Object& dnError);
    std::string errorText(const Object& dnError);
    /// The carrier chain of a DNError, outermost first.
    std::vector<Carrier> carriers(const Object& dnError);
    /// DetailedMessage and ToString of the DNError's carrier (empty without one).
    std::string detailedMessage(const Object& dnError);
    std::string carrierText(const Object& dnError);
    /// A new DNError(code, message), or DNError(code, message, inner) when inner is not null.
    Object newError(int32_t code, const Text& message, const Object& inner = Object());
    /// DNError.ExtractErrorMsg: the code; the text goes into the host string handle at errMsg (which may
    /// be null) through the host runtime, which must be loaded in the process; the handle stays the
    /// caller's.
    int32_t extractErrorMsg(const Object& dnError, gorix::LStrHandle* errMsg);

    // DNObjUtils. Each block is the caller's and goes back to its own family's release, on any thread.
    /// Zero-filled C-runtime block; Malloc and Calloc.
    void* malloc(uint32_t size);
    void* calloc(uint32_t size);
    void free(void* block);
    /// Zero-filled global-heap block.
    void* hAlloc(uint32_t size);
    void hFree(void* block);
    /// NUL-terminated single-byte (UTF-8) text; null for a null text.
    char* toAnsiString(const Text& text);
    /// Same, for a managed string the host holds (null Object: null).
    char* toAnsiString(const Object& text);
    void freeAnsiString(char* text);
    /// Length-prefixed UTF-16 text; null for a null text.
    char16_t* toBSTR(const Text& text);
    void freeBSTR(char16_t* bstr);
    /// Two lower-case hexadecimal digits per byte; "null" for a null (nullopt) or empty array.
    std::string bytesToHexString(const std::optional<std::vector<uint8_t>>& bytes);

    // Generic calls, for hosts (and tests) that need a managed value the bridge does not hand out.
    /// Static method by assembly (display name, simple name of the cache, or file path), full type name,
    /// method name and the arguments: of the methods of that name whose parameters the arguments fit
    /// (an int32 an Int32, a bool a Boolean, a string a String or a class it converts to, an Object its
    /// class, a base class or an interface, or its own value type when boxed; null any reference type),
    /// the one they fit most exactly. The typed layer (Runtime::type) covers every value kind.
    Object callStatic(const std::string& assembly, const std::string& type, const std::string& method,
                      const std::vector<Arg>& args = {});
    /// Instance method of the object's own class (or a base class) by name, chosen as callStatic chooses.
    Object call(const Object& self, const std::string& method, const std::vector<Arg>& args = {});
    /// A managed string of the UTF-8 text.
    Object string(const std::string& text);

    // The typed layer (gorix/gxhostTyped.h).
    /// The type of the full name in the assembly (a display name, a simple name the cache holds, or
    /// none for the core library), reached through the default domain's agent.
    Type type(const std::string& name, const Text& assembly = std::nullopt);
    /// A delegate of the named delegate type (in the assembly; none: the core library), say
    /// "System.Comparison`1[[System.Int32]]", whose every invocation calls the callable (a lambda or
    /// other function object) on the invoking thread, its arguments and result converted as the typed
    /// calls convert them. See gorix/gxhostTyped.h for threads, ownership and failures.
    template <class F>
    Ref delegate(const std::string& typeName, F callable, const Text& assembly = std::nullopt);

private:
    Runtime() = default;
    /// The delegate behind Runtime::delegate: `body` answers each invocation from its arguments.
    Ref makeDelegate(const std::string& typeName, const Text& assembly, size_t arity, bool returns,
                     std::function<void(const std::vector<Ref>& args, detail::DelegateResult& result)> body);
};

/// Live blocks of the bridge's four native memory families.
struct LiveBlocks {
    int64_t cRuntime = 0;     ///< C-runtime blocks (records, lists, arrays)
    int64_t ansiStrings = 0;  ///< catalogue strings
    int64_t globalHeap = 0;   ///< global-heap blocks
    int64_t bstrs = 0;        ///< BSTRs
    bool operator==(const LiveBlocks& o) const noexcept {
        return cRuntime == o.cRuntime && ansiStrings == o.ansiStrings && globalHeap == o.globalHeap && bstrs == o.bstrs;
    }
    bool operator!=(const LiveBlocks& o) const noexcept { return !(*this == o); }
};

/// The reflection catalogue as the host's browsers use it: DNObjUtils' type information and
/// DNReflect's listings, in the default domain, callable from any thread once Runtime::start() ran
/// and in any order. Every record, list and text comes from the bridge, stays valid until it goes back
/// through its matching free call (never through free()), and is then emptied.
class GXHOST_API Catalogue {
public:
    /// Blocks of each family the bridge has handed out and not taken back.
    static LiveBlocks liveBlocks();

    /// The display name the SDK loads for an assembly name: a simple name of the assembly cache
    /// ("System.Xml", any letter case) stands for its entry with the highest version; any other name
    /// (a display name with a comma, a name the cache lacks) comes back as given. The cache is read once.
    static std::string displayName(const std::string& assemblyName);
    /// A System.Type by assembly-qualified name ("Ns.T, Assembly", the assembly as assembly() loads it),
    /// or by full name alone in the core library; a name that does not resolve throws.
    static Object type(const std::string& name);
    /// The type of that full name in an assembly loaded as assembly() loads it.
    static Object type(const std::string& assemblyName, const Text& assemblyPath, const std::string& typeName);
    /// An assembly loaded by name (displayName applies when no path is given) and path; a failed load
    /// throws, with the platform's reason as the cause.
    static Object assembly(const std::string& assemblyName, const Text& assemblyPath = std::nullopt);

    /// DNObjUtils.FillTypeInfo: fills the caller's record; emptied again when it fails.
    static void fillTypeInfo(const Object& type, gorix::GXTypeInfo* record);
    /// DNObjUtils.FreeTypeInfo.
    static void freeTypeInfo(gorix::GXTypeInfo* record);
    /// DNReflect.FreeTypeInfo, the catalogue's entry point for the same.
    static void reflectFreeTypeInfo(gorix::GXTypeInfo* record);

    /// DNReflect.ListGACAssemblies: the cache's distinct assemblies and the core library, unordered; the
    /// list is the bridge's until freeAssemblyList.
    static gorix::GXAssemblyList* listGACAssemblies();
    /// DNReflect.FreeAssemblyList: frees *list and sets it to null.
    static void freeAssemblyList(gorix::GXAssemblyList** list);
    /// DNReflect.GetAssembly: fills the caller's record (texts the bridge's until freeAssembly).
    static void getAssembly(const Object& assembly, gorix::GXAssembly* record);
    /// DNReflect.FreeAssembly.
    static void freeAssembly(gorix::GXAssembly* record);
    /// GlobalAssemblyCache.GetAssemblyEnumerator: the managed enumerator (a runtime-callable wrapper).
    static Object assemblyEnumerator();

    /// DNReflect.ListNameSpaces into the caller's record; its array goes back through freeNamespaceArray.
    static void listNameSpaces(const Object& assembly, int32_t flags, gorix::GXAssemblyInfo* info);
    /// DNReflect.FreeNamespaceArray.
    static void freeNamespaceArray(gorix::GXNamespaceInfo** block, int32_t count);
    /// DNReflect.GetClassInfoForType into the caller's record; freeClassInfo releases what it holds.
    static void getClassInfoForType(const Object& type, gorix::GXClassInfo* record);
    /// DNReflect.FreeClassInfo.
    static void freeClassInfo(gorix::GXClassInfo* record);

    /// DNReflect.ListMethodsInClass: *variable receives the new list before it is filled (so it is
    /// set, and must be freed, also when the call throws); methods false lists constructors.
    static void listMethodsInClass(const Object& type, gorix::GXMethList** variable, bool methods);
    /// DNReflect.GetMethodsOrConstrsInClass into a zero-filled list block from malloc().
    static void getMethodsOrConstrsInClass(const Object& type, gorix::GXMethList* list, bool methods);
    /// DNReflect.FreeMethodList.
    static void freeMethodList(gorix::GXMethList* list);
    /// DNReflect.ListPropsInClass, GetPropertiesInClass and FreePropertyList, likewise.
    static void listPropsInClass(const Object& type, gorix::GXPropList** variable);
    static void getPropertiesInClass(const Object& type, gorix::GXPropList* list);
    static void freePropertyList(gorix::GXPropList* list);
    /// DNReflect.ListEventsInClass, GetEventsInClass and FreeEventList, likewise.
    static void listEventsInClass(const Object& type, gorix::GXEventList** variable);
    static void getEventsInClass(const Object& type, gorix::GXEventList* list);
    static void freeEventList(gorix::GXEventList* list);
};

}  // namespace gxhost

#include "gorix/gxhostTyped.h"
