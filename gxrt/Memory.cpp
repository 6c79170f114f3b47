// Public helpers over the memory manager for tests that prepare or inspect host data.
#include <cstring>
#include <stdexcept>

#include "MemoryManager.h"
#include "gorix/gxrt.h"

namespace gxrt {

// Lets tests create and inspect host memory through the same manager the host functions use, so
// blocks made here can be disposed there and the reverse.
void* Memory::NewPtr(std::size_t size) noexcept { return detail::MemoryManager::instance().newPtr(size); }

bool Memory::IsHandle(gorix::GXHandle h) noexcept {
    return detail::MemoryManager::instance().size(h).has_value();
}

std::optional<std::size_t> Memory::HandleSize(gorix::GXHandle h) noexcept {
    return detail::MemoryManager::instance().size(h);
}

gorix::LStrHandle Memory::NewString(std::string_view text) noexcept {
    if (text.size() > kMaxBlockSize - gorix::kLStrHeaderSize) return nullptr;
    auto n = static_cast<uint32_t>(text.size());
    // Characters follow a four-byte count without a terminator: "abc" takes 7 bytes.
    gorix::GXHandle h = detail::MemoryManager::instance().newHandle(n + 4, false);
    if (!h) return nullptr;
    auto* s = reinterpret_cast<gorix::LStr*>(*h);
    s->cnt = static_cast<int32_t>(n);
    if (n) std::memcpy(s->str, text.data(), n);
    return reinterpret_cast<gorix::LStrHandle>(h);
}

std::string Memory::ReadString(gorix::LStrHandle h) {
    if (!h) return {};
    // The size lookup comes before the handle is dereferenced, so a stale handle throws and is not
    // read.
    auto size = HandleSize(reinterpret_cast<gorix::GXHandle>(h));
    if (!size || *size < gorix::kLStrHeaderSize) throw std::invalid_argument("gxrt: not a string handle");
    const gorix::LStr* s = *h;
    // The stored count is checked against the real block: 7 bytes allow a count of 0 to 3.
    if (s->cnt < 0 || static_cast<std::size_t>(s->cnt) > *size - gorix::kLStrHeaderSize)
        throw std::invalid_argument("gxrt: string count outside its block");
    return std::string(s->str, static_cast<std::size_t>(s->cnt));
}

}  // namespace gxrt
