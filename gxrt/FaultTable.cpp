// Fault table, and the public Faults and ScopedFault over it.
#include "FaultTable.h"

#include <stdexcept>
#include <string>

namespace gxrt {
namespace detail {

// Counts calls at named fault points and can make a chosen later call at one of them return a
// given status. Callers pass through enter(), which bumps a per-thread counter and then, only
// while something is armed, checks the shared point state under m_mutex. A separate lock,
// m_countsMutex, covers the list of live threads and the totals left by ended ones. The public
// Faults functions translate names and forward to the single table, and ScopedFault arms a point
// for the length of a scope.
FaultTable& FaultTable::instance() noexcept {
    // Never destroyed: threads that end after the process's static objects still leave the table.
    static FaultTable* table = new FaultTable;
    return *table;
}

namespace {
/// This thread's counts once made: a plain pointer in the initial TLS block is read without the call
/// that a thread_local object with a constructor costs in a shared library (every host function
/// passes here).
[[gnu::tls_model("initial-exec")]] thread_local FaultTable::ThreadCounts* t_counts = nullptr;
}  // namespace

struct FaultTable::ThreadCounts {
    // Written only by the owning thread (a load and a store, no locked add); read by any.
    std::array<std::atomic<uint64_t>, kCount> calls{};

    ThreadCounts() {
        FaultTable& table = instance();
        std::lock_guard<std::mutex> lock(table.m_countsMutex);
        table.m_threads.push_back(this);
    }
    ~ThreadCounts() {
        t_counts = nullptr;
        FaultTable& table = instance();
        std::lock_guard<std::mutex> lock(table.m_countsMutex);
        for (std::size_t i = 0; i < kCount; ++i) table.m_ended[i] += calls[i].load(std::memory_order_relaxed);
        for (auto it = table.m_threads.begin(); it != table.m_threads.end(); ++it)
            if (*it == this) {
                table.m_threads.erase(it);
                break;
            }
    }
};

FaultTable::ThreadCounts& FaultTable::countsOfThisThread() noexcept {
    if (ThreadCounts* counts = t_counts) return *counts;
    thread_local ThreadCounts counts;
    t_counts = &counts;
    return counts;
}

std::optional<int32_t> FaultTable::enter(FaultPoint point) noexcept {
    const auto index = static_cast<std::size_t>(point);
    std::atomic<uint64_t>& count = countsOfThisThread().calls[index];
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Fast path that skips the mutex. m_armed is the number of armed points, so arming, clearing
    // and firing must keep it in step with the armed flags.
    if (m_armed.load(std::memory_order_acquire) == 0) return std::nullopt;
    Point& p = m_points[index];
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!p.armed) return std::nullopt;
    // Armed with nth 3, remaining goes 2, 1, 0 and the third call fires, whichever threads the
    // calls come from. The point then disarms itself, so later calls pass until it is armed again.
    if (--p.remaining > 0) return std::nullopt;
    p.armed = false;
    m_armed.fetch_sub(1);
    ++p.fired;
    return p.status;
}

void FaultTable::arm(FaultPoint point, int nth, int32_t status) {
    if (point >= FaultPoint::Count || static_cast<int>(point) < 0)
        throw std::invalid_argument("gxrt: no such fault point");
    if (nth < 1) throw std::invalid_argument("gxrt: nth counts from 1");
    std::lock_guard<std::mutex> lock(m_mutex);
    Point& p = m_points[static_cast<std::size_t>(point)];
    // Re-arming an armed point replaces its countdown and status without counting it twice in
    // m_armed.
    if (!p.armed) m_armed.fetch_add(1);
    p.armed = true;
    p.remaining = nth;
    p.status = status;
    // Reset here and not in clear(), so the result stays readable after the point is disarmed.
    p.fired = 0;
}

void FaultTable::clear(FaultPoint point) noexcept {
    if (point >= FaultPoint::Count || static_cast<int>(point) < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Point& p = m_points[static_cast<std::size_t>(point)];
    if (p.armed) m_armed.fetch_sub(1);
    p.armed = false;
}

void FaultTable::clearAll() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Point& p : m_points) p.armed = false;
    m_armed.store(0);
}

