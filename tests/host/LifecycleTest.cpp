// The once-only start-up and shutdown: ordering rules, re-entry from the routine, contention.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include "host/Lifecycle.h"

namespace {

/// A routine that counts its runs per reason and can re-enter the lifecycle from inside.
struct Recorder {
    std::atomic<int> startUps{0}, shutdowns{0};
    int32_t result = 7;
    host::Lifecycle* reenter = nullptr;
    int32_t nested = -1;

    static int32_t routine(int32_t reason, void* context) {
        auto* self = static_cast<Recorder*>(context);
        (reason == 1 ? self->startUps : self->shutdowns)++;
        if (self->reenter)
            self->nested = reason == 1 ? self->reenter->initialize() : self->reenter->terminate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widens the window for contention
        return self->result;
    }
};

TEST(Lifecycle, StartUpAndShutdownRunOnceInOrder) {
    Recorder r;
    host::Lifecycle life(&Recorder::routine, &r);
    EXPECT_EQ(life.terminate(), 0);  // before any start-up: nothing runs
    EXPECT_EQ(r.shutdowns, 0);
    EXPECT_EQ(life.initialize(), 7);
    r.result = 9;
    EXPECT_EQ(life.initialize(), 7);  // the stored result, routine not run again
    EXPECT_EQ(r.startUps, 1);
    EXPECT_EQ(life.terminate(), 9);
    EXPECT_EQ(life.terminate(), 9);
    EXPECT_EQ(r.shutdowns, 1);
    EXPECT_EQ(life.initialize(), 0);  // after shutdown start-up reports 0 and runs nothing
    EXPECT_EQ(r.startUps, 1);
}

TEST(Lifecycle, ReentryFromTheRoutineReturnsOneWithoutWaiting) {
    for (bool startUp : {true, false}) {
        Recorder r;
        host::Lifecycle life(&Recorder::routine, &r);
        if (!startUp)
            life.initialize();
        r.reenter = &life;
        EXPECT_EQ(startUp ? life.initialize() : life.terminate(), 7);
        EXPECT_EQ(r.nested, 1);
        EXPECT_EQ(startUp ? r.startUps.load() : r.shutdowns.load(), 1);
    }
}

TEST(Lifecycle, ContendingThreadsShareOneStartUp) {
    Recorder r;
    host::Lifecycle life(&Recorder::routine, &r);
    std::vector<std::thread> threads;
    std::vector<int32_t> results(8, -1);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = life.initialize(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(r.startUps, 1);
    for (int32_t result : results)
        EXPECT_EQ(result, 7);
}

}  // namespace
