// gxhost internals: method binding, thread attachment, invocation and value conversion.
#include "Bridge.h"
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/threads.h>
#include <mono/metadata/attrdefs.h>
#include <stdexcept>
#include "gorix/Utf.h"


namespace gxhost::detail {

// The result can be longer than the limit, since the note on the length is added after the part
// that is kept.
std::string clip(const std::string& name) {
    constexpr size_t kLimit = 256;
    if (name.size() <= kLimit)
        return name;
    size_t keep = kLimit;
    // The mask finds continuation bytes, which have the form 10xxxxxx. If a 300-byte name has a
    // three-byte character at bytes 255 to 257, name[256] is a continuation byte and keep drops to
    // 255. The byte there is a lead byte, so the loop stops and 255 bytes are kept, followed by
    // "... (300 bytes)".
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;  // cut before a UTF-8 sequence, not inside it
    return name.substr(0, keep) + "... (" + std::to_string(name.size()) + " bytes)";
}

void fail(const std::string& message) {
    // The true marks the message as present, as raise does for a managed message that is not null.
    // The empty Object says that no managed error stands behind this one.
    throw Error(gorix::kErrorWrapped, message, true, Object());
}

void notStarted() {
    fail("the runtime is not started: call gxhost::Runtime::start() first (or it failed to start)");
}

MonoMethod* method(MonoClass* klass, const char* name, int argc) {
    // Name and count are all that is compared, so this suits methods whose overloads differ in
    // their number of parameters. Where two overloads share a count, byDesc is used instead.
    MonoMethod* m = mono_class_get_method_from_name(klass, name, argc);
    if (!m)
        fail(std::string("the bridge's ") + mono_class_get_name(klass) + " has no method " + name + " of " +
             std::to_string(argc) + " parameters: the bridge and the SDK do not match");
    return m;
}

MonoMethod* byDesc(MonoClass* klass, const char* signature) {
    // The second argument makes the runtime match type names with their namespaces, which is why
    // the signatures spell out System.Exception in full.
    MonoMethodDesc* desc = mono_method_desc_new(signature, true);
    MonoMethod* m = mono_method_desc_search_in_class(desc, klass);
    // Freed before the result is tested, so the failure path, which throws, does not leak the
    // description.
    mono_method_desc_free(desc);
    if (!m)
        fail(std::string("the class ") + mono_class_get_name(klass) + " has no method " + signature +
             ": the bridge and the SDK do not match");
    return m;
}

namespace {

/// gxhost's hold of the calling thread: attached once, resting GC-safe from then on, detached (from the
/// GC-unsafe state again) when the thread ends.
struct Attachment {
    // Stays null on a thread that already had a current domain when gxhost first saw it. The
    // destructor then leaves that thread alone, since gxhost did not attach it.
    MonoThread* thread = nullptr;
    void* restCookie = nullptr;
    // Set once attachThread has dealt with this thread, whether or not it had to attach it, so
    // later calls cost one thread-local test.
    bool known = false;
    ~Attachment() {
        if (!thread)
            return;
        void* top = nullptr;
        // The order matters: the thread leaves its resting GC-safe state first, with the cookie
        // from when it entered, and is detached only after that. The function that entered the
        // region returned long ago, hence the unbalanced form and a fresh stack marker.
        mono_threads_exit_gc_safe_region_unbalanced(restCookie, &top);
        mono_thread_detach(thread);
    }
};
thread_local Attachment t_attachment;
}  // namespace

Bridge& Bridge::get() {
    // Built on first use, and the language makes that construction thread-safe. Static storage is
    // zeroed first, so the class and method pointers without an initialiser are null until they
    // are bound.
    static Bridge bridge;
    return bridge;
}

namespace {
MonoClass* classIn(MonoImage* image, const char* nameSpace, const char* name) {
    MonoClass* klass = mono_class_from_name(image, nameSpace, name);
    if (!klass)
        fail(std::string("the ") + (image == mono_get_corlib() ? "runtime" : "bridge") + " has no class " + nameSpace +
             "." + name + ": the bridge and the SDK do not match");
    return klass;
}
}  // namespace

void bindBridge(Bridge& b) {
    MonoImage* const Bridge = b.image;
    MonoImage* const Corlib = mono_get_corlib();
#define GXHOST_CLASS(field, image, nameSpace, name) b.field = classIn(image, nameSpace, name);
#define GXHOST_METHOD(field, klass, signature) b.field = byDesc(b.klass, ":" signature);
#include "BridgeMethods.def"
#undef GXHOST_CLASS
#undef GXHOST_METHOD
    b.objectIdArray = mono_class_vtable(b.root, mono_array_class_get(b.objectIdClass, 1));
    b.agentVTable = mono_class_vtable(b.root, b.agentClass);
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
    // Tested before known is set, so a thread refused for calling too early is examined again on
    // its next call and can still be attached once the runtime is up.
    if (!Bridge::get().ready.load(std::memory_order_acquire))
        notStarted();
    a.known = true;
    // A thread the runtime has never seen has no current domain (mono_thread_current would assert).
    // The thread that started the runtime is left GC-safe, but one that mono_thread_attach attaches is
    // left GC-unsafe: it is made to rest GC-safe too, so between SDK calls the collector never waits
    // for a host thread that is busy (or blocked) in the host's own work.
    if (!mono_domain_get()) {
        // Only this branch records the thread, and so only threads attached here are detached when
        // they end. The cookie has to be taken after the attach, since the runtime cannot change
        // the state of a thread it does not know.
        a.thread = mono_thread_attach(Bridge::get().root);
        a.restCookie = restGcSafe();
    }
}
}  // namespace

