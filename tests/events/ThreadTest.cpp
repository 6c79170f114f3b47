// Events raised on threads other than the host's: a thread-pool thread, a Windows Forms UI thread,
// eight threads at once with collections forced meanwhile, and callables that subscribe while raising.
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>
#include "events/EventTest.h"
#include "support/ThreadRun.h"
#include "stress/Watchdog.h"

namespace {

using gxhost::EventDelivery;
using gxhost::Id;
using test::EventTest;
using test::runtime;

// Shows that a subscribed callable runs on the thread that raises the event, and that reading
// arguments, writing them back and calling the agent work from there. Each test makes a control,
// subscribes a lambda that records what it sees in captured locals, triggers the raise through an
// ordinary call, and checks the locals once that call returns. The checks therefore rely on
// delivery being finished by then. The locals are declared ahead of the subscription, so they
// outlive it.
TEST_F(EventTest, AnEventRaisedOnAThreadPoolThreadIsDeliveredThere) {
    Id button = make();
    std::thread::id ran;
    auto sub = subscribe(button, "Click", [&](EventDelivery&) {
        ran = std::this_thread::get_id();
        return 0;
    });
    call(button, "RaiseClickOnPool");
    // A default-constructed id names no thread, so this catches a callable that never ran; the
    // comparison below would pass in that case.
    EXPECT_NE(ran, std::thread::id());
    EXPECT_NE(ran, std::this_thread::get_id());
}

TEST_F(EventTest, AnEventRaisedOnAUiThreadIsDeliveredThereAndMayCallTheControl) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "Windows Forms needs an X display";
    gxhost::Object clicker = runtime().callStatic("Events", "Fixtures.Clicker", "Start");
    Id control = runtime().newObjectId(clicker);
    // Read before the raise, so the number the callable sees and the one the raise returns can
    // both be held against it.
    const int uiThread = runtime().call(clicker, "get_ThreadId").asInt32();
    std::thread::id ran;
    int threadSeen = 0;
    {
        // The enclosing block ends this subscription before the control is stopped and its id
        // freed, so it never outlasts its source.
        auto sub = agent().subscribe("Events", std::nullopt, "Fixtures.Clicker", control, "Clicked",
                                     [&](EventDelivery&) {
                                         ran = std::this_thread::get_id();
                                         // On the control's own thread a call on it runs at once.
                                         Id id = agent().invokeProperty(0, std::nullopt, std::nullopt, std::nullopt,
                                                                        control, "ThreadId", "System.Int32", true);
                                         threadSeen = runtime().target(id).asInt32();
                                         agent().freeInstance(id);
                                         return 0;
                                     },
                                     {});
        EXPECT_EQ(runtime().call(clicker, "RaiseOnOwnThread").asInt32(), uiThread);
    }
    EXPECT_NE(ran, std::thread::id());
    EXPECT_NE(ran, std::this_thread::get_id());
    EXPECT_EQ(threadSeen, uiThread);
    runtime().call(clicker, "Stop");
    agent().freeInstance(control, 1);
}

TEST_F(EventTest, EightThreadsRaiseAtOnceWhileCollectionsRun) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    options.eventType = 8;
    options.cookie = 0x5EED;
    options.userParameter = 0x600D;
    std::atomic<int64_t> deliveries{0}, wrong{0};
    auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
        ++deliveries;
        if (d.eventType() != 8 || d.cookie() != 0x5EED || d.userParameter() != 0x600D || d.argumentCount() != 1 ||
            std::string(d.argument(0).typeName) != "System.Int32")
            ++wrong;
        Id id = d.read(d.argument(0));
        const int32_t value = runtime().target(id).asInt32();
        agent().freeInstance(id);
        writeBack(d, d.argument(0), fixture("Int", {value + 1}));
        return 0;
    }, options);
    const auto started = std::chrono::steady_clock::now();
    std::istringstream figures(call(button, "RaiseAdjustFromThreads", {8, 3000}).toString());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    int64_t raises = 0, bad = 0, collections = 0;
    figures >> raises >> bad >> collections;
    EXPECT_GT(raises, 0);
    EXPECT_EQ(bad, 0) << "raises whose value did not come back incremented";
    EXPECT_EQ(deliveries, raises) << "every raise reached the callable";
    EXPECT_EQ(wrong.load(), 0) << "deliveries with the wrong constants or values";
    EXPECT_GT(collections, 0);
    std::cout << "[ figures  ] " << raises << " deliveries from 8 threads in " << took.count() << " s, "
              << collections << " full collections\n";
    RecordProperty("deliveries", static_cast<int>(raises));
    RecordProperty("collections", static_cast<int>(collections));
}

// An event whose delegate returns a value, raised on eight threads at once under collections: each
// callable answers the by-reference argument and the result, which the raiser checks.
TEST_F(EventTest, EightThreadsRaiseAnEventWithAResultWhileCollectionsRun) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    std::atomic<int64_t> deliveries{0};
    auto sub = subscribe(button, "Bumped", [&](EventDelivery& d) {
        ++deliveries;
        Id id = d.read(d.argument(0));
        const int32_t value = runtime().target(id).asInt32();
        agent().freeInstance(id);
        writeBack(d, d.argument(0), fixture("Int", {value + 1}));
        writeBack(d, d.result(), fixture("Int", {2 * value}));
        return 0;
    }, options);
    test::expectCleanRunOfThreads(call(button, "RaiseBumpedFromThreads", {8, 3000}).toString(), deliveries,
                                  "raises whose value or result did not come back");
}

// Each delivery subscribes to another object's event, raises it and unsubscribes, from four managed
// threads while a fifth forces collections: registrations meet one another while a collection waits for
// every thread. In the cooperative suspend mode a registration that waited for another one where the
// collector could not go on without it hung the process.
TEST_F(EventTest, CallablesSubscribeAndRaiseOnRaisingThreadsWhileCollectionsRun) {
    stress::Watchdog watchdog("EventTest.CallablesSubscribeAndRaiseOnRaisingThreadsWhileCollectionsRun",
                              std::chrono::seconds(120));
    Id button = make();
    Id other = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    std::atomic<int64_t> inner{0}, outer{0};
    auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
        ++outer;
        {
            auto nested = subscribe(other, "Click", [&](EventDelivery&) {
                ++inner;
                return 0;
            });
            call(other, "RaiseClick");
        }
        Id id = d.read(d.argument(0));
        const int32_t value = runtime().target(id).asInt32();
        agent().freeInstance(id);
        writeBack(d, d.argument(0), fixture("Int", {value + 1}));
        return 0;
    }, options);
    std::istringstream figures(call(button, "RaiseAdjustFromThreads", {4, 3000}).toString());
    int64_t raises = 0, bad = 0, collections = 0;
    figures >> raises >> bad >> collections;
    EXPECT_GT(raises, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(outer.load(), raises);
    // The four threads share the other object: a raise also reaches the subscriptions live on the others.
    EXPECT_GE(inner.load(), raises) << "each nested subscription saw its own raise";
    EXPECT_GT(collections, 0);
    std::cout << "[ figures  ] " << raises << " nested subscriptions from 4 threads, " << collections
              << " full collections\n";
}

}  // namespace
