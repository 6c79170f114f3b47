// gxhost internals: method binding, thread attachment, invocation and value conversion.
#include "Bridge.h"
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/threads.h>
#include <mono/metadata/attrdefs.h>
#include <stdexcept>
#include "gorix/Utf.h"


namespace gxhost::detail {

std::string clip(const std::string& name) {
    constexpr size_t kLimit = 256;
    if (name.size() <= kLimit)
        return name;
    size_t keep = kLimit;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;  // cut before a UTF-8 sequence, not inside it
    return name.substr(0, keep) + "... (" + std::to_string(name.size()) + " bytes)";
}

void fail(const std::string& message) {
    throw Error(gorix::kErrorWrapped, message, true, Object());
}

void notStarted() {
    fail("the runtime is not started: call gxhost::Runtime::start() first (or it failed to start)");
}

MonoMethod* method(MonoClass* klass, const char* name, int argc) {
    MonoMethod* m = mono_class_get_method_from_name(klass, name, argc);
    if (!m)
        fail(std::string("the bridge's ") + mono_class_get_name(klass) + " has no method " + name + " of " +
             std::to_string(argc) + " parameters: the bridge and the SDK do not match");
    return m;
}

MonoMethod* byDesc(MonoClass* klass, const char* signature) {
    MonoMethodDesc* desc = mono_method_desc_new(signature, true);
    MonoMethod* m = mono_method_desc_search_in_class(desc, klass);
    mono_method_desc_free(desc);
    if (!m)
        fail(std::string("the class ") + mono_class_get_name(klass) + " has no method " + signature +
             ": the bridge and the SDK do not match");
    return m;
}

namespace {

MonoClass* bridgeClass(MonoImage* image, const char* name) {
    MonoClass* klass = mono_class_from_name(image, "Korrand.Gorix", name);
    if (!klass)
        fail(std::string("the bridge has no class Korrand.Gorix.") + name + ": the bridge and the SDK do not match");
    return klass;
}

/// gxhost's hold of the calling thread: attached once, resting GC-safe from then on, detached (from the
/// GC-unsafe state again) when the thread ends.
struct Attachment {
    MonoThread* thread = nullptr;
    void* restCookie = nullptr;
    bool known = false;
    ~Attachment() {
        if (!thread)
            return;
        void* top = nullptr;
        mono_threads_exit_gc_safe_region_unbalanced(restCookie, &top);
        mono_thread_detach(thread);
    }
};
thread_local Attachment t_attachment;
}  // namespace

Bridge& Bridge::get() {
    static Bridge bridge;
    return bridge;
}

void bindCatalogue(Bridge& b);
void bindEvents(Bridge& b);

void bindBridge(Bridge& b) {
    b.agentClass = bridgeClass(b.image, "DomainAgent");
    b.objectIdClass = bridgeClass(b.image, "ObjectId");
    b.objectIdArray = mono_class_vtable(b.root, mono_array_class_get(b.objectIdClass, 1));
    b.errorClass = bridgeClass(b.image, "DNError");
    b.carrierClass = bridgeClass(b.image, "ExceptionCarrier");
    b.agentInit = method(b.agentClass, "Init", 2);
    b.agentDomainId = method(b.agentClass, "get_DomainId", 0);
    b.agentCreateInstance = method(b.agentClass, "CreateInstance", 6);
    b.agentFreeInstance = method(b.agentClass, "FreeInstance", 2);
    b.agentGetInstance = method(b.agentClass, "GetInstance", 1);
    b.agentIsDownCastOK = method(b.agentClass, "IsDownCastOK", 3);
    b.agentGetIUnknown = method(b.agentClass, "GetIUnknownForObject", 1);
    b.agentGetObjectForIUnknown = method(b.agentClass, "GetObjectForIUnknown", 1);
    b.agentAppDomain = method(b.agentClass, "get_AppDomain", 0);
    b.agentInstance = method(b.agentClass, "get_Instance", 0);
    b.agentIsDefaultDomain = method(b.agentClass, "get_IsDefaultDomain", 0);
    b.agentForDomain = method(b.agentClass, "GetAgentForDomain", 1);
    b.agentInvokeMethod = method(b.agentClass, "InvokeMethod", 9);
    b.agentInvokeProperty = method(b.agentClass, "InvokeProperty", 9);
    b.agentGetSetField = method(b.agentClass, "GetSetField", 8);
    b.reflectClass = bridgeClass(b.image, "DNReflect");
    b.reflectLoadAnAssembly = method(b.reflectClass, "LoadAnAssembly", 2);

    b.idCtorObject = byDesc(b.objectIdClass, ":.ctor(object)");
    b.idTarget = method(b.objectIdClass, "get_Target", 0);
    b.idDispose = method(b.objectIdClass, "Dispose", 0);
    b.idToString = method(b.objectIdClass, "ToString", 0);
    b.idToStringFormat = method(b.objectIdClass, "ToString", 1);
    b.idEquals = method(b.objectIdClass, "Equals", 1);
    b.idHash = method(b.objectIdClass, "GetHashCode", 0);

    b.errorFromException = method(b.errorClass, "DNErrorFromException", 1);
    b.errorCode = method(b.errorClass, "get_ErrorCode", 0);
    b.errorMessage = method(b.errorClass, "get_Message", 0);
    b.errorToString = method(b.errorClass, "ToString", 0);
    b.errorInner = method(b.errorClass, "get_InnerException", 0);
    b.carrierType = method(b.carrierClass, "get_Type", 0);
    b.carrierMessage = method(b.carrierClass, "get_Message", 0);
    b.carrierMemberName = method(b.carrierClass, "get_MemberName", 0);
    b.carrierSource = method(b.carrierClass, "get_Source", 0);
    b.carrierStackTrace = method(b.carrierClass, "get_StackTrace", 0);
    b.carrierHelpLink = method(b.carrierClass, "get_HelpLink", 0);
    b.carrierInner = method(b.carrierClass, "get_InnerException", 0);
    b.carrierDetailed = method(b.carrierClass, "get_DetailedMessage", 0);
    b.carrierToString = method(b.carrierClass, "ToString", 0);
    b.objUtilsClass = bridgeClass(b.image, "DNObjUtils");
    b.objUtilsMalloc = method(b.objUtilsClass, "Malloc", 1);
    b.objUtilsCalloc = method(b.objUtilsClass, "Calloc", 1);
    b.objUtilsFree = method(b.objUtilsClass, "Free", 1);
    b.objUtilsHAlloc = method(b.objUtilsClass, "HAlloc", 1);
    b.objUtilsHFree = method(b.objUtilsClass, "HFree", 1);
    b.objUtilsToAnsi = method(b.objUtilsClass, "ToAnsiString", 1);
    b.objUtilsFreeAnsi = method(b.objUtilsClass, "FreeAnsiString", 1);
    b.objUtilsToBSTR = method(b.objUtilsClass, "ToBSTR", 1);
    b.objUtilsFreeBSTR = method(b.objUtilsClass, "FreeBSTR", 1);
    b.objUtilsHex = method(b.objUtilsClass, "BytesToHexString", 1);
    b.errorExtractMsg = method(b.errorClass, "ExtractErrorMsg", 2);
    b.errorCtorMessage = byDesc(b.errorClass, ":.ctor(int,string)");
    b.errorCtorInner = byDesc(b.errorClass, ":.ctor(int,string,System.Exception)");
    b.objectToString = method(mono_get_object_class(), "ToString", 0);
    MonoClass* appDomain = mono_class_from_name(mono_get_corlib(), "System", "AppDomain");
    b.friendlyName = method(appDomain, "get_FriendlyName", 0);
    b.createDomain = byDesc(appDomain, ":CreateDomain(string,System.Security.Policy.Evidence,System.AppDomainSetup)");
    b.domainSetupClass = mono_class_from_name(mono_get_corlib(), "System", "AppDomainSetup");
    if (!b.domainSetupClass)
        fail("the runtime has no AppDomainSetup class");
    b.domainSetupCtor = method(b.domainSetupClass, ".ctor", 0);
    b.transparentProxyClass = mono_class_from_name(mono_get_corlib(), "System.Runtime.Remoting.Proxies", "TransparentProxy");
    if (!b.transparentProxyClass)
        fail("the runtime has no TransparentProxy class");

    // Data conversion
    b.agentConvertToDNType = method(b.agentClass, "ConvertToDNType", 3);
    b.agentConvertToGXType = method(b.agentClass, "ConvertToGXType", 4);

    bindCatalogue(b);
    bindEvents(b);
}

void* restGcSafe() {
    void* top = nullptr;
    return mono_threads_enter_gc_safe_region_unbalanced(&top);
}

namespace {
void attachThread() {
    Attachment& a = t_attachment;
    if (a.known)
        return;
    if (!Bridge::get().ready.load(std::memory_order_acquire))
        notStarted();
    a.known = true;
    // A thread the runtime has never seen has no current domain (mono_thread_current would assert).
    // The thread that started the runtime is left GC-safe, but one that mono_thread_attach attaches is
    // left GC-unsafe: it is made to rest GC-safe too, so between SDK calls the collector never waits
    // for a host thread that is busy (or blocked) in the host's own work.
    if (!mono_domain_get()) {
        a.thread = mono_thread_attach(Bridge::get().root);
        a.restCookie = restGcSafe();
    }
}
}  // namespace

Entered::Attached::Attached() {
    attachThread();
}

void Entered::attach() {
    attachThread();
}

Entered::InDefaultDomain::InDefaultDomain() {
    MonoDomain* root = Bridge::get().root;
    MonoDomain* current = mono_domain_get();
    if (root && current && current != root && mono_domain_set(root, false))
        previous = current;
}

Entered::InDefaultDomain::~InDefaultDomain() {
    if (previous)
        mono_domain_set(previous, false);
}

}  // namespace gxhost::detail

