// KindIndex: a constant table of per-kind entries found by the kind's value in one indexed look-up.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace convert {

/// The entries of a table whose rows name a host kind (a member `kind` below 256), each found by its
/// kind without a walk of the list: every datum's dispatch and width check asks once.
template <class Entry, size_t N>
class KindIndex {
public:
    constexpr explicit KindIndex(const Entry (&entries)[N]) : m_entries(entries), m_at{} {
        for (int16_t& at : m_at)
            at = -1;
        for (size_t i = 0; i < N; ++i)
            m_at[static_cast<size_t>(entries[i].kind)] = static_cast<int16_t>(i);
    }
    /// The entry of kind; null when the table lists none.
    const Entry* find(int32_t kind) const noexcept {
        if (kind < 0 || kind >= static_cast<int32_t>(m_at.size()) || m_at[static_cast<size_t>(kind)] < 0)
            return nullptr;
        return &m_entries[m_at[static_cast<size_t>(kind)]];
    }

private:
    const Entry (&m_entries)[N];
    std::array<int16_t, 256> m_at;
};

}  // namespace convert
