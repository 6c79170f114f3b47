// Sixteen host threads reading identifiers while others free and re-allocate the same identifiers
// (directly and as a call's result slot), with collections forced: every read gives its target or the
// refusal, never a freed handle's; every object whose identifiers were all freed can be collected.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <mono/metadata/object.h>
#include "stress/HostValues.h"
#include "stress/Watchdog.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using gxhost::Text;
using test::runtime;

constexpr int kThreads = 16;
constexpr int kCells = 32;  // few, so reads and frees of one value meet often
constexpr int kOperationsPerThread = 20000;
constexpr int kTracedEvery = 8;  // one new object in this many is watched through a weak handle
const Text kCore = std::string("mscorlib"), kString = std::string("System.String"), kNone = std::nullopt;
const std::vector<Text> kConcatTypes = {kNone, std::string("System.Object"), std::string("System.Object")};
const std::vector<int32_t> kConcatFlags = {0, 0, 0};

/// What every object of the test says of itself: the only text a read may give.
bool ours(const std::string& text) {
    return text.rfind("race ", 0) == 0;
}

/// The identifiers the threads share: each cell holds one, replaced by whoever frees it. A cell also
/// counts its replacements, so a replacement that read it before another one cannot overwrite that one's
/// identifier (a freed value handed out again may make the identifiers equal).
class Cells {
public:
    struct Held {
        Id id;
        uint32_t generation;
    };
    explicit Cells(int count) : m_cells(count) {}
    size_t size() const { return m_cells.size(); }
    size_t pick(std::mt19937& random) const { return random() % m_cells.size(); }
    Held load(size_t cell) const {
        const uint64_t held = m_cells[cell].load();
        return {static_cast<Id>(static_cast<uint32_t>(held)), static_cast<uint32_t>(held >> 32)};
    }
    /// Stores id when the cell still holds what was read; false when it was replaced meanwhile.
    bool replace(size_t cell, Held seen, Id id) {
        uint64_t expected = pack(seen);
        return m_cells[cell].compare_exchange_strong(expected, pack({id, seen.generation + 1}));
    }

private:
    static uint64_t pack(Held h) { return uint64_t(h.generation) << 32 | static_cast<uint32_t>(h.id); }
    std::vector<std::atomic<uint64_t>> m_cells;
};

/// One thread's mix of reads, argument reads, frees with re-allocation and result-slot replacements.
class Racer {
public:
    Racer(int index, Cells& cells, stress::Failures& failures)
        : m_index(index), m_cells(cells), m_failures(failures), m_random(3000 + index) {}

    void run() {
        try {
            for (int n = 0; n < kOperationsPerThread; ++n) {
                switch (m_random() % 10) {
                case 0: case 1: case 2: case 3: case 4: read(); break;
                case 5: case 6: arguments(); break;
                case 7: case 8: replace(); break;
                case 9: resultSlot(); break;
                }
            }
        } catch (const std::exception& e) {
            m_failures.add(std::string("threw ") + e.what());
        }
    }

    /// Weak handles on a sample of the objects this thread made.
    const std::vector<uint32_t>& traced() const { return m_traced; }

private:
    const gxhost::Agent& agent() { return runtime().defaultAgent(); }

    /// A refusal is the one failure a racing identifier may meet.
    void refused(const gxhost::Error& e, const char* what) {
        if (e.code() != 1172)
            m_failures.add(std::string(what) + ": code " + std::to_string(e.code()) + " " + e.text());
    }

    /// Frees an identifier this thread made. A stale value in a cell may be this one handed out again,
    /// so another thread may have freed it already.
    void free(Id id, const char* what) {
        try {
            runtime().dispose(id);
        } catch (const gxhost::Error& e) {
            refused(e, what);
        }
    }

    void read() {
        const Id id = m_cells.load(m_cells.pick(m_random)).id;
        try {
            const gxhost::Object target = runtime().target(id);
            if (target.isNull() || !ours(target.toString()))
                m_failures.add("read of " + std::to_string(id) + " gave " + (target.isNull() ? "null" : target.toString()));
        } catch (const gxhost::Error& e) {
            refused(e, "read");
        }
    }

    /// Both arguments of one call read together.
    void arguments() {
        std::vector<Id> ids = {0, m_cells.load(m_cells.pick(m_random)).id, m_cells.load(m_cells.pick(m_random)).id};
        try {
            agent().invokeMethod(gxhost::kInvokeStatic, kCore, kNone, kString, 0, "Concat", kConcatTypes, kConcatFlags, ids);
            const gxhost::Object joined = agent().getInstance(ids[0]);
            if (joined.isNull() || !ours(joined.toString()))
                m_failures.add("Concat gave " + (joined.isNull() ? std::string("null") : joined.toString()));
        } catch (const gxhost::Error& e) {
            refused(e, "Concat");
        }
        free(ids[0], "Concat's result");
    }