namespace gxhost {

ManagedScope::ManagedScope() {
    detail::Entered::attach();
    m_cookie = clr::transition::enterUnsafe();
}

ManagedScope::~ManagedScope() {
    clr::transition::exitUnsafe(m_cookie);
}

}  // namespace gxhost

namespace gxhost::detail {


std::vector<Carrier> carrierChain(MonoObject* dnError) noexcept {
    Bridge& b = Bridge::get();
    std::vector<Carrier> chain;
    try {
        MonoObject* fault = nullptr;
        auto text = [&](MonoMethod* m, MonoObject* c) {
            return toText(reinterpret_cast<MonoString*>(mono_runtime_invoke(m, c, nullptr, &fault)));
        };
        MonoObject* c = mono_runtime_invoke(b.errorInner, dnError, nullptr, &fault);
        while (c && !fault) {
            Carrier link{text(b.carrierType, c), text(b.carrierMessage, c), text(b.carrierMemberName, c),
                         text(b.carrierSource, c), text(b.carrierStackTrace, c), text(b.carrierHelpLink, c)};
            if (fault)
                break;
            chain.push_back(std::move(link));
            c = mono_runtime_invoke(b.carrierInner, c, nullptr, &fault);
        }
    } catch (...) {
        // The chain read so far stands: an error must come out even when its detail cannot.
    }
    return chain;
}

[[noreturn]] void raise(MonoObject* exception) {
    Bridge& b = Bridge::get();
    void* args[] = {exception};
    MonoObject* inner = nullptr;
    MonoObject* error = mono_runtime_invoke(b.errorFromException, nullptr, args, &inner);
    if (inner || !error)
        throw Error(gorix::kErrorWrapped, "", false, Object());
    MonoObject* fault = nullptr;
    int32_t code = *static_cast<int32_t*>(mono_object_unbox(mono_runtime_invoke(b.errorCode, error, nullptr, &fault)));
    auto* message = reinterpret_cast<MonoString*>(mono_runtime_invoke(b.errorMessage, error, nullptr, &fault));
    throw Error(code, toUtf8(message), message != nullptr, wrap(error), carrierChain(error));
}

MonoObject* invoke(MonoMethod* m, MonoObject* self, void** args) {
    Entered entered;
    // Resolves overrides, and on a cross-domain proxy gives the remoting wrapper (also for
    // non-virtual methods), so the call runs in the object's own domain.
    if (self)
        m = mono_object_get_virtual_method(self, m);
    void* receiver = self;
    if (self && mono_class_is_valuetype(mono_method_get_class(m)))
        receiver = mono_object_unbox(self);
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, receiver, args, &exception);
    if (exception)
        raise(exception);
    return result;
}

