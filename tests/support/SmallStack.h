// Runs a body on a thread of its own with a stack of a chosen size, as a host's own thread would call.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>
#include <cstddef>
#include <functional>

namespace test {

/// The stack a host thread may well have: a quarter of the usual 2 MB of a worker.
inline constexpr size_t kSmallStack = 512 * 1024;

/// Runs body on a new thread with a stack of that many bytes and waits for it; on the calling thread
/// for 0. The body must not let an exception escape.
inline void runOnStack(size_t stack, const std::function<void()>& body) {
    if (stack == 0)
        return body();
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    const int created = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

}  // namespace test