// Entered declares this member first, and members are built in that order. The thread is therefore
// attached before m_region changes its GC state and before m_domain asks for its current domain.
Entered::Attached::Attached() {
    attachThread();
}

void Entered::attach() {
    attachThread();
}

Entered::InDefaultDomain::InDefaultDomain() {
    MonoDomain* root = Bridge::get().root;
    MonoDomain* current = mono_domain_get();
    // previous is recorded only if the switch succeeded, so the destructor never restores a domain
    // that was not left. In a nested guard the current domain is already the root, previous stays
    // null and both ends do nothing.
    if (root && current && current != root && mono_domain_set(root, false))
        previous = current;
}

Entered::InDefaultDomain::~InDefaultDomain() {
    // Members are destroyed in reverse order, so the thread returns to its earlier domain while it
    // is still GC-unsafe.
    if (previous)
        mono_domain_set(previous, false);
}

}  // namespace gxhost::detail

namespace gxhost {

ManagedScope::ManagedScope() {
    // Attaching comes first for the same reason as in Entered. Unlike Entered, this scope leaves
    // the current domain as it is.
    detail::Entered::attach();
    m_cookie = clr::transition::enterUnsafe();
}

ManagedScope::~ManagedScope() {
    clr::transition::exitUnsafe(m_cookie);
}

}  // namespace gxhost

namespace gxhost::detail {


// Called by raise while it builds an Error, hence noexcept: an exception escaping from here would
// end the process instead of reporting the first failure.
std::vector<Carrier> carrierChain(MonoObject* dnError) noexcept {
    Bridge& b = Bridge::get();
    std::vector<Carrier> chain;
    try {
        MonoObject* fault = nullptr;
        auto text = [&](MonoMethod* m, MonoObject* c) {
            // The runtime is called directly and not through invoke, which would turn a failing
            // getter into raise, and raise calls this function again.
            return toText(reinterpret_cast<MonoString*>(mono_runtime_invoke(m, c, nullptr, &fault)));
        };
        MonoObject* c = mono_runtime_invoke(b.errorInner, dnError, nullptr, &fault);
        // The first carrier comes from the DNError and each later one from the carrier before it.
        // An error that wraps A, which in turn wraps B, gives the chain A, B.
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
    // The bridge turns any exception into a DNError, so the host sees one shape of error. These
    // calls bypass invoke because a failure inside it would bring control back here.
    MonoObject* error = mono_runtime_invoke(b.errorFromException, nullptr, args, &inner);
    // If the conversion itself fails there is nothing to read, so the host gets the general code
    // with the message marked as absent.
    if (inner || !error)
        throw Error(gorix::kErrorWrapped, "", false, Object());
    MonoObject* fault = nullptr;
    int32_t code = *static_cast<int32_t*>(mono_object_unbox(mono_runtime_invoke(b.errorCode, error, nullptr, &fault)));
    auto* message = reinterpret_cast<MonoString*>(mono_runtime_invoke(b.errorMessage, error, nullptr, &fault));
    // The third argument keeps a null message apart from an empty one, since toUtf8 gives an empty
    // string for both. The wrapped error holds a strong handle, so the managed object stays alive
    // as long as the Error refers to it.
    throw Error(code, toUtf8(message), message != nullptr, wrap(error), carrierChain(error));
}

MonoObject* invoke(MonoMethod* m, MonoObject* self, void** args) {
    // Callers hold a guard of their own as well, because they create strings and arrays before
    // they get here. The inner one finds the thread attached and in the root domain, so it changes
    // little.
    Entered entered;
    // Resolves overrides, and on a cross-domain proxy gives the remoting wrapper (also for
    // non-virtual methods), so the call runs in the object's own domain.
    if (self)
        m = mono_object_get_virtual_method(self, m);
    void* receiver = self;
    // The class tested is that of the resolved method. ToString bound on System.Object may resolve
    // to an override declared by a struct, and that code expects the address of the value inside
    // the box and not the box.
    if (self && mono_class_is_valuetype(mono_method_get_class(m)))
        receiver = mono_object_unbox(self);
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, receiver, args, &exception);
    if (exception)
        raise(exception);
    return result;
}

MonoObject* directAgent(MonoObject* agent) noexcept {
    if (!agent)
        return nullptr;
    // The answer is the same for every object of one vtable (one class in one domain) while the thread
    // stays in one domain, so each thread keeps its last and spares the runtime's two calls (each a
    // thread-state transition), until any domain unloads: a vtable's address may then be another's.
    struct Seen {
        MonoVTable* vtable = nullptr;
        MonoDomain* domain = nullptr;
        uint64_t unloads = 0;
        bool direct = false;
    };
    thread_local Seen seen;
    MonoVTable* vtable = agent->vtable;
    MonoDomain* current = mono_domain_get();
    // The default domain's own agent, called from there (as every SDK call is): no memo to consult.
    if (vtable == Bridge::get().agentVTable && current == Bridge::get().root)
        return agent;
    const uint64_t unloads = engine().domainUnloads();
    if (seen.vtable != vtable || seen.domain != current || seen.unloads != unloads) {
        const bool direct = mono_object_get_class(agent) != Bridge::get().transparentProxyClass &&
                            mono_object_get_domain(agent) == current;
        seen = Seen{vtable, current, unloads, direct};
    }
    return seen.direct ? agent : nullptr;
}

MonoObject* invokeStatic(MonoMethod* m, void** args) {
    return invoke(m, nullptr, args);
}

// The value must be the address of the raw struct data. Passing a boxed object would make the
// method read the object's header as its fields.
MonoObject* invokeOnValue(MonoMethod* m, void* value, void** args) {
    Entered entered;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, value, args, &exception);
    if (exception)
        raise(exception);
    return result;
}

