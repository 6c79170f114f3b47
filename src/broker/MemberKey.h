// The bytes that name one member look-up: every input of the call that decides what it resolves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <mono/metadata/object.h>

namespace broker {

/// A look-up's inputs in one byte string, built on the stack for every call: the kind of access, the
/// static flag, the read flag, the class of the target (null without one), the arity of a method, and
/// each name (a null name and an empty one differ). Two calls with equal keys in one domain resolve
/// the same type and member, as long as the loads and path registrations the cache watches stay as
/// they were.
class MemberKey {
public:
    enum class Kind : uint8_t { Method = 1, Property = 2, Field = 3 };

    MemberKey(Kind kind, bool isStatic, bool read, MonoClass* targetClass, uint32_t arity) noexcept;
    MemberKey(const MemberKey&) = delete;
    MemberKey& operator=(const MemberKey&) = delete;

    /// Appends a name: a length, or a mark for null, then its UTF-16 code units.
    void add(MonoString* name);
    /// The hash of the bytes; fixed once every name is added.
    uint64_t hash() const noexcept;
    std::string_view bytes() const noexcept { return {m_data, m_size}; }

private:
    void append(const void* data, size_t size);

    static constexpr size_t kInline = 512;
    char m_inline[kInline];
    std::string m_spill;  // the bytes when they outgrow the inline buffer
    char* m_data = m_inline;
    size_t m_size = 0;
};

/// The hash MemberKey uses, over any bytes.
uint64_t keyHash(std::string_view bytes) noexcept;

}  // namespace broker
