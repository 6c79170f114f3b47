// Memory manager of relocatable handles and fixed pointer blocks, with live counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "gorix/Records.h"

namespace gxrt::detail {

/// Hands out handles (pointer to a master pointer to a block) and pointer blocks, and knows
/// every live one, so foreign or stale values are refused instead of freed.
class MemoryManager {
public:
    /// The process-wide manager.
    static MemoryManager& instance() noexcept;

    /// New handle of size bytes, zero-filled when clear, else filled with a marker byte;
    /// null when the size is above kMaxBlockSize or memory is short.
    gorix::GXHandle newHandle(uint32_t size, bool clear) noexcept;
    /// Resizes a live handle; new bytes are zero. The block always moves, so stale inner
    /// pointers show up under a sanitizer. Status 0, kNotFound or kOutOfMemory (handle kept).
    int32_t resize(gorix::GXHandle h, uint32_t size) noexcept;
    /// Frees a live handle; 0 for null too; kNotFound for anything else.
    int32_t dispose(gorix::GXHandle h) noexcept;
    /// Block size of a live handle.
    std::optional<std::size_t> size(gorix::GXHandle h) const noexcept;

    /// New zero-filled pointer block; null when refused.
    void* newPtr(std::size_t size) noexcept;
    /// Frees a pointer block this manager made; 0 for null; kNotFound otherwise.
    int32_t disposePtr(void* p) noexcept;

private:
    struct FreeDeleter {
        void operator()(void* p) const noexcept;
    };
    using Block = std::unique_ptr<uint8_t, FreeDeleter>;
    // The master pointer lives at a stable address inside the cell; the handle points to it.
    struct Cell {
        uint8_t* master = nullptr;
        std::size_t size = 0;
        Block block;
    };

    mutable std::mutex m_mutex;
    std::unordered_map<gorix::GXHandle, std::unique_ptr<Cell>> m_handles;
    std::unordered_map<void*, Block> m_pointers;
};

}  // namespace gxrt::detail
