// Native start-up and shutdown of the library: each runs once, serialised by one spin lock word.
#pragma once
#include <sys/types.h>
#include <atomic>
#include <cstdint>

namespace host {

/// Runs a routine once for start-up (reason 1) and once for shutdown (reason 0). Both share one
/// lock word; a thread that re-enters the operation it holds gets 1 at once instead of waiting.
class Lifecycle {
public:
    /// The routine that does the work; receives the reason and returns the result to keep.
    using Routine = int32_t (*)(int32_t reason, void* context);

    Lifecycle(Routine routine, void* context) noexcept : m_routine(routine), m_context(context) {}
    Lifecycle(const Lifecycle&) = delete;
    Lifecycle& operator=(const Lifecycle&) = delete;

    /// Start-up: 0 after shutdown; otherwise the routine's result, computed on the first call only.
    int32_t initialize();
    /// Shutdown: 0 before any start-up; otherwise the routine's result, computed on the first call only.
    int32_t terminate();

private:
    struct Operation {
        std::atomic<pid_t> owner{-1};
        int32_t result = 0;
    };
    int32_t run(Operation& op, bool startUp);

    Routine m_routine;
    void* m_context;
    std::atomic<int32_t> m_lock{0};
    bool m_initialized = false;
    bool m_terminated = false;
    Operation m_startUp, m_shutdown;
};

}  // namespace host