    Id fresh() {
        const gxhost::Object obj = runtime().string("race " + std::to_string(m_index) + "." + std::to_string(++m_made));
        if (m_made % kTracedEvery == 0) {
            gxhost::ManagedScope scope;
            m_traced.push_back(mono_gchandle_new_weakref(mono_gchandle_get_target(obj.handle()), false));
        }
        return runtime().newObjectId(obj);
    }

    /// Puts the new identifier in the cell if it still holds the old one, else frees it.
    void settle(size_t cell, Cells::Held old, Id fresh) {
        if (!m_cells.replace(cell, old, fresh))
            free(fresh, "a new identifier");
    }

    /// Frees the cell's identifier (a racing free of the same value may win) and puts a new one in.
    void replace() {
        const size_t cell = m_cells.pick(m_random);
        const Cells::Held old = m_cells.load(cell);
        free(old.id, "dispose");
        settle(cell, old, fresh());
    }

    /// The cell's identifier as a call's result slot: the call frees it and stores the result's.
    void resultSlot() {
        const size_t cell = m_cells.pick(m_random);
        const Cells::Held old = m_cells.load(cell);
        const Id a = fresh(), b = fresh();
        std::vector<Id> ids = {old.id, a, b};
        try {
            agent().invokeMethod(gxhost::kInvokeStatic, kCore, kNone, kString, 0, "Concat", kConcatTypes, kConcatFlags, ids);
            settle(cell, old, ids[0]);
        } catch (const gxhost::Error& e) {
            refused(e, "result slot");
        }
        free(a, "an argument");
        free(b, "an argument");
    }

    int m_index;
    Cells& m_cells;
    stress::Failures& m_failures;
    std::mt19937 m_random;
    int64_t m_made = 0;
    std::vector<uint32_t> m_traced;
};

void collect() {
    runtime().callStatic("mscorlib", "System.GC", "Collect", {});
}

TEST(StressIdRace, ReadsRacingFreesOfTheSameIdentifiersGiveTheTargetOrTheRefusal) {
    stress::Watchdog watchdog("StressIdRace.ReadsRacingFreesOfTheSameIdentifiersGiveTheTargetOrTheRefusal",
                              std::chrono::seconds(250));
    runtime().defaultAgent();  // made first: the agent keeps an identifier of its own
    const int64_t idsBefore = runtime().liveObjectIds();
    Cells cells(kCells);
    for (size_t cell = 0; cell < cells.size(); ++cell)
        cells.replace(cell, cells.load(cell), runtime().newObjectId(runtime().string("race start")));

    stress::Failures failures;
    std::vector<Racer> racers;
    for (int t = 0; t < kThreads; ++t)
        racers.emplace_back(t, cells, failures);
    std::atomic<bool> done{false};
    int64_t collections = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread collector([&] {
        while (!done.load()) {
            collect();
            ++collections;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> threads;
    for (Racer& racer : racers)
        threads.emplace_back([&racer] { racer.run(); });
    for (auto& t : threads)
        t.join();
    done = true;
    collector.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("stress_id_race (%s mode): %d threads, %d operations each on %d shared identifiers, %lld collections "
                "forced, %.1f s\n",
                stress::suspendMode(), kThreads, kOperationsPerThread, kCells, static_cast<long long>(collections),
                seconds);
    EXPECT_EQ(failures.count(), 0) << failures.summary();

    // Two cells may hold one value (a freed value handed out again): it is freed once.
    for (size_t cell = 0; cell < cells.size(); ++cell) {
        try {
            runtime().dispose(cells.load(cell).id);
        } catch (const gxhost::Error& e) {
            EXPECT_EQ(e.code(), 1172) << e.text();
        }
    }
    EXPECT_EQ(runtime().liveObjectIds(), idsBefore);

    // Every free reached the runtime, also one handed to a reader: no traced object is held any more.
    for (int i = 0; i < 3; ++i) {
        collect();
        runtime().callStatic("mscorlib", "System.GC", "WaitForPendingFinalizers", {});
    }
    size_t traced = 0, alive = 0;
    {
        gxhost::ManagedScope scope;
        for (const Racer& racer : racers) {
            for (uint32_t weak : racer.traced()) {
                ++traced;
                alive += mono_gchandle_get_target(weak) != nullptr;
                mono_gchandle_free(weak);
            }
        }
    }
    std::printf("stress_id_race: %zu of %zu traced objects still reachable\n", alive, traced);
    EXPECT_EQ(alive, 0u);
}

}  // namespace
