// A million identifiers that name nothing here (random, freed, another domain's) handed to every
// operation that takes one, from several threads while collections are forced: each a clear error.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>
#include "stress/HostValues.h"
#include "stress/Watchdog.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace {

using gxhost::Id;
using gxhost::Text;
using test::runtime;

// Worker threads take numbers from one atomic counter; each number selects an operation from a
// fixed table, and a randomly picked dead value is passed to it. The call has to throw
// gxhost::Error with the code the table lists, and a mismatch goes into a locked tally instead of
// stopping the thread. The live objects, the dead values and the table are built before the first
// thread starts and are only read while the threads run. Afterwards the test checks that the live
// objects survived, frees them and compares the live counts with those taken at the start.
constexpr int kThreads = 8;
constexpr int64_t kValues = 1000000;
constexpr int32_t kStatic = 1, kInstance = 0;
const Text kMembers = std::string("Members"), kCalc = std::string("Members.Calc"), kNone = std::nullopt;

/// What the operations share: live objects to call with a bad argument, descriptors, host data.
struct Targets {
    // Every worker passes these same three identifiers, so an operation that freed or wrote one
    // would spoil the calls of the others.
    Id calc = 0, one = 0, two = 0;
    stress::Descriptors td;
};

/// One operation that takes an identifier, and the code it must fail with.
struct Operation {
    const char* name;
    int32_t code;
    // Takes the identifier by value: a conversion that sets its slot to 0 changes only this copy,
    // and the failure messages still show the value that was tried.
    std::function<void(const Targets&, Id)> call;
};

const gxhost::Agent& agent() {
    return runtime().defaultAgent();
}

// Built on the first call, which the test makes before it starts its threads. In each entry just
// one identifier is bad and any others are live, so the error code points to the value under test.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> table = {
        {"FreeInstance", 1172, [](const Targets&, Id v) { agent().freeInstance(v); }},
        {"GetInstance", 1172, [](const Targets&, Id v) { agent().getInstance(v); }},
        {"ObjectId.Target", 1172, [](const Targets&, Id v) { runtime().target(v); }},
        {"ObjectId.Dispose", 1172, [](const Targets&, Id v) { runtime().dispose(v); }},
        {"IsDownCastOK", 1172, [](const Targets&, Id v) { agent().isDownCastOK(v, kMembers, kCalc); }},
        {"GetIUnknownForObject", 1172, [](const Targets&, Id v) { agent().getIUnknownForObject(v); }},
        {"CreateInstance argument", 1172,
         [](const Targets&, Id v) {
             std::vector<Id> args = {v};
             agent().createInstance(kMembers, kNone, kCalc, {}, args);
         }},
        {"InvokeMethod object", 1172,
         [](const Targets& t, Id v) {
             // Slot 0 receives the result and the arguments follow. The vector is new for each
             // call because the call writes to it.
             std::vector<Id> ids = {0, t.one, t.two};
             agent().invokeMethod(kInstance, kMembers, kNone, kCalc, v, "Add",
                                  {kNone, std::string("System.Int32"), std::string("System.Int32")}, {}, ids);
         }},
        {"InvokeMethod argument", 1172,
         [](const Targets& t, Id v) {
             std::vector<Id> ids = {0, t.one, v};
             agent().invokeMethod(kInstance, kMembers, kNone, kCalc, t.calc, "Add",
                                  {kNone, std::string("System.Int32"), std::string("System.Int32")}, {}, ids);
         }},
        {"InvokeMethod static argument", 1172,
         [](const Targets&, Id v) {
             std::vector<Id> ids = {0, v};
             agent().invokeMethod(kStatic, kMembers, kNone, kCalc, 0, "Twice", {kNone, std::string("System.Int32")}, {},
                                  ids);
         }},
        {"InvokeProperty object", 1172,
         [](const Targets&, Id v) {
             agent().invokeProperty(kInstance, kMembers, kNone, kCalc, v, "Label", std::string("System.String"), true);
         }},
        {"InvokeProperty value", 1172,
         [](const Targets& t, Id v) {
             // false writes the property, so the bad value is what would be stored; the entry
             // above passes true and reads.
             agent().invokeProperty(kInstance, kMembers, kNone, kCalc, t.calc, "Label", std::string("System.String"),
                                    false, v);
         }},
        {"GetSetField object", 1172,
         [](const Targets&, Id v) { agent().getSetField(kInstance, kMembers, kNone, kCalc, v, "Value", true); }},
        {"GetSetField value", 1172,
         [](const Targets& t, Id v) { agent().getSetField(kInstance, kMembers, kNone, kCalc, t.calc, "Value", false, v); }},
        {"ConvertToGXType slot", 1172,
         [](const Targets& t, Id v) {
             int32_t datum = 0;
             agent().convertToGXType(v, &datum, t.td.i32.get(), false);
         }},
        {"ConvertToGXType slot, freed after", 1172,
         [](const Targets& t, Id v) {
             // The final true asks for the identifier to be freed after the conversion, so one
             // call requests both a conversion and a release of the same bad value.
             gorix::GXHandle h = nullptr;
             agent().convertToGXType(v, &h, t.td.f64Array.get(), true);
         }},
        {"GetTypeInfoForObject", 1172,
         [](const Targets&, Id v) {
             gorix::GXTypeInfo record{};
             agent().getTypeInfoForObject(v, &record);
         }},
    };
    return table;
}

