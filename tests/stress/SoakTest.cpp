// Eight host threads that live through a minute of mixed operations (calls, conversions through host
// descriptors, events with write-back, cookies, failures, frees) while collections are forced: every
// result checked, and resident memory's growth per operation after the first seconds printed.
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>
#include "stress/HostValues.h"
#include "stress/Resident.h"
#include "stress/Watchdog.h"
#include "support/LiveGuard.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using gxhost::Text;
using test::runtime;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 8;
// The sanitizers make every operation many times slower: the same mix, for less time.
constexpr auto kDuration = std::chrono::seconds(stress::kSanitized ? 15 : 60);
constexpr auto kSettling = std::chrono::seconds(stress::kSanitized ? 5 : 10);
constexpr auto kSampleEvery = std::chrono::milliseconds(250);
constexpr auto kCollectEvery = std::chrono::seconds(1);
/// A handle kept on the thread per static field read (the resolver's path registry, read by every
/// construction and failed look-up) grew this mix by 0.35 bytes an operation; flat memory measures below 0.05.
constexpr double kMaxBytesPerOperation = 0.1;
constexpr int32_t kStatic = 1, kInstance = 0;
const Text kMembers = std::string("Members"), kCalc = std::string("Members.Calc"), kNone = std::nullopt;
const Text kEvents = std::string("Events"), kButton = std::string("Fixtures.Button");
const Text kInt32 = std::string("System.Int32"), kString = std::string("System.String");

const gxhost::Agent& agent() {
    return runtime().defaultAgent();
}

