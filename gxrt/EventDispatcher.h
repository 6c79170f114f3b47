// Native event callbacks registered by callback reference.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "gorix/gxrt.h"

namespace gxrt::detail {

/// Callback table; EventCallbackVICall runs the callback of the record's reference.
class EventDispatcher {
public:
    /// The process-wide table.
    static EventDispatcher& instance() noexcept;
    /// Registers; false when the reference is taken.
    bool add(int32_t reference, EventCallback callback);
    /// Unregisters (false when none is registered) without waiting: a callback running on another
    /// thread goes on, and the callback object goes after it.
    bool remove(int32_t reference) noexcept;
    /// Runs the callback on the calling thread, outside the lock; kNotFound when none,
    /// kCallbackFailed when it throws.
    int32_t dispatch(gorix::GXEventCbkInfo& info) noexcept;

private:
    std::mutex m_mutex;
    std::unordered_map<int32_t, std::shared_ptr<EventCallback>> m_callbacks;
};

}  // namespace gxrt::detail
