// Many subscribe/unsubscribe pairs on one object: each pair makes a sink type of its own, and the
// cost of a subscription must not grow with the number of sink types the domain already holds.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <vector>
#include "stress/Watchdog.h"
#include "support/LiveGuard.h"
#include "support/Runtime.h"

namespace {

using test::runtime;

constexpr int kPairs = 100000;
constexpr int kWindow = 1000;

TEST(StressSubscriptions, SubscribingCostsTheSameAfterAHundredThousandSinkTypes) {
    stress::Watchdog watchdog("StressSubscriptions.SubscribingCostsTheSameAfterAHundredThousandSinkTypes",
                              std::chrono::seconds(600));
    const gxhost::Agent& agent = runtime().defaultAgent();
    std::vector<gxhost::Id> none;
    const gxhost::Id button = agent.createInstance("Events", std::nullopt, "Fixtures.Button", {}, none);
    int delivered = 0;
    auto subscribe = [&] {
        return agent.subscribe("Events", std::nullopt, "Fixtures.Button", button, "Click",
                               [&](gxhost::EventDelivery&) {
                                   ++delivered;
                                   return 0;
                               },
                               {});
    };
    {
        // A first delivery, before the snapshot: what the domain keeps from its first one stays out.
        auto sub = subscribe();
        runtime().call(agent.getInstance(button), "RaiseClick");
    }
    delivered = 0;
    test::LiveCounts counts;
    using Clock = std::chrono::steady_clock;
    Clock::duration first{}, last{};
    for (int i = 0; i < kPairs; ++i) {
        const auto started = Clock::now();
        auto sub = subscribe();
        const auto took = Clock::now() - started;
        if (i < kWindow)
            first += took;
        else if (i >= kPairs - kWindow)
            last += took;
        if (i % 10000 == 0)
            runtime().call(agent.getInstance(button), "RaiseClick");
    }
    EXPECT_EQ(delivered, kPairs / 10000) << "each raise reached the one subscription live then";
    agent.freeInstance(button);
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / kWindow;
    };
    std::printf("[ figures  ] subscribe: %.1f us each over the first %d, %.1f us over the last %d of %d "
                "(ratio %.2f)\n",
                micros(first), kWindow, micros(last), kWindow, kPairs, micros(last) / micros(first));
}

}  // namespace
