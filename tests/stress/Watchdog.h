// A deadline for a stress case: past it, the case is named on standard error and the process ends.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace stress {

/// Ends the process with status 3 unless destroyed within the deadline, so a hung case fails
/// instead of stalling the test run. Its thread never touches the runtime.
class Watchdog {
public:
    Watchdog(std::string name, std::chrono::seconds deadline)
        : m_name(std::move(name)), m_thread([this, deadline] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_stopped.wait_for(lock, deadline, [this] { return m_done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %llds\n", m_name.c_str(),
                               static_cast<long long>(deadline.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_stopped.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_name;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_done = false;
    std::thread m_thread;  // last: starts once the members it reads exist
};

}  // namespace stress
