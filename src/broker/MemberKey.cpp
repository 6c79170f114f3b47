// MemberKey: a look-up's inputs as pieces over the call's own strings, hashed and compared in place.
#include "broker/MemberKey.h"
#include <mono/metadata/appdomain.h>
#include <cstring>
#include "clr/Bound.h"

namespace broker {

namespace {
constexpr uint32_t kNullName = 0xFFFFFFFFu;
constexpr uint32_t kNullLiteral = 0xFFFFFFFEu;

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

/// A mix of two words, made apart from the running hash so that the blocks of a key are mixed in
/// parallel: only a rotation and an exclusive or depend on the previous block.
inline uint64_t fold(uint64_t a, uint64_t b) noexcept {
    const unsigned __int128 p = static_cast<unsigned __int128>(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

inline uint64_t chain(uint64_t h, uint64_t folded) noexcept {
    return ((h << 23) | (h >> 41)) ^ folded;
}

/// The n bytes at p chained into h, sixteen at a time; a last part of 8 to 15 bytes is read as two
/// overlapping words, a shorter one word by word.
inline __attribute__((always_inline)) uint64_t chainBytes(uint64_t h, const char* p, size_t n) noexcept {
    for (; n >= 16; p += 16, n -= 16)
        h = chain(h, fold(load64(p), load64(p + 8)));
    if (n >= 8)
        h = chain(h, fold(load64(p), load64(p + n - 8) ^ n));
    else if (n)
        h = chain(h, fold(loadTail(p, n), n));
    return h;
}

/// Whether the n bytes at p and q are the same; a last part of 8 to 15 bytes is read as two
/// overlapping words.
inline bool sameBytes(const char* p, const char* q, size_t n) noexcept {
    if (n < 8)
        return loadTail(p, n) == loadTail(q, n);
    for (size_t i = 0; i + 8 < n; i += 8)
        if (load64(p + i) != load64(q + i))
            return false;
    return load64(p + n - 8) == load64(q + n - 8);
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

void MemberKey::addMark(uint32_t mark) noexcept {
    if (m_names >= kMaxNames) {
        m_names = kMaxNames + 1;
        return;
    }
    m_lengths[m_names] = mark;
    m_chars[m_names++] = nullptr;
    m_size += sizeof(uint32_t);
}

void MemberKey::addNullLiteral() noexcept {
    addMark(kNullLiteral);
}

void MemberKey::add(MonoString* name) noexcept {
    if (!name || m_names >= kMaxNames) {
        addMark(kNullName);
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
    static_assert(sizeof(Head) == 16, "the head is read as two words");
    if (m_hashed)
        return m_hash;
    // Name by name: equal keys have equal names and lengths.
    const auto* head = reinterpret_cast<const char*>(&m_head);
    uint64_t h = fold(load64(head) ^ m_size, load64(head + 8));
    for (size_t i = 0; i < m_names && i < kMaxNames; ++i) {
        h = chain(h, fold(m_lengths[i], 0x8EBC6AF09C88C6E3ull + i));
        if (const char* p = m_chars[i])
            h = chainBytes(h, p, size_t(m_lengths[i]) * 2);
    }
    m_hash = finish(h);
    m_hashed = true;
    return m_hash;
}

bool MemberKey::equals(std::string_view stored) const noexcept {
    if (stored.size() != m_size)
        return false;
    const char* q = stored.data();
    if (load64(q) != load64(reinterpret_cast<const char*>(&m_head)) ||
        load64(q + 8) != load64(reinterpret_cast<const char*>(&m_head) + 8))
        return false;
    q += sizeof m_head;
    for (size_t i = 0; i < m_names && i < kMaxNames; ++i) {
        uint32_t length;
        std::memcpy(&length, q, sizeof length);
        if (length != m_lengths[i])
            return false;
        q += sizeof length;
        if (const char* p = m_chars[i]) {
            const size_t n = size_t(length) * 2;
            if (!sameBytes(p, q, n))
                return false;
            q += n;
        }
    }
    return true;
}

std::string MemberKey::bytes() const {
    std::string out;
    out.reserve(m_size);
    forEachPiece([&](const char* p, size_t n) { out.append(p, n); });
    return out;
}

}  // namespace broker
