// ObjectId operations: allocation, checked target reads and frees, equality and text.
#include "ids/ObjectId.h"
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <mono/metadata/appdomain.h>
#include "ids/HandleTable.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "errors/RefusalText.h"

namespace ids {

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
[[noreturn]] void handleError(const char* what, intptr_t value) {
    // The platform's failure for an unallocated handle, attached as the cause, says why.
    MonoObject* cause = clr::newInvalidOperation(
        "Handle is not initialized: 0x" + hex32(static_cast<int32_t>(value)) +
        " names no live object of this domain (it was never handed out here, was freed, or belongs to another domain).");
    std::string message = std::string(what) + " handle: 0x" + hex32(static_cast<int32_t>(value)) + " " + domainAndThread();
    throw clr::ManagedException(clr::newException(message, cause));
}
const clr::Bound<MonoClass*> g_objectIdClass{[] { return clr::bridgeClass("ObjectId"); }};
const clr::Bound<clr::Method> g_objectEquals{[] { return clr::Method(mono_get_object_class(), "Equals(object)"); }};
const clr::Bound<clr::Method> g_objectToString{[] { return clr::Method(mono_get_object_class(), "ToString()"); }};
const clr::Bound<clr::Method> g_objectHashCode{[] { return clr::Method(mono_get_object_class(), "GetHashCode()"); }};
}  // namespace

MonoClass* ObjectId::managedClass() {
    return g_objectIdClass;
}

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

void ObjectId::targets(const ObjectId* ids, size_t n, MonoObject** out) {
    static_assert(sizeof(ObjectId) == sizeof(intptr_t));
    const size_t read = HandleTable::targets(&ids->m_ref, n, out);
    if (read < n)
        handleError("TARGET", ids[read].m_ref);
}

MonoObject* ObjectId::targetOrNull() const noexcept {
    MonoObject* obj = nullptr;
    if (m_ref != 0 && !HandleTable::target(m_ref, &obj))
        return nullptr;
    return obj;
}

void ObjectId::dispose() const {
    if (m_ref != 0 && !HandleTable::free(m_ref))
        handleError("DISPOSE", m_ref);
}

void ObjectId::replace(ObjectId* slot, MonoObject* value) {
    // The runtime hands a freed value out again at once: the table refuses a new identifier equal to
    // the old one, since then the old one named nothing, and disposing it would free the new one.
    intptr_t fresh = 0;
    if (!HandleTable::exchange(slot->m_ref, value, &fresh))
        handleError("DISPOSE", slot->m_ref);
    slot->m_ref = fresh;
}

PendingId::~PendingId() {
    if (m_id.isNull())
        return;
    try {
        m_id.dispose();
    } catch (...) {
        // A handle just made here is live; nothing more to do if the runtime disagrees.
    }
}

bool ObjectId::equals(MonoObject* obj) const {
    if (obj && mono_object_get_class(obj) == managedClass())
        return clr::unbox<ObjectId>(obj).m_ref == m_ref;
    if (obj && mono_object_get_class(obj) == mono_get_intptr_class())
        return clr::unbox<intptr_t>(obj) == m_ref;
    if (m_ref == 0)
        return obj == nullptr;
    if (!obj)
        return false;
    void* args[] = {obj};
    return clr::unbox<MonoBoolean>(g_objectEquals->invokeVirtual(target(), args)) != 0;
}

namespace {
/// The text of an identifier; cut: the target's own text as names in messages show it.
std::string idText(const ObjectId& id, bool cut) {
    if (id.m_ref == 0)
        return "NULL ObjectId";
    MonoObject* obj = id.targetOrNull();
    std::string text = "<null>";
    std::string hash = "0";
    if (obj) {
        auto own = reinterpret_cast<MonoString*>(g_objectToString->invokeVirtual(obj));
        text = cut ? errors::nameInText(own) : clr::toUtf8(own);
        hash = hex32(clr::unbox<int32_t>(g_objectHashCode->invokeVirtual(obj)));
    }
    return "ObjectId handle: 0x" + hex32(static_cast<int32_t>(id.m_ref)) + " for obj 0x" + hash + "[" + text + "]" +
           domainAndThread();
}
}  // namespace

std::string ObjectId::toString() const {
    return idText(*this, false);
}

std::string ObjectId::textInMessage() const {
    return idText(*this, true);
}

}  // namespace ids

namespace ids {

void objectIdAlloc(MonoObject* obj, intptr_t* value) { *value = ObjectId::allocate(obj).m_ref; }
void objectIdTarget(intptr_t value, MonoObject** target) { clr::store(target, ObjectId{value}.target()); }
void objectIdDispose(intptr_t value) { ObjectId{value}.dispose(); }
void objectIdEquals(intptr_t value, MonoObject* obj, MonoBoolean* equal) { *equal = ObjectId{value}.equals(obj); }
namespace {
const clr::Bound<clr::Method> g_int64ToString{
    [] { return clr::Method(clr::corlibClass("System", "Int64"), "ToString(string)"); }};
}  // namespace

void objectIdFormat(intptr_t value, MonoString* format, MonoString** text) {
    // The handle value as a 64-bit integer in the platform's numeric format.
    int64_t number = value;
    void* args[] = {format};
    clr::store(text, g_int64ToString->invoke(&number, args));
}

void objectIdToString(intptr_t value, MonoString** text) { clr::store(text, clr::newString(ObjectId{value}.toString())); }

}  // namespace ids
