// The bytes that name one member look-up: every input of the call that decides what it resolves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <mono/metadata/object.h>

namespace broker {

/// A look-up's inputs as one byte string: the kind of access, the static flag, the read flag, the
/// class of the target (null without one), the arity of a method, and each name (a null name and an
/// empty one differ). Two calls with equal keys in one domain resolve the same type and member, as
/// long as the loads and path registrations the cache watches stay as they were.
///
/// Made on the stack for every call without copying the names: the key refers to the characters of
/// the call's strings (which the call's arguments keep in place) and hashes and compares them there;
/// the byte string itself is made only for storing.
class MemberKey {
public:
    enum class Kind : uint8_t { Method = 1, Property = 2, Field = 3, Constructor = 4 };
    /// The most names a key holds: a method's four and its parameter type names.
    static constexpr size_t kMaxNames = 24;

    MemberKey(Kind kind, bool isStatic, bool read, MonoClass* targetClass, uint32_t arity) noexcept;
    MemberKey(const MemberKey&) = delete;
    MemberKey& operator=(const MemberKey&) = delete;

    /// Appends a name: a length, or a mark for null, then its UTF-16 code units. Names past kMaxNames
    /// make the key unusable (valid() false).
    void add(MonoString* name) noexcept;
    /// Appends the mark of an argument passed as the null literal, which no name's piece equals.
    void addNullLiteral() noexcept;
    bool valid() const noexcept { return m_names <= kMaxNames; }
    /// The hash of the key; equal keys hash alike.
    uint64_t hash() const noexcept;
    /// Whether stored holds exactly this key's bytes.
    bool equals(std::string_view stored) const noexcept;
    /// The key's bytes.
    std::string bytes() const;

private:
    struct Head {
        uint8_t kind, isStatic, read, pad;
        uint32_t arity;
        MonoClass* targetClass;
    };
    struct Piece {
        const char* data;
        size_t size;
    };
    /// Appends a piece of a length mark alone (no characters).
    void addMark(uint32_t mark) noexcept;
    template <typename Each>
    void forEachPiece(const Each& each) const;

    Head m_head;
    uint32_t m_lengths[kMaxNames];
    const char* m_chars[kMaxNames];
    size_t m_names = 0;
    size_t m_size = sizeof(Head);
    mutable uint64_t m_hash = 0;
    mutable bool m_hashed = false;
};

}  // namespace broker
