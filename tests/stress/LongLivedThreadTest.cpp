// A million createInstance/freeInstance pairs on one host thread that lives through them all: resident
// memory stays flat while the thread lives, not only once it ends.
#include <gtest/gtest.h>
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include "stress/HostValues.h"
#include "stress/Resident.h"
#include "stress/Watchdog.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::runtime;

constexpr long kPairs = stress::kSanitized ? 100000 : 1000000;
constexpr long kSamples = 100;
constexpr long kWarmUp = 20000;  // pairs before the first sample: caches, compiled code, pools
/// A handle kept per pair was 8 bytes a pair; flat memory measures below 0.05.
constexpr double kMaxBytesPerPair = 1.0;

TEST(LongLivedThread, CreateAndFreePairsLeaveResidentMemoryFlat) {
    stress::Watchdog watchdog("LongLivedThread.CreateAndFreePairsLeaveResidentMemoryFlat", std::chrono::minutes(5));
    const gxhost::Agent& agent = runtime().defaultAgent();
    const int64_t idsBefore = runtime().liveObjectIds();
    std::vector<double> pairs, resident, heap;
    int64_t idsDuring = 0;
    std::thread host([&] {
        std::vector<Id> none;
        auto pair = [&] {
            agent.freeInstance(agent.createInstance("mscorlib", std::nullopt, "System.Text.StringBuilder", {}, none));
        };
        for (long i = 0; i < kWarmUp; ++i)
            pair();
        for (long done = 0; done <= kPairs; done += kPairs / kSamples) {
            pairs.push_back(static_cast<double>(done));
            resident.push_back(stress::residentBytes());
            heap.push_back(static_cast<double>(mallinfo2().uordblks));
            for (long i = 0; i < kPairs / kSamples; ++i)
                pair();
        }
        idsDuring = runtime().liveObjectIds();
    });
    host.join();
    EXPECT_EQ(idsDuring, idsBefore) << "live identifiers while the thread ran";

    if (stress::kSanitized) {
        std::printf("long-lived thread (%s mode): %ld create/free pairs; resident memory is measured in the plain "
                    "build\n",
                    stress::suspendMode(), kPairs);
        return;
    }
    const double perPair = stress::slope(pairs, resident);
    std::printf("long-lived thread (%s mode): %ld create/free pairs, resident %.1f MB -> %.1f MB, %.4f bytes a pair "
                "(allocator's heap %.4f bytes a pair)\n",
                stress::suspendMode(), kPairs, resident.front() / 1048576, resident.back() / 1048576, perPair,
                stress::slope(pairs, heap));
    EXPECT_LT(perPair, kMaxBytesPerPair);
}

}  // namespace