/// The kinds of value handed out; none names a live identifier of the default domain.
class Values {
public:
    // Copies both lists, as the test still needs the foreign one for its clean-up. pick() takes a
    // remainder by each size, so neither list may be empty.
    Values(std::vector<Id> freed, std::vector<Id> foreign) : m_freed(std::move(freed)), m_foreign(std::move(foreign)) {}

    /// A value of one of the kinds, chosen at random.
    Id pick(std::mt19937& random) const {
        // Boundary values: the form 8 x slot + 3 at slot 0 (0x3) and at the largest slot of a
        // positive int32 (0x7FFFFFFB, slot 0x0FFFFFFF), and values with other low bits, such as
        // 0x15 = 8 x 2 + 5.
        static const Id edges[] = {0x3, 0x15, -1, INT32_MIN, INT32_MAX, 0x7FFFFFFB};
        switch (random() % 5) {
        case 0: return m_freed[random() % m_freed.size()];
        case 1: return m_foreign[random() % m_foreign.size()];
        case 2: return edges[random() % 6];
        case 3: {
            // A strong handle's value is 8 x slot + 3 on this runtime: any other form is never one.
            uint32_t v = static_cast<uint32_t>(random());
            // Flipping the lowest bit turns the remainder 3 into 2: 11 becomes 10.
            if ((v & 7) == 3)
                v ^= 1;
            // Static calls pass 0 to mean no object, so a 0 drawn here is replaced by 1.
            return v ? static_cast<Id>(v) : 1;
        }
        default: {
            // Of the handle's form, but beyond any slot this process reaches.
            uint32_t slot = (1u << 24) + random() % (1u << 24);
            // The slot lies between 2^24 and 2^25 - 1, so the results run from 134217731 to
            // 268435451 and stay positive as an int32.
            return static_cast<Id>(slot << 3 | 3);
        }
        }
    }

private:
    std::vector<Id> m_freed, m_foreign;
};

