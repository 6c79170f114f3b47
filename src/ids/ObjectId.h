// Native side of ObjectId: the managed struct's layout and the operations on its handle value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <mono/metadata/object.h>

namespace ids {

/// Same layout as the managed ObjectId: one pointer-sized handle value, 0 for null.
struct ObjectId {
    intptr_t m_ref = 0;

    /// A new identifier for obj; the null identifier for null.
    static ObjectId allocate(MonoObject* obj);
    bool isNull() const noexcept { return m_ref == 0; }
    /// The target, null for the null identifier; throws "TARGET handle: ..." for a value that
    /// names no live handle of the current domain.
    MonoObject* target() const;
    /// The targets of n identifiers, read together: out[i] as ids[i].target() gives it; throws as
    /// target() does for the first identifier that names no live handle.
    static void targets(const ObjectId* ids, size_t n, MonoObject** out);
    /// The target, or null when the value names no live handle (no failure).
    MonoObject* targetOrNull() const noexcept;
    /// Frees the handle; throws "DISPOSE handle: ..." for a value that is not live.
    void dispose() const;
    /// Stores a new identifier for value in the slot, disposing what the slot held: the new one is
    /// allocated first, and when the old one cannot be disposed the new one is freed again and the
    /// slot keeps its value, so a failure leaves nothing behind.
    static void replace(ObjectId* slot, MonoObject* value);
    /// Equality with an arbitrary object, by the rules of ObjectId.Equals.
    bool equals(MonoObject* obj) const;
    /// The descriptive text of ObjectId.ToString().
    std::string toString() const;
    /// The same text with the target's own text cut as names in messages are (errors::nameInText).
    std::string textInMessage() const;
    /// The managed ObjectId class.
    static MonoClass* managedClass();
};
static_assert(sizeof(ObjectId) == sizeof(void*), "ObjectId is one pointer-sized field");

/// An identifier that is disposed unless the owner gives it up.
class PendingId {
public:
    explicit PendingId(ObjectId id) noexcept : m_id(id) {}
    PendingId(const PendingId&) = delete;
    PendingId& operator=(const PendingId&) = delete;
    ~PendingId();
    ObjectId get() const noexcept { return m_id; }
    /// Gives the identifier up to the caller.
    ObjectId release() noexcept {
        ObjectId id = m_id;
        m_id = ObjectId{};
        return id;
    }

private:
    ObjectId m_id;
};

/// " in domain [NAME] and thread ID" for the current domain and thread.
std::string domainAndThread();
/// The value of a 32-bit integer in the platform's "X" format (upper-case hex, two's complement).
std::string hex32(int32_t value);

}  // namespace ids

namespace ids {
// Native members of the managed ObjectId.
void objectIdAlloc(MonoObject* obj, intptr_t* value);
void objectIdTarget(intptr_t value, MonoObject** target);
void objectIdDispose(intptr_t value);
void objectIdEquals(intptr_t value, MonoObject* obj, MonoBoolean* equal);
void objectIdToString(intptr_t value, MonoString** text);
void objectIdFormat(intptr_t value, MonoString* format, MonoString** text);
}  // namespace ids
