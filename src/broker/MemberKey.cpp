// MemberKey: a look-up's inputs as pieces over the call's own strings, hashed and compared in place.
#include "broker/MemberKey.h"
#include <mono/metadata/appdomain.h>
#include <cstring>
#include "clr/Bound.h"

namespace broker {

namespace {
constexpr uint32_t kNullName = 0xFFFFFFFFu;

uint64_t load64(const char* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// The n (< 8) bytes at p, read without a call.
inline __attribute__((always_inline)) uint64_t loadTail(const char* p, size_t n) noexcept {
    uint64_t v = 0;
    unsigned shift = 0;
    if (n & 4) {
        uint32_t x;
        std::memcpy(&x, p, 4);
        v = x;
        p += 4;
        shift = 32;
    }
    if (n & 2) {
        uint16_t x;
        std::memcpy(&x, p, 2);
        v |= uint64_t(x) << shift;
        p += 2;
        shift += 16;
    }
    if (n & 1)
        v |= uint64_t(static_cast<uint8_t>(*p)) << shift;
    return v;
}

uint64_t mix(uint64_t h, uint64_t word) noexcept {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

uint64_t finish(uint64_t h) noexcept {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

/// Where a managed string keeps its length and its characters, read once from a probe string so that
/// a key reads them without a call into the runtime (known false: the runtime's calls serve).
struct StringLayout {
    bool known = false;
    uint32_t length = 0;
    uint32_t chars = 0;
};
const clr::Bound<StringLayout> g_stringLayout{[] {
    MonoString* probe = mono_string_new(mono_domain_get(), "ab");
    auto* base = reinterpret_cast<char*>(probe);
    const auto chars = static_cast<uint32_t>(reinterpret_cast<char*>(mono_string_chars(probe)) - base);
    StringLayout layout{false, chars - 4, chars};
    int32_t length = 0;
    std::memcpy(&length, base + layout.length, sizeof length);
    layout.known = chars >= 4 && length == 2;
    return layout;
}};
}  // namespace

MemberKey::MemberKey(Kind kind, bool isStatic, bool read, MonoClass* targetClass, uint32_t arity) noexcept
    : m_head{static_cast<uint8_t>(kind), isStatic, read, 0, arity, targetClass} {}

void MemberKey::add(MonoString* name) noexcept {
    if (m_names >= kMaxNames) {
        m_names = kMaxNames + 1;
        return;
    }
    if (!name) {
        m_lengths[m_names] = kNullName;
        m_chars[m_names++] = nullptr;
        m_size += sizeof(uint32_t);
        return;
    }
    const StringLayout& layout = g_stringLayout;
    uint32_t length;
    const char* chars;
    if (layout.known) {
        const auto* base = reinterpret_cast<const char*>(name);
        std::memcpy(&length, base + layout.length, sizeof length);
        chars = base + layout.chars;
    } else {
        length = static_cast<uint32_t>(mono_string_length(name));
        chars = reinterpret_cast<const char*>(mono_string_chars(name));
    }
    m_lengths[m_names] = length;
    m_chars[m_names++] = chars;
    m_size += sizeof(uint32_t) + size_t(length) * 2;
}

template <typename Each>
void MemberKey::forEachPiece(const Each& each) const {
    each(reinterpret_cast<const char*>(&m_head), sizeof m_head);
    for (size_t i = 0; i < m_names && i < kMaxNames; ++i) {
        each(reinterpret_cast<const char*>(&m_lengths[i]), sizeof(uint32_t));
        if (m_chars[i])
            each(m_chars[i], size_t(m_lengths[i]) * 2);
    }
}

uint64_t MemberKey::hash() const noexcept {
    if (m_hashed)
        return m_hash;
    // Name by name: equal keys have equal names and lengths.
    uint64_t h = 0x243F6A8885A308D3ull ^ m_size;
    const auto* head = reinterpret_cast<const char*>(&m_head);
    h = mix(mix(h, load64(head)), load64(head + 8));
    for (size_t i = 0; i < m_names && i < kMaxNames; ++i) {
        h = mix(h, m_lengths[i]);
        const char* p = m_chars[i];
        if (!p)
            continue;
        size_t n = size_t(m_lengths[i]) * 2;
        for (; n >= 8; p += 8, n -= 8)
            h = mix(h, load64(p));
        if (n)
            h = mix(h, loadTail(p, n));
    }
    m_hash = finish(h);
    m_hashed = true;
    return m_hash;
}

bool MemberKey::equals(std::string_view stored) const noexcept {
    if (stored.size() != m_size)
        return false;
    size_t at = 0;
    bool same = true;
    forEachPiece([&](const char* p, size_t n) {
        const char* q = stored.data() + at;
        at += n;
        for (; same && n >= 8; p += 8, q += 8, n -= 8)
            same = load64(p) == load64(q);
        if (same && n)
            same = loadTail(p, n) == loadTail(q, n);
    });
    return same;
}

std::string MemberKey::bytes() const {
    std::string out;
    out.reserve(m_size);
    forEachPiece([&](const char* p, size_t n) { out.append(p, n); });
    return out;
}

}  // namespace broker