Object wrap(MonoObject* obj) {
    // The false leaves the object unpinned, so the collector may still move it; the handle keeps
    // it alive and follows it.
    return obj ? Object::adopt(mono_gchandle_new(obj, false)) : Object();
}

MonoObject* unwrap(const Object& obj) {
    if (void* pinned = obj.pinnedTarget())
        return static_cast<MonoObject*>(pinned);
    return obj.isNull() ? nullptr : mono_gchandle_get_target(obj.handle());
}

Object pinned(Object obj) {
    if (obj.isNull() || obj.pinnedTarget())
        return obj;
    Entered entered;
    MonoObject* target = mono_gchandle_get_target(obj.handle());
    if (!target || mono_object_get_domain(target) != Bridge::get().root)
        return obj;
    return Object::adoptPinned(mono_gchandle_new(target, true), target);
}

// The string belongs to the thread's current domain, so the caller must already hold an Entered
// guard. The length is passed explicitly, in UTF-16 units, so embedded zero characters survive. A
// character of four UTF-8 bytes counts as two units.
MonoString* newString(const std::string& utf8) {
    std::u16string text = gorix::utf8ToUtf16(utf8);
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(text.data()),
                                 static_cast<int32_t>(text.size()));
}

MonoString* newText(const Text& text) {
    // A Text without a value becomes a null reference, while an empty one becomes an empty managed
    // string, so managed code can tell them apart.
    return text ? newString(*text) : nullptr;
}

std::string toUtf8(MonoString* s) {
    // Null and empty both give an empty string here. Use toText where the difference matters.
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
    // An array made from the stored vtable belongs to the root domain, so the quick path is taken
    // only when the thread is there. In another domain the array has to be created for that
    // domain.
    MonoArray* array = b.objectIdArray && mono_domain_get() == b.root ? mono_array_new_specific(b.objectIdArray, count)
                                                                       : mono_array_new(mono_domain_get(), b.objectIdClass, count);
    for (size_t i = 0; i < count; ++i)
        *mono_array_addr(array, intptr_t, i) = ids[i];
    return array;
}

void copyIds(MonoArray* from, Id* ids, size_t count) {
    // The null test is part of the loop condition, so a null array copies nothing. With four host
    // slots and three managed elements, the fourth slot keeps its value.
    for (size_t i = 0; from && i < count && i < mono_array_length(from); ++i)
        ids[i] = static_cast<Id>(*mono_array_addr(from, intptr_t, i));
}

MonoArray* intArray(const std::vector<int32_t>& values) {
    // An empty vector gives an array of length zero, not a null reference.
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        *mono_array_addr(array, int32_t, i) = values[i];
    return array;
}

MonoArray* textArray(const std::vector<Text>& values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), values.size());
    // The elements are references, so they are stored through the runtime's macro, which tells the
    // collector about the write. The plain assignments in idArray and intArray suffice for numbers
    // only.
    for (size_t i = 0; i < values.size(); ++i)
        mono_array_setref(array, i, newText(values[i]));
    return array;
}

}  // namespace gxhost::detail