MonoObject* directAgent(MonoObject* agent) noexcept {
    if (!agent || mono_object_get_class(agent) == Bridge::get().transparentProxyClass)
        return nullptr;
    return mono_object_get_domain(agent) == mono_domain_get() ? agent : nullptr;
}

MonoObject* invokeStatic(MonoMethod* m, void** args) {
    return invoke(m, nullptr, args);
}

MonoObject* invokeOnValue(MonoMethod* m, void* value, void** args) {
    Entered entered;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, value, args, &exception);
    if (exception)
        raise(exception);
    return result;
}

Object wrap(MonoObject* obj) {
    return obj ? Object::adopt(mono_gchandle_new(obj, false)) : Object();
}

MonoObject* unwrap(const Object& obj) {
    return obj.isNull() ? nullptr : mono_gchandle_get_target(obj.handle());
}

MonoString* newString(const std::string& utf8) {
    std::u16string text = gorix::utf8ToUtf16(utf8);
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(text.data()),
                                 static_cast<int32_t>(text.size()));
}

MonoString* newText(const Text& text) {
    return text ? newString(*text) : nullptr;
}

std::string toUtf8(MonoString* s) {
    if (!s)
        return {};
    return gorix::utf16ToUtf8({reinterpret_cast<const char16_t*>(mono_string_chars(s)),
                               static_cast<size_t>(mono_string_length(s))});
}

Text toText(MonoString* s) {
    return s ? Text(toUtf8(s)) : std::nullopt;
}

MonoArray* idArray(const Id* ids, size_t count) {
    // From the vtable in the default domain, where the SDK's calls run: the runtime's general call
    // looks the array class and its vtable up every time.
    Bridge& b = Bridge::get();
    MonoArray* array = b.objectIdArray && mono_domain_get() == b.root ? mono_array_new_specific(b.objectIdArray, count)
                                                                       : mono_array_new(mono_domain_get(), b.objectIdClass, count);
    for (size_t i = 0; i < count; ++i)
        *mono_array_addr(array, intptr_t, i) = ids[i];
    return array;
}

void copyIds(MonoArray* from, Id* ids, size_t count) {
    for (size_t i = 0; from && i < count && i < mono_array_length(from); ++i)
        ids[i] = static_cast<Id>(*mono_array_addr(from, intptr_t, i));
}

MonoArray* intArray(const std::vector<int32_t>& values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        *mono_array_addr(array, int32_t, i) = values[i];
    return array;
}

MonoArray* textArray(const std::vector<Text>& values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        mono_array_setref(array, i, newText(values[i]));
    return array;
}

}  // namespace gxhost::detail