int32_t wrapped(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

/// One host thread's share: its own Calc and Button (with a write-back subscription), a counter of
/// bridge operations the sampler reads while it runs.
class Worker {
public:
    Worker(int index, const stress::Descriptors& td, stress::Failures& failures)
        : m_index(index), m_td(td), m_failures(failures), m_random(7000 + index) {}

    void run(const std::atomic<bool>& stop) {
        try {
            setUp();
            while (!stop.load(std::memory_order_relaxed)) {
                ++m_round;
                switch (m_random() % 10) {
                case 0: replaceCalc(); break;
                case 1: instanceMethod(); break;
                case 2: preparedCall(); break;
                case 3: staticMethod(); break;
                case 4: property(); break;
                case 5: field(); break;
                case 6: f64Array(); break;
                case 7: raise(); break;
                case 8: cookie(); break;
                case 9: failure(); break;
                }
            }
            tearDown();
        } catch (const std::exception& e) {
            fail(std::string("threw ") + e.what());
        }
    }

    /// Each kind of operation once, between setting up and tearing down.
    void once() {
        setUp();
        replaceCalc();
        instanceMethod();
        preparedCall();
        staticMethod();
        property();
        field();
        f64Array();
        raise();
        cookie();
        failure();
        tearDown();
    }

    int64_t operations() const { return m_operations.load(std::memory_order_relaxed); }

private:
    // Every bridge call counts as one operation.
    void counted() { m_operations.store(m_operations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    int32_t nextInt() { return static_cast<int32_t>(m_random() % 2000001) - 1000000; }
    void fail(const std::string& what) {
        m_failures.add("thread " + std::to_string(m_index) + " round " + std::to_string(m_round) + ": " + what);
    }
    template <typename T>
    void checkEqual(const T& actual, const T& expected, const char* what) {
        if (!(actual == expected))
            fail(std::string(what) + ": got " + ::testing::PrintToString(actual) + ", expected " +
                 ::testing::PrintToString(expected));
    }

    Id box(int32_t value) {
        counted();
        return agent().convertToDNType(&value, m_td.i32.get());
    }
    /// The int32 target of the identifier, read into host data; the identifier is freed.
    int32_t unbox(Id id) {
        counted();
        int32_t datum = 0;
        agent().convertToGXType(id, &datum, m_td.i32.get(), true);
        return datum;
    }
    void free(Id id) {
        counted();
        agent().freeInstance(id);
    }
    Id newCalc(int32_t value) {
        std::vector<Id> args = {box(value)};
        counted();
        Id id = agent().createInstance(kMembers, kNone, kCalc, {}, args);
        free(args[0]);
        return id;
    }

    void setUp() {
        m_calcValue = nextInt();
        m_calc = newCalc(m_calcValue);
        std::vector<Id> none;
        counted();
        m_button = agent().createInstance(kEvents, kNone, kButton, {}, none);
        gxhost::EventOptions options;
        options.writeBack = true;
        counted();
        m_subscription.emplace(agent().subscribe(kEvents, kNone, kButton, m_button, "Adjust",
                                           [this](gxhost::EventDelivery& d) { return adjust(d); }, options));
        m_add = agent().prepareMethod(kInstance, kMembers, kNone, kCalc, "Add", {kNone, kInt32, kInt32}, {});
    }
    void tearDown() {
        counted();
        m_subscription->unsubscribe();
        free(m_button);
        free(m_calc);
    }

    /// The subscribed callable: the argument read through its record's descriptor, one more written back.
    int32_t adjust(gxhost::EventDelivery& d) {
        counted();
        const int32_t value = unbox(d.read(d.argument(0)));
        counted();
        m_written.push_back(d.write(d.argument(0), box(wrapped(int64_t(value) + 1))));
        return 0;
    }

    void replaceCalc() {
        free(m_calc);
        m_calcValue = nextInt();
        m_calc = newCalc(m_calcValue);
        checkEqual(unbox(agent().getSetField(kInstance, kMembers, kNone, kCalc, m_calc, "Value", true)), m_calcValue,
                   "Value of a new Calc");
        counted();
    }

    void instanceMethod() {
        const int32_t a = nextInt(), b = nextInt();
        std::vector<Id> ids = {0, box(a), box(b)};
        counted();
        agent().invokeMethod(kInstance, kMembers, kNone, kCalc, m_calc, "Add", {kNone, kInt32, kInt32}, {}, ids);
        checkEqual(unbox(ids[0]), wrapped(int64_t(m_calcValue) + a + b), "Add");
        free(ids[1]);
        free(ids[2]);
    }

    void preparedCall() {
        const int32_t a = nextInt();
        std::vector<Id> ids = {0, box(a), box(1)};
        counted();
        m_add.invoke(m_calc, ids);
        checkEqual(unbox(ids[0]), wrapped(int64_t(m_calcValue) + a + 1), "prepared Add");
        free(ids[1]);
        free(ids[2]);
    }

    void staticMethod() {
        const int32_t x = nextInt();
        std::vector<Id> ids = {0, box(x)};
        counted();
        agent().invokeMethod(kStatic, kMembers, kNone, kCalc, 0, "Twice", {kNone, kInt32}, {}, ids);
        checkEqual(unbox(ids[0]), wrapped(2 * int64_t(x)), "Twice");
        free(ids[1]);
    }

    void property() {
        const std::string label = "t" + std::to_string(m_index) + " r" + std::to_string(m_round) + " \xE2\x82\xAC";
        gorix::LStrHandle in = gxrt::Memory::NewString(label);
        counted();
        Id value = agent().convertToDNType(&in, m_td.string.get(), kString);
        gxrt::Types::DisposeData(m_td.string, &in);
        counted();
        agent().invokeProperty(kInstance, kMembers, kNone, kCalc, m_calc, "Label", kString, false, value);
        free(value);
        counted();
        Id read = agent().invokeProperty(kInstance, kMembers, kNone, kCalc, m_calc, "Label", kString, true);
        gorix::LStrHandle out = nullptr;
        counted();
        agent().convertToGXType(read, &out, m_td.string.get(), true);
        checkEqual(gxrt::Memory::ReadString(out), label, "Label");
        gxrt::Types::DisposeData(m_td.string, &out);
    }

    void field() {
        m_calcValue = nextInt();
        Id value = box(m_calcValue);
        counted();
        agent().getSetField(kInstance, kMembers, kNone, kNone, m_calc, "Value", false, value);
        free(value);
        counted();
        checkEqual(unbox(agent().getSetField(kInstance, kMembers, kNone, kCalc, m_calc, "Value", true)), m_calcValue,
                   "Value");
    }

    void f64Array() {
        std::vector<double> values(1 + m_random() % 32);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_index * 1e6 + m_round + i * 0.25;
        gorix::GXHandle in = stress::newF64Array(values);
        counted();
        Id array = agent().convertToDNType(&in, m_td.f64Array.get());
        gxrt::Types::DisposeData(m_td.f64Array, &in);
        gorix::GXHandle out = nullptr;
        counted();
        agent().convertToGXType(array, &out, m_td.f64Array.get(), true);
        const std::string difference = stress::difference(stress::readF64Array(out), values);
        if (!difference.empty())
            fail("f64 array: " + difference);
        gxrt::Types::DisposeData(m_td.f64Array, &out);
    }

    /// An event raised on this thread: the callable runs inside the call and answers through write-back.
    void raise() {
        const int32_t x = nextInt();
        std::vector<Id> ids = {0, box(x)};
        counted();
        agent().invokeMethod(kInstance, kEvents, kNone, kButton, m_button, "RaiseAdjust", {kNone, kInt32}, {}, ids);
        checkEqual(unbox(ids[0]), wrapped(int64_t(x) + 1), "RaiseAdjust");
        free(ids[1]);
        for (gorix::MagicCookie_t c : m_written) {
            if (!gxrt::Cookies::Release(c))
                fail("a written cookie was not live");
        }
        m_written.clear();
    }

    /// The Calc as a reference number and back: a cookie of the host's, released (with its identifier).
    void cookie() {
        gorix::MagicCookie_t datum = 0;
        Id slot = m_calc;
        counted();
        agent().convertToGXType(slot, &datum, m_td.refnum.get(), false);
        counted();
        Id back = agent().convertToDNType(&datum, m_td.refnum.get());
        counted();
        if (!agent().isDownCastOK(back, kMembers, kCalc))
            fail("the cookie's object is no Calc");
        free(back);
        if (!gxrt::Cookies::Release(datum))
            fail("the cookie was not live");
    }

    void failure() {
        std::vector<Id> ids = {0};
        try {
            counted();
            agent().invokeMethod(kStatic, kMembers, kNone, kCalc, 0, "NoSuchMethod", {kNone}, {}, ids);
            fail("a missing method was called");
        } catch (const gxhost::Error& e) {
            if (e.code() == 0)
                fail("a failure without code");
        }
    }

    const int m_index;
    const stress::Descriptors& m_td;
    stress::Failures& m_failures;
    std::mt19937 m_random;
    std::atomic<int64_t> m_operations{0};
    int64_t m_round = 0;
    Id m_calc = 0, m_button = 0;
    int32_t m_calcValue = 0;
    std::optional<gxhost::EventSubscription> m_subscription;
    gxhost::PreparedMethod m_add;
    std::vector<gorix::MagicCookie_t> m_written;
};

/// (seconds since the start, operations so far, resident bytes), every kSampleEvery.
struct Samples {
    std::vector<double> seconds, operations, resident;
};

TEST(Soak, EightThreadsMixOperationsForAMinuteWithoutGrowing) {
    stress::Watchdog watchdog("Soak.EightThreadsMixOperationsForAMinuteWithoutGrowing",
                              kDuration + std::chrono::minutes(3));
    // The host frees the identifier that came with a cookie when the cookie goes.
    gxrt::Cookies::SetReleaseHook([](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
        runtime().getAgentForDomain(info.domainId).freeInstance(info.objectId);
    });
    stress::Failures failures;
    stress::Descriptors td;
    // Every operation once first: what the domain keeps from its first event on is no growth.
    Worker(-1, td, failures).once();
    test::LiveCounts hostCounts;
    const int64_t idsBefore = runtime().liveObjectIds();

    std::atomic<bool> stop{false};
    int64_t collections = 0;
    std::thread collector([&] {
        try {
            for (auto next = Clock::now(); !stop.load(); next += kCollectEvery) {
                std::this_thread::sleep_until(next);
                runtime().callStatic("mscorlib", "System.GC", "Collect", {});
                ++collections;
            }
        } catch (const std::exception& e) {
            failures.add(std::string("collector threw ") + e.what());
        }
    });
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(std::make_unique<Worker>(t, td, failures));
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w, &stop] { w->run(stop); });

    Samples samples;
    const auto start = Clock::now();
    for (auto next = start; next - start <= kDuration; next += kSampleEvery) {
        std::this_thread::sleep_until(next);
        int64_t operations = 0;
        for (const auto& w : workers)
            operations += w->operations();
        samples.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        samples.operations.push_back(static_cast<double>(operations));
        samples.resident.push_back(stress::residentBytes());
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    collector.join();

    size_t settled = 0;
    while (settled < samples.seconds.size() &&
           samples.seconds[settled] < std::chrono::duration<double>(kSettling).count())
        ++settled;
    const double perOperation = stress::slope(samples.operations, samples.resident, settled);
    const double total = samples.operations.back();
    if (stress::kSanitized) {
        std::printf("soak (%s mode): %d threads x %lld s, %.0f operations, %lld collections forced; resident memory is "
                    "measured in the plain build\n",
                    stress::suspendMode(), kThreads, static_cast<long long>(kDuration.count()), total,
                    static_cast<long long>(collections));
    } else {
        std::printf("soak (%s mode): %d threads x %lld s, %.0f operations (%.0f a second), %lld collections forced; "
                    "resident %.1f MB at %lld s, %.1f MB at the end: %.4f bytes an operation after the first %lld s\n",
                    stress::suspendMode(), kThreads, static_cast<long long>(kDuration.count()), total,
                    total / samples.seconds.back(), static_cast<long long>(collections),
                    samples.resident[settled] / 1048576, static_cast<long long>(kSettling.count()),
                    samples.resident.back() / 1048576, perOperation, static_cast<long long>(kSettling.count()));
    }
    EXPECT_EQ(failures.count(), 0) << failures.summary();
    EXPECT_GT(collections, 0);
    if (!stress::kSanitized) {
        EXPECT_LT(perOperation, kMaxBytesPerOperation);
    }
    hostCounts.check();
    EXPECT_EQ(runtime().liveObjectIds(), idsBefore);
    gxrt::Cookies::SetReleaseHook({});
}

}  // namespace