// Gives at most 1 for the latest arming, because firing disarms the point.
int FaultTable::fired(FaultPoint point) const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_points[static_cast<std::size_t>(point)].fired;
}

uint64_t FaultTable::calls(FaultPoint point) const noexcept {
    const auto index = static_cast<std::size_t>(point);
    if (index >= kCount) return 0;
    std::lock_guard<std::mutex> lock(m_countsMutex);
    uint64_t total = m_ended[index];
    // Other threads may still be counting, so the total is a snapshot.
    for (const ThreadCounts* counts : m_threads) total += counts->calls[index].load(std::memory_order_relaxed);
    return total;
}

}  // namespace detail

namespace {
// Entries must follow the order of the FaultPoint enumerators, since names and points convert by
// index. The assertion below checks only how many there are, not their order.
constexpr const char* kPointNames[] = {
#define GXRT_POINT_NAME(name, result, params, args) #name,
    GORIX_HOST_FUNCTIONS(GXRT_POINT_NAME)
#undef GXRT_POINT_NAME
    "QueryInterface", "GetKind", "GetDataSize", "AlignData", "ResetData", "PrepareResize",
    "GetDimensionInfo", "GetElementDescriptor", "GetElements", "GetRefnumKind", "GetMeasureKind",
    "GetUnderlyingType"};
static_assert(sizeof kPointNames / sizeof kPointNames[0] == static_cast<std::size_t>(FaultPoint::Count),
              "one name per fault point");
}  // namespace

// The match is exact and case-sensitive.
std::optional<FaultPoint> Faults::PointOf(std::string_view name) noexcept {
    for (std::size_t i = 0; i < static_cast<std::size_t>(FaultPoint::Count); ++i)
        if (name == kPointNames[i]) return static_cast<FaultPoint>(i);
    return std::nullopt;
}

const char* Faults::NameOf(FaultPoint point) noexcept {
    auto i = static_cast<std::size_t>(point);
    return i < static_cast<std::size_t>(FaultPoint::Count) ? kPointNames[i] : "?";
}

// nth counts from this call on: 1 means the next pass through the point, whatever calls() already
// shows.
void Faults::Fail(FaultPoint point, int nth, int32_t status) {
    detail::FaultTable::instance().arm(point, nth, status);
}

void Faults::Fail(std::string_view name, int nth, int32_t status) {
    auto point = PointOf(name);
    if (!point) throw std::invalid_argument("gxrt: no fault point named " + std::string(name));
    Fail(*point, nth, status);
}

void Faults::Clear(FaultPoint point) noexcept { detail::FaultTable::instance().clear(point); }
void Faults::ClearAll() noexcept { detail::FaultTable::instance().clearAll(); }
int Faults::Fired(FaultPoint point) noexcept { return detail::FaultTable::instance().fired(point); }
uint64_t Faults::Calls(FaultPoint point) noexcept { return detail::FaultTable::instance().calls(point); }

ScopedFault::ScopedFault(FaultPoint point, int nth, int32_t status) : m_point(point) {
    Faults::Fail(point, nth, status);
}

ScopedFault::ScopedFault(std::string_view name, int nth, int32_t status)
    : m_point(FaultPoint::Count) {
    auto point = Faults::PointOf(name);
    // Throwing here means the destructor never runs, so no point is cleared for an unknown name.
    if (!point) throw std::invalid_argument("gxrt: no fault point named " + std::string(name));
    m_point = *point;
    Faults::Fail(m_point, nth, status);
}

// Needed when the scope ends before the nth call, or the fault could fire later. It clears by
// point, so it also disarms a fault that someone else armed there in the meantime.
ScopedFault::~ScopedFault() { Faults::Clear(m_point); }

bool ScopedFault::fired() const noexcept { return Faults::Fired(m_point) > 0; }

}  // namespace gxrt
