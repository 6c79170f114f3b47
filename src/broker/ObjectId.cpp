// ObjectId operations: allocation, checked target reads and frees, equality and text.
#include "broker/ObjectId.h"
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <mono/metadata/appdomain.h>
#include "broker/HandleTable.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace broker {

// Gives out managed objects as pointer-sized handles and resolves, frees, compares and prints them
// through HandleTable. The value 0 stands for null and never reaches the table. A non-zero value
// the table refuses ends in handleError, which throws a managed exception; targetOrNull answers
// null instead. The functions at the end wrap a raw value in an ObjectId for one call and hand
// results back through pointers.
std::string hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<uint32_t>(value));
    return text;
}

std::string domainAndThread() {
    // The operating system's identifier of the calling thread (Mono's AppDomain.GetCurrentThreadId
    // answers with a truncated pthread pointer instead).
    const long thread = syscall(SYS_gettid);
    const char* name = mono_domain_get_friendly_name(mono_domain_get());
    return std::string(" in domain [") + (name ? name : "") + "] and thread " + std::to_string(thread);
}

namespace {
// Both messages show only the low 32 bits of the value, so 0x100000010 reads as 0x10.
[[noreturn]] void handleError(const char* what, intptr_t value) {
    // The platform's failure for an unallocated handle, attached as the cause, says why.
    MonoObject* cause = clr::newInvalidOperation(
        "Handle is not initialized: 0x" + hex32(static_cast<int32_t>(value)) +
        " names no live object of this domain (it was never handed out here, was freed, or belongs to another domain).");
    std::string message = std::string(what) + " handle: 0x" + hex32(static_cast<int32_t>(value)) + " " + domainAndThread();
    throw clr::ManagedException(clr::newException(message, cause));
}
}  // namespace

MonoClass* ObjectId::managedClass() {
    static MonoClass* const klass = clr::bridgeClass("ObjectId");
    return klass;
}

// Null takes no table entry, so its handle 0 needs no dispose.
ObjectId ObjectId::allocate(MonoObject* obj) {
    return ObjectId{obj ? HandleTable::allocate(obj) : 0};
}

MonoObject* ObjectId::target() const {
    if (m_ref == 0)
        return nullptr;
    MonoObject* obj = nullptr;
    if (!HandleTable::target(m_ref, &obj))
        handleError("TARGET", m_ref);
    return obj;
}

// A refused handle and handle 0 both give null here, so a caller that must tell them apart needs
// target().
MonoObject* ObjectId::targetOrNull() const noexcept {
    MonoObject* obj = nullptr;
    if (m_ref != 0 && !HandleTable::target(m_ref, &obj))
        return nullptr;
    return obj;
}

// Disposing handle 0 does nothing; a refused free throws.
void ObjectId::dispose() const {
    if (m_ref != 0 && !HandleTable::free(m_ref))
        handleError("DISPOSE", m_ref);
}

bool ObjectId::equals(MonoObject* obj) const {
    // Boxed ObjectIds and IntPtrs are compared by handle number before the target is touched, so
    // these comparisons never throw for a dead handle.
    if (obj && mono_object_get_class(obj) == managedClass())
        return clr::unbox<ObjectId>(obj).m_ref == m_ref;
    if (obj && mono_object_get_class(obj) == mono_get_intptr_class())
        return clr::unbox<intptr_t>(obj) == m_ref;
    // Handle 0 equals null as well as a boxed zero, and must be settled before the virtual call,
    // which needs a receiver.
    if (m_ref == 0)
        return obj == nullptr;
    if (!obj)
        return false;
    static const clr::Method equalsMethod(mono_get_object_class(), "Equals(object)");
    void* args[] = {obj};
    return clr::unbox<MonoBoolean>(equalsMethod.invokeVirtual(target(), args)) != 0;
}

std::string ObjectId::toString() const {
    if (m_ref == 0)
        return "NULL ObjectId";
    static const clr::Method toStringMethod(mono_get_object_class(), "ToString()");
    static const clr::Method hashMethod(mono_get_object_class(), "GetHashCode()");
    // Uses the non-throwing read so that a dead handle still prints: 16 gives "ObjectId handle:
    // 0x10 for obj 0x0[<null>]" and then the domain and thread.
    MonoObject* obj = targetOrNull();
    std::string text = "<null>";
    std::string hash = "0";
    if (obj) {
        text = clr::toUtf8(reinterpret_cast<MonoString*>(toStringMethod.invokeVirtual(obj)));
        hash = hex32(clr::unbox<int32_t>(hashMethod.invokeVirtual(obj)));
    }
    return "ObjectId handle: 0x" + hex32(static_cast<int32_t>(m_ref)) + " for obj 0x" + hash + "[" + text + "]" +
           domainAndThread();
}

}  // namespace broker

namespace broker {

void objectIdAlloc(MonoObject* obj, intptr_t* value) { *value = ObjectId::allocate(obj).m_ref; }
// The target is read before the store, so a refused handle throws and leaves the caller's slot
// unwritten.
void objectIdTarget(intptr_t value, MonoObject** target) { clr::store(target, ObjectId{value}.target()); }
void objectIdDispose(intptr_t value) { ObjectId{value}.dispose(); }
void objectIdEquals(intptr_t value, MonoObject* obj, MonoBoolean* equal) { *equal = ObjectId{value}.equals(obj); }
void objectIdToString(intptr_t value, MonoString** text) { clr::store(text, clr::newString(ObjectId{value}.toString())); }

}  // namespace broker
