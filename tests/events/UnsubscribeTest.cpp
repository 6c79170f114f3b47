// Ending a subscription while its deliveries run: on other threads the end waits for them (with a
// collection running meanwhile), from inside its own callable it returns, and nothing reaches the
// callable once the end has returned.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include "events/EventTest.h"
#include "stress/Watchdog.h"

namespace {

using gxhost::EventDelivery;
using gxhost::EventSubscription;
using gxhost::Id;
using test::EventTest;
using test::runtime;
using namespace std::chrono_literals;

/// The ways a host ends a subscription it holds.
struct Ending {
    const char* name;
    std::function<void(std::optional<EventSubscription>&)> end;
};
const Ending kEndings[] = {
    {"unsubscribe", [](std::optional<EventSubscription>& s) { s->unsubscribe(); }},
    {"destruction", [](std::optional<EventSubscription>& s) { s.reset(); }},
    {"assignment over it", [](std::optional<EventSubscription>& s) { *s = EventSubscription(); }},
};

TEST_F(EventTest, EndingASubscriptionWaitsForItsDeliveryOnAnotherThread) {
    stress::Watchdog watchdog("ending a subscription while its delivery runs", 60s);
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        Id button = make();
        // What the host's callable uses, freed by the host as soon as the subscription has ended.
        auto used = std::make_unique<int>(0);
        int* data = used.get();
        std::promise<void> entered;
        std::atomic<bool> left{false};
        std::optional<EventSubscription> sub = subscribe(button, "Click", [&, data](EventDelivery&) {
            entered.set_value();
            std::this_thread::sleep_for(200ms);
            // A collection while the ender waits: it must not wait for the ender.
            fixture("Collect");
            *data += 1;
            left = true;
            return 0;
        });
        call(button, "StartClickers", {1, true});  // one raise, on a managed thread of its own
        entered.get_future().wait();
        {
            // The ender in the GC-unsafe state, as a host inside its own managed code would be.
            gxhost::ManagedScope managed;
            ending.end(sub);
        }
        EXPECT_TRUE(left) << "the end returned while the delivery was still in the callable";
        used.reset();
        call(button, "JoinClickers");
    }
}

TEST_F(EventTest, EndingFromInsideItsOwnCallableReturnsAndNothingReachesItAfter) {
    stress::Watchdog watchdog("ending a subscription from its own callable", 60s);
    EventSubscription empty;  // ends nothing
    EXPECT_FALSE(empty.active());
    EXPECT_EQ(empty.callbackReference(), 0);
    empty.unsubscribe();
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        Id button = make();
        int calls = 0, after = 0;
        std::optional<EventSubscription> sub;
        sub.emplace();
        *sub = subscribe(button, "Click", [&](EventDelivery&) {
            ++calls;
            ending.end(sub);
            // The callable is still whole: what it holds is read after its own end.
            after = calls;
            return 0;
        });
        EXPECT_TRUE(sub->active());
        call(button, "RaiseClick");
        call(button, "RaiseClick");
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(after, 1);
        EXPECT_FALSE(sub && sub->active());
    }
}

TEST_F(EventTest, NoDeliveryIsInTheCallableOnceTheEndHasReturned) {
    stress::Watchdog watchdog("ending a subscription under four raising threads", 60s);
    Id button = make();
    std::atomic<bool> ended{false};
    std::atomic<int> deliveries{0}, late{0};
    std::optional<EventSubscription> sub = subscribe(button, "Click", [&](EventDelivery&) {
        ++deliveries;
        std::this_thread::sleep_for(1ms);
        if (ended)
            ++late;
        return 0;
    });
    call(button, "StartClickers", {4, false});
    while (deliveries < 200)
        std::this_thread::sleep_for(1ms);
    sub->unsubscribe();
    ended = true;
    const int atEnd = deliveries;
    // The raisers go on a while with the handler gone (and some with the one they took before).
    std::this_thread::sleep_for(50ms);
    call(button, "JoinClickers");
    EXPECT_EQ(late, 0) << "deliveries still in the callable after the end returned";
    EXPECT_EQ(deliveries, atEnd) << "deliveries that reached the callable after the end";
}

}  // namespace
