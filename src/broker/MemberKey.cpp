// MemberKey: a look-up's inputs appended to a stack buffer, and their hash.
#include "broker/MemberKey.h"

namespace broker {

namespace {
constexpr uint32_t kNullName = 0xFFFFFFFFu;

uint64_t load64(const char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t mix(uint64_t h, uint64_t word) noexcept {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}
}  // namespace

uint64_t keyHash(std::string_view bytes) noexcept {
    const char* p = bytes.data();
    size_t n = bytes.size();
    uint64_t h = 0x243F6A8885A308D3ull ^ n;
    for (; n >= 8; p += 8, n -= 8)
        h = mix(h, load64(p));
    if (n) {
        uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        h = mix(h, tail);
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

MemberKey::MemberKey(Kind kind, bool isStatic, bool read, MonoClass* targetClass, uint32_t arity) noexcept {
    struct Head {
        uint8_t kind, isStatic, read, pad;
        uint32_t arity;
        MonoClass* targetClass;
    } head{static_cast<uint8_t>(kind), isStatic, read, 0, arity, targetClass};
    std::memcpy(m_data, &head, sizeof head);
    m_size = sizeof head;
}

void MemberKey::append(const void* data, size_t size) {
    if (m_size + size <= kInline && m_data == m_inline) {
        std::memcpy(m_inline + m_size, data, size);
        m_size += size;
        return;
    }
    if (m_data == m_inline)
        m_spill.assign(m_inline, m_size);
    m_spill.append(static_cast<const char*>(data), size);
    m_data = m_spill.data();
    m_size = m_spill.size();
}

void MemberKey::add(MonoString* name) {
    if (!name) {
        append(&kNullName, sizeof kNullName);
        return;
    }
    const auto length = static_cast<uint32_t>(mono_string_length(name));
    append(&length, sizeof length);
    append(mono_string_chars(name), size_t(length) * 2);
}

uint64_t MemberKey::hash() const noexcept {
    return keyHash(bytes());
}

}  // namespace broker
