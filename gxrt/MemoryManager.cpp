// Memory manager: handle and pointer bookkeeping over malloc.
#include "MemoryManager.h"

#include <cstdlib>
#include <cstring>

#include "LiveCounters.h"
#include "gorix/gxrt.h"

namespace gxrt::detail {

namespace {
// Uncleared blocks get this byte, so code that reads before writing shows it.
constexpr uint8_t kFreshByte = 0xCD;
}  // namespace

// Keeps each live block in one of two maps, keyed by the value the caller holds, so an unknown
// value is found missing and never dereferenced. A handle is the address of the master pointer
// inside a heap cell, which lets resize swap the block while the handle stays the same. One mutex
// guards both maps, and LiveCounters follows each insertion and removal.
void MemoryManager::FreeDeleter::operator()(void* p) const noexcept { std::free(p); }

MemoryManager& MemoryManager::instance() noexcept {
    static MemoryManager manager;
    return manager;
}

gorix::GXHandle MemoryManager::newHandle(uint32_t size, bool clear) noexcept {
    if (size > kMaxBlockSize) return nullptr;
    try {
        // malloc(0) may return null, which would look like a short allocation, so an empty block
        // still takes one byte.
        Block block(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
        if (!block) return nullptr;
        std::memset(block.get(), clear ? 0 : kFreshByte, size);
        auto cell = std::make_unique<Cell>();
        cell->master = block.get();
        cell->size = size;
        cell->block = std::move(block);
        // Moving the unique_ptr into the map does not move the cell, so this address stays valid
        // until dispose.
        gorix::GXHandle h = &cell->master;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handles.emplace(h, std::move(cell));
        LiveCounters::instance().handles.fetch_add(1);
        return h;
    } catch (...) {
        return nullptr;
    }
}

int32_t MemoryManager::resize(gorix::GXHandle h, uint32_t size) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handles.find(h);
    if (it == m_handles.end()) return h ? status::kNotFound : status::kBadArgument;
    if (size > kMaxBlockSize) return status::kOutOfMemory;
    Cell& cell = *it->second;
    // The new block is obtained before the cell changes, so a failure leaves the handle with its
    // old contents.
    Block block(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
    if (!block) return status::kOutOfMemory;
    // Growing 8 to 12 bytes keeps 8 and zeroes 4; shrinking 12 to 8 keeps 8 and zeroes none.
    std::size_t keep = size < cell.size ? size : cell.size;
    std::memcpy(block.get(), cell.block.get(), keep);
    std::memset(block.get() + keep, 0, size - keep);
    cell.block = std::move(block);
    cell.master = cell.block.get();
    cell.size = size;
    return status::kOk;
}

int32_t MemoryManager::dispose(gorix::GXHandle h) noexcept {
    if (!h) return status::kOk;
    // Declared outside the locked scope, so the block is freed after the mutex is released.
    std::unique_ptr<Cell> cell;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handles.find(h);
        if (it == m_handles.end()) return status::kNotFound;
        cell = std::move(it->second);
        m_handles.erase(it);
    }
    LiveCounters::instance().handles.fetch_sub(1);
    return status::kOk;
}

std::optional<std::size_t> MemoryManager::size(gorix::GXHandle h) const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handles.find(h);
    if (it == m_handles.end()) return std::nullopt;
    return it->second->size;
}

void* MemoryManager::newPtr(std::size_t size) noexcept {
    if (size > kMaxBlockSize) return nullptr;
    try {
        // calloc gives the zero fill, and size 0 again takes one byte so that the pointer is
        // unique.
        Block block(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
        if (!block) return nullptr;
        void* p = block.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pointers.emplace(p, std::move(block));
        LiveCounters::instance().pointers.fetch_add(1);
        return p;
    } catch (...) {
        return nullptr;
    }
}

int32_t MemoryManager::disposePtr(void* p) noexcept {
    if (!p) return status::kOk;
    Block block;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pointers.find(p);
        if (it == m_pointers.end()) return status::kNotFound;
        block = std::move(it->second);
        m_pointers.erase(it);
    }
    LiveCounters::instance().pointers.fetch_sub(1);
    return status::kOk;
}

}  // namespace gxrt::detail
