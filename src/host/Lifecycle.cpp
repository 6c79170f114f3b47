// Lifecycle: the spin lock with owner and re-entry rules around the once-only start-up and shutdown.
#include "host/Lifecycle.h"
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace host {

namespace {
pid_t currentThread() noexcept {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

/// Resets the owner and frees the lock word however the operation ends.
struct Held {
    std::atomic<int32_t>& lock;
    std::atomic<pid_t>& owner;
    ~Held() {
        owner.store(-1);
        lock.exchange(0);
    }
};
}  // namespace

int32_t Lifecycle::initialize() {
    return run(m_startUp, true);
}

int32_t Lifecycle::terminate() {
    return run(m_shutdown, false);
}

int32_t Lifecycle::run(Operation& op, bool startUp) {
    const pid_t self = currentThread();
    for (int attempts = 0; m_lock.exchange(1) == 1;) {
        ++attempts;
        if (op.owner.load() == self)
            return 1;  // called from within the operation itself
        if (attempts <= 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    op.owner.store(self);
    Held held{m_lock, op.owner};
    if (startUp) {
        if (m_terminated) {
            op.result = 0;
        } else if (!m_initialized) {
            op.result = m_routine(1, m_context);
            m_initialized = true;
        }
    } else {
        if (!m_initialized) {
            op.result = 0;
        } else if (!m_terminated) {
            op.result = m_routine(0, m_context);
            m_terminated = true;
        }
    }
    return op.result;
}

}  // namespace host