TEST(StressIds, ValuesThatNameNothingHereFailCleanlyInEveryOperation) {
    // Declared first and so destroyed last: the time limit also covers set-up and clean-up.
    stress::Watchdog watchdog("StressIds.ValuesThatNameNothingHereFailCleanlyInEveryOperation", std::chrono::seconds(200));
    // The qualifier is needed: a plain agent() would name the variable being declared, not the
    // function.
    const gxhost::Agent& agent = ::agent();
    // The descriptors are created before the host counts are taken and outlive the check, so their
    // references do not show up as a difference.
    Targets targets;
    test::LiveCounts hostCounts;
    const int64_t idsBefore = runtime().liveObjectIds();
    {
        int32_t one = 1, two = 2;
        targets.one = agent.convertToDNType(&one, targets.td.i32.get());
        targets.two = agent.convertToDNType(&two, targets.td.i32.get());
        std::vector<Id> args = {targets.one};
        targets.calc = agent.createInstance(kMembers, kNone, kCalc, {}, args);
    }
    auto other = runtime().createDomain("stress ids");
    std::vector<Id> foreign;
    // These objects stay live for the whole run, but in the other domain.
    for (int i = 0; i < 64; ++i) {
        std::vector<Id> none;
        foreign.push_back(other->agent().createInstance(kMembers, kNone, kCalc, {}, none));
    }
    // Freed last: nothing after them allocates an identifier that could take one over.
    std::vector<Id> freed;
    // All 256 exist together before the first is disposed, so their values differ; making and
    // disposing them one by one could hand out the same value again.
    for (int i = 0; i < 256; ++i)
        freed.push_back(runtime().newObjectId(runtime().string("freed")));
    for (Id id : freed)
        runtime().dispose(id);
    const Values values(freed, foreign);
    const auto& table = operations();

    stress::Failures failures;
    // Gives each number to exactly one thread. Every worker draws one number past the end before
    // it stops, so the counter finishes at 1000008.
    std::atomic<int64_t> next{0};
    std::atomic<bool> done{false};
    // A plain integer is enough: the collector alone writes it, and it is read after that thread
    // is joined.
    int64_t collections = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread collector([&] {
        while (!done.load()) {
            runtime().callStatic("mscorlib", "System.GC", "Collect", {});
            ++collections;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // The fixed seed gives each thread the same sequence in every run, but which operation
            // meets which value still depends on scheduling.
            std::mt19937 random(2000 + t);
            for (int64_t n; (n = next.fetch_add(1)) < kValues;) {
                // With 17 entries the million numbers spread evenly: the first nine operations get
                // 58824 calls each, the others 58823.
                const Operation& op = table[n % table.size()];
                const Id value = values.pick(random);
                try {
                    op.call(targets, value);
                    failures.add(std::string(op.name) + " of " + std::to_string(value) + " did not fail");
                } catch (const gxhost::Error& e) {
                    if (e.code() != op.code)
                        failures.add(std::string(op.name) + " of " + std::to_string(value) + ": code " +
                                     std::to_string(e.code()) + " " + e.text());
                } catch (const std::exception& e) {
                    failures.add(std::string(op.name) + " of " + std::to_string(value) + " threw " + e.what());
                }
                // The text of such an identifier treats it as having no target.
                if (n % 64 == 0 && runtime().objectIdText(value).find(" for obj 0x0[<null>]") == std::string::npos)
                    failures.add("text of " + std::to_string(value) + " names a target");
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Set only after the workers are joined, so collections continue until the last operation has
    // ended.
    done = true;
    collector.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("stress_ids (%s mode): %d threads, %lld values through %zu operations, %lld collections forced, %.1f s\n",
                stress::suspendMode(), kThreads, static_cast<long long>(kValues), table.size(),
                static_cast<long long>(collections), seconds);
    EXPECT_EQ(failures.count(), 0) << failures.summary();

    // Nothing was freed or changed by the refused calls: the other domain's objects are still there.
    for (Id id : foreign) {
        // Asked through the agent of the domain that owns the object.
        EXPECT_TRUE(other->agent().isDownCastOK(id, kMembers, kCalc));
        other->agent().freeInstance(id);
    }
    other.reset();
    // The refused field writes were aimed at this object, which must still hold the 1 it was
    // created with.
    EXPECT_EQ(agent.getInstance(targets.calc).toString(), "Calc(1)");
    // Freeing an identifier that a refused call had already released would throw here.
    for (Id id : {targets.calc, targets.one, targets.two})
        agent.freeInstance(id);
    hostCounts.check();
    EXPECT_EQ(runtime().liveObjectIds(), idsBefore);
}

}  // namespace
