// Live counters and the public snapshot, comparison and printing.
#include "LiveCounters.h"

#include <ostream>
#include <tuple>

namespace gxrt {
namespace detail {

// Keeps one process-wide set of atomic counters that the tables raise and lower as objects come
// and go, and copies it into a plain Live value that tests can compare and print. A new counter
// has to be added to snapshot, tie and the printing operator alike.
LiveCounters& LiveCounters::instance() noexcept {
    static LiveCounters counters;
    return counters;
}

Live LiveCounters::snapshot() const noexcept {
    // Each load is atomic, but the group is not: while other threads work, the fields can come
    // from slightly different moments.
    Live l;
    l.handles = handles.load();
    l.pointers = pointers.load();
    l.paths = paths.load();
    l.cookies = cookies.load();
    l.descriptorRefs = descriptorRefs.load();
    l.variants = variants.load();
    return l;
}

}  // namespace detail

namespace {
auto tie(const Live& l) {
    return std::tie(l.handles, l.pointers, l.paths, l.cookies, l.descriptorRefs, l.variants);
}
}  // namespace

bool operator==(const Live& a, const Live& b) { return tie(a) == tie(b); }
bool operator!=(const Live& a, const Live& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const Live& l) {
    return os << "{handles=" << l.handles << ", pointers=" << l.pointers << ", paths=" << l.paths
              << ", cookies=" << l.cookies << ", descriptorRefs=" << l.descriptorRefs
              << ", variants=" << l.variants << "}";
}

Live live() { return detail::LiveCounters::instance().snapshot(); }

}  // namespace gxrt
