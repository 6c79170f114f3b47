// Sixteen host threads mixing every agent operation on private and shared objects while another thread
// forces collections; every result checked against values computed here, nothing left live afterwards.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// Each worker thread repeats rounds picked at random from eight kinds: it converts host values,
// calls into managed objects, converts the results back and compares them with expected values
// held on the host side. A worker writes only the Calcs it created, and the shared ones are set up
// before the threads start and then only read, so no lock guards the expected state. Mismatches
// and exceptions gather in one locked tally that the test examines after joining the threads.
// Rounds release the temporary identifiers and handles they make, which lets the live counts be
// compared at the end.
constexpr int kThreads = 16;
// A worker tests this between rounds and can run over: from 9999 a replaceOwn() adds 7 calls, and
// the four final frees bring the total to 10010.
constexpr int64_t kOperationsPerThread = 10000;  // agent calls, at least
constexpr int kShared = 4, kOwn = 4;
constexpr int32_t kStatic = 1, kInstance = 0;
const Text kMembers = std::string("Members"), kCalc = std::string("Members.Calc"), kNone = std::nullopt;

/// Wrapping int32 arithmetic, as the managed side computes it.
int32_t wrapped(int64_t value) {
    // Keeps the low 32 bits: 2147483648 becomes -2147483648. The mix itself stays within about
    // 3000000 either way, as each operand is at most a million in size.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

/// One Calc the test knows the state of.
struct Calc {
    // value and label mirror the managed object, so code that writes the object must update them
    // too, or a later comparison fails.
    Id id = 0;
    int32_t value = 0;
    std::string label;
};

/// The objects every thread uses, never written after set-up.
struct Shared {
    stress::Descriptors td;
    std::vector<Calc> calcs;
};

/// One host thread's share of the mix: its own Calcs, which only it writes, and the shared ones.
class Worker {
public:
    // Keeps references to shared and failures, which must outlive the thread. The seed depends on
    // the index alone, so a worker makes the same choices in every run.
    Worker(int index, const Shared& shared, stress::Failures& failures)
        : m_index(index), m_shared(shared), m_failures(failures), m_random(1000 + index) {}

    void run() {
        // An exception that left the thread function would end the process; here it becomes a
        // failure and ends only this worker's mix.
        try {
            // Each creation counts 6 operations, so a worker enters the loop with 24 already done.
            for (int k = 0; k < kOwn; ++k)
                m_own.push_back(create(nextInt()));
            while (m_operations < kOperationsPerThread) {
                // Numbers the round for failure messages and makes the labels and array values of
                // this round distinct; set-up is round 0.
                ++m_round;
                switch (m_random() % 8) {
                case 0: replaceOwn(); break;
                case 1: staticMethod(); break;
                case 2: instanceMethod(); break;
                case 3: property(); break;
                case 4: field(); break;
                case 5: staticMembers(); break;
                case 6: f64Array(); break;
                case 7: text(); break;
                }
            }
            for (const Calc& c : m_own)
                free(c.id);
        } catch (const std::exception& e) {
            fail(std::string("threw ") + e.what());
        }
    }

    int64_t operations() const { return m_operations; }

private:
    const gxhost::Agent& agent() { return runtime().defaultAgent(); }
    // The remainder is 0 to 2000000, which gives -1000000 to 1000000. It is taken while the number
    // is still unsigned, so the cast cannot overflow.
    int32_t nextInt() { return static_cast<int32_t>(m_random() % 2000001) - 1000000; }
    void fail(const std::string& what) {
        m_failures.add("thread " + std::to_string(m_index) + " round " + std::to_string(m_round) + ": " + what);
    }
    void check(bool ok, const std::string& what) {
        if (!ok)
            fail(what);
    }
    // Both arguments must have the same type T, which is why callers wrap literals in std::string.
    template <typename T>
    void checkEqual(const T& actual, const T& expected, const std::string& what) {
        if (!(actual == expected))
            fail(what + ": got " + ::testing::PrintToString(actual) + ", expected " + ::testing::PrintToString(expected));
    }

    // The caller owns the new identifier and ends it with free() or unbox().
    Id box(int32_t value) {
        ++m_operations;
        return agent().convertToDNType(&value, m_shared.td.i32.get());
    }
    /// The int32 target of the identifier, read into host data; the identifier is freed.
    int32_t unbox(Id id) {
        // The parameter is a copy, so the check sees it set to 0 while the caller's variable keeps
        // the old number, which must not be used again.
        ++m_operations;
        int32_t datum = 0;
        agent().convertToGXType(id, &datum, m_shared.td.i32.get(), true);
        check(id == 0, "the freed slot is 0");
        return datum;
    }
    void free(Id id) {
        ++m_operations;
        agent().freeInstance(id);
    }
    // The host handle is disposed as soon as the managed string exists; the caller frees only the
    // identifier.
    Id newText(const std::string& s) {
        ++m_operations;
        gorix::LStrHandle h = gxrt::Memory::NewString(s);
        Id id = agent().convertToDNType(&h, m_shared.td.string.get(), std::string("System.String"));
        gxrt::Types::DisposeData(m_shared.td.string, &h);
        return id;
    }
    // Reads without freeing, unlike unbox(): the caller still has to free the identifier.
    std::string textOf(Id id) {
        ++m_operations;
        return agent().getInstance(id).asString();
    }
    // Returns a const reference because the choice may be a shared Calc, which must not be
    // written.
    const Calc& anyCalc() {
        return m_random() % 2 ? m_own[m_random() % kOwn] : m_shared.calcs[m_random() % kShared];
    }

    Calc create(int32_t value) {
        std::vector<Id> args = {box(value)};
        ++m_operations;
        Id id = agent().createInstance(kMembers, kNone, kCalc, {}, args);
        free(args[0]);
        ++m_operations;
        check(agent().isDownCastOK(id, kMembers, kCalc), "a new Calc is a Calc");
        ++m_operations;
        checkEqual(unbox(agent().getSetField(kInstance, kMembers, kNone, kCalc, id, "Value", true)), value,
                   "Value of a new Calc");
        // property() writes a new label to an own Calc before reading it back, so this text is
        // replaced before it is compared.
        return {id, value, "label"};
    }

    void replaceOwn() {
        Calc& slot = m_own[m_random() % kOwn];
        // Until the next line the slot holds a freed identifier. If create() throws, run() leaves
        // the mix and does not use the slot again.
        free(slot.id);
        slot = create(nextInt());
    }

    void staticMethod() {
        int32_t x = nextInt();
        std::vector<Id> ids = {0, box(x)};
        ++m_operations;
        agent().invokeMethod(kStatic, kMembers, kNone, kCalc, 0, "Twice", {kNone, std::string("System.Int32")}, {}, ids);
        checkEqual(unbox(ids[0]), wrapped(2 * int64_t(x)), "Twice");
        free(ids[1]);
    }

    void instanceMethod() {
        const Calc& c = anyCalc();
        int32_t a = nextInt(), b = nextInt();
        std::vector<Id> ids = {0, box(a), box(b)};
        ++m_operations;
        // About half the calls omit the type name and leave the object to identify its type, so
        // both forms are exercised.
        agent().invokeMethod(kInstance, kMembers, kNone, m_random() % 2 ? kCalc : kNone, c.id, "Add",
                             {kNone, std::string("System.Int32"), std::string("System.Int32")}, {}, ids);
        // With a value of 1002, a = 5 and b = -7 the expected sum is 1000. Summing in 64 bits
        // avoids signed overflow before the result is wrapped.
        checkEqual(unbox(ids[0]), wrapped(int64_t(c.value) + a + b), "Add");
        free(ids[1]);
        free(ids[2]);
    }

    void property() {
        const Calc* c = &m_shared.calcs[m_random() % kShared];
        if (m_random() % 2) {
            Calc& own = m_own[m_random() % kOwn];
            // Thread and round are both in the text, as in "t3 r120", so a label left from an
            // earlier round or written by another thread would not match.
            own.label = "t" + std::to_string(m_index) + " r" + std::to_string(m_round);
            Id value = newText(own.label);
            ++m_operations;
            agent().invokeProperty(kInstance, kMembers, kNone, kCalc, own.id, "Label", std::string("System.String"),
                                   false, value);
            free(value);
            // Reads back the object just written; without a write, the shared one chosen above is
            // read.
            c = &own;
        }
        ++m_operations;
        Id read = agent().invokeProperty(kInstance, kMembers, kNone, kCalc, c->id, "Label", std::string("System.String"),
                                         true);
        checkEqual(textOf(read), c->label, "Label");
        free(read);
    }

    void field() {
        const Calc* c = &m_shared.calcs[m_random() % kShared];
        if (m_random() % 2) {
            Calc& own = m_own[m_random() % kOwn];
            own.value = nextInt();
            Id value = box(own.value);
            ++m_operations;
            // Writes without a type name, while the read below gives one.
            agent().getSetField(kInstance, kMembers, kNone, kNone, own.id, "Value", false, value);
            free(value);
            c = &own;
        }
        ++m_operations;
        checkEqual(unbox(agent().getSetField(kInstance, kMembers, kNone, kCalc, c->id, "Value", true)), c->value, "Value");
    }

    void staticMembers() {
        ++m_operations;
        Id text = agent().invokeProperty(kStatic, kMembers, kNone, kCalc, 0, "StaticText", std::string("System.String"), true);
        // Nothing in this test writes the static members, so the text and the count must keep
        // these values throughout.
        checkEqual(textOf(text), std::string("initial"), "StaticText");
        free(text);
        ++m_operations;
        checkEqual(unbox(agent().getSetField(kStatic, kMembers, kNone, kCalc, 0, "StaticCount", true)), 0, "StaticCount");
    }

    void f64Array() {
        std::vector<double> values(1 + m_random() % 64);
        // Thread 2 in round 5 with element 4 and a draw of 500 gets 2000000 + 5 + 1 - 0.5 =
        // 2000005.5. The ranges of two threads do not overlap, so a stray value reveals where it
        // came from.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_index * 1e6 + m_round + i * 0.25 - (m_random() % 1000) * 1e-3;
        gorix::GXHandle in = stress::newF64Array(values);
        ++m_operations;
        Id array = agent().convertToDNType(&in, m_shared.td.f64Array.get());
        // Disposed before the managed array is read, so the reads below cannot depend on the
        // host's block.
        gxrt::Types::DisposeData(m_shared.td.f64Array, &in);
        // One element read back through the managed array's own method.
        int32_t at = static_cast<int32_t>(m_random() % values.size());
        std::vector<Id> ids = {0, box(at)};
        ++m_operations;
        agent().invokeMethod(kInstance, std::string("mscorlib"), kNone, std::string("System.Array"), array, "GetValue",
                             {kNone, std::string("System.Int32")}, {}, ids);
        free(ids[1]);
        double element = 0;
        ++m_operations;
        agent().convertToGXType(ids[0], &element, m_shared.td.f64.get(), true);
        // Exact comparison is right here, since the number is only copied and not recalculated.
        check(element == values[at], "Array.GetValue: " + stress::difference({element}, {values[at]}));
        gorix::GXHandle out = nullptr;
        ++m_operations;
        // Starts from a null handle and lets the conversion supply the block, which is disposed
        // below. The array must stay live until now because GetValue used it.
        agent().convertToGXType(array, &out, m_shared.td.f64Array.get(), true);
        check(array == 0, "the freed slot is 0");
        std::string difference = stress::difference(stress::readF64Array(out), values);
        check(difference.empty(), "f64 array written back: " + difference);
        gxrt::Types::DisposeData(m_shared.td.f64Array, &out);
    }

    void text() {
        // Covers UTF-8 sequences of one to four bytes; the longest becomes a surrogate pair in a
        // managed UTF-16 string. Whole pieces are appended, so no sequence is cut.
        static const char* const pieces[] = {"a", "Z", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "7", "\\"};
        std::string s;
        for (size_t n = 1 + m_random() % 40; n > 0; --n)
            s += pieces[m_random() % 8];
        Id id = newText(s);
        checkEqual(textOf(id), s, "string read");
        gorix::LStrHandle out = nullptr;
        ++m_operations;
        agent().convertToGXType(id, &out, m_shared.td.string.get(), true);
        checkEqual(gxrt::Memory::ReadString(out), s, "string written back");
        gxrt::Types::DisposeData(m_shared.td.string, &out);
    }

    const int m_index;
    const Shared& m_shared;
    stress::Failures& m_failures;
    std::mt19937 m_random;
    std::vector<Calc> m_own;
    // Not atomic: only the worker's own thread changes it, and the test reads it after the join.
    int64_t m_operations = 0;
    int64_t m_round = 0;
};

TEST(StressThreads, HostThreadsMixEveryOperationWhileCollectionsAreForced) {
    stress::Watchdog watchdog("StressThreads.HostThreadsMixEveryOperationWhileCollectionsAreForced",
                              std::chrono::seconds(150));
    const gxhost::Agent& agent = runtime().defaultAgent();
    // Declared before the counts so that its descriptor references exist at both measurements.
    Shared shared;
    test::LiveCounts hostCounts;
    const int64_t idsBefore = runtime().liveObjectIds();

    for (int k = 0; k < kShared; ++k) {
        int32_t value = 1000 + k;
        std::vector<Id> args = {agent.convertToDNType(&value, shared.td.i32.get())};
        // The label is only the expected one at this point; the property write below gives it to
        // the managed object.
        Calc c{agent.createInstance(kMembers, kNone, kCalc, {}, args), value, "shared " + std::to_string(k)};
        agent.freeInstance(args[0]);
        Id label = runtime().newObjectId(runtime().string(c.label));
        agent.invokeProperty(kInstance, kMembers, kNone, kCalc, c.id, "Label", std::string("System.String"), false, label);
        agent.freeInstance(label);
        shared.calcs.push_back(c);
    }

    stress::Failures failures;
    std::atomic<bool> done{false};
    int64_t collections = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread collector([&] {
        try {
            while (!done.load()) {
                runtime().callStatic("mscorlib", "System.GC", "Collect", {});
                ++collections;
            }
        } catch (const std::exception& e) {
            failures.add(std::string("collector threw ") + e.what());
        }
    });
    std::vector<Worker> workers;
    // Room for all workers up front, so none is moved as the vector fills; the threads then hold
    // references to the elements.
    workers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back(t, shared, failures);
    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back([&w] { w.run(); });
    for (auto& t : threads)
        t.join();
    // Cleared for stopping only once the workers have finished, so no part of the mix runs without
    // forced collections.
    done = true;
    collector.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int64_t operations = 0;
    for (const auto& w : workers)
        operations += w.operations();
    std::printf("stress_threads (%s mode): %d threads, %lld operations, %lld collections forced, %.1f s\n",
                stress::suspendMode(), kThreads, static_cast<long long>(operations),
                static_cast<long long>(collections), seconds);
    EXPECT_EQ(failures.count(), 0) << failures.summary();
    // At least 160000 in total; a worker stopped early by an exception can leave the sum short.
    EXPECT_GE(operations, kThreads * kOperationsPerThread);
    // Without a single collection the run would not have tested what its name promises.
    EXPECT_GT(collections, 0);

    // The workers have freed their own Calcs, so these four are the last identifiers to release
    // before the counts are compared.
    for (const Calc& c : shared.calcs)
        agent.freeInstance(c.id);
    hostCounts.check();
    EXPECT_EQ(runtime().liveObjectIds(), idsBefore);
}

}  // namespace
