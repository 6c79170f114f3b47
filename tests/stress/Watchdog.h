// A watchdog for long-running tests: aborts the process with a message when a deadline passes.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace stress {

/// Aborts the process, after writing `what` to standard error, unless destroyed within `deadline`:
/// a case that hangs (a deadlock, a lost wake-up) then fails instead of holding up the run. The
/// abort also has the runtime print every thread's stack, which shows where it hung. The watchdog's
/// thread never touches the runtime.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds deadline)
        : m_what(std::move(what)), m_thread([this, deadline] { watch(deadline); }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopped = true;
        }
        m_stop.notify_one();
        m_thread.join();
    }

private:
    void watch(std::chrono::seconds deadline) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_stop.wait_for(guard, deadline, [this] { return m_stopped; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not finish within %lld s; aborting\n", m_what.c_str(),
                     static_cast<long long>(deadline.count()));
        std::fflush(stderr);
        std::abort();
    }

    const std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopped = false;
    std::thread m_thread;  // last: starts once the members it uses exist
};

}  // namespace stress
