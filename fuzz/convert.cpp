// libFuzzer target: random descriptor trees and host data in gxrt, converted to managed objects and back.
//
// Each input builds a tree of gxrt descriptors over every kind gxrt offers and a datum for it, some
// of it hostile in the ways the bridge must check (negative and overflowing dimension sizes, negative
// string counts, sub-strings without text, pointers that are no host path, stale cookies). The datum
// is converted with ConvertToDNType, the value written back with ConvertToGXType into a fresh datum
// of the same tree and into one of a second tree, and everything is released again. A failure the
// bridge reports is fine; a crash, a sanitizer report, or gxrt holding anything it did not hold before
// the input, ends the run.
#include <fuzzer/FuzzedDataProvider.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"
#include "RefnumWalk.h"

namespace {

using gxrt::TypeRef;
using gxrt::Types;

constexpr int kMaxDepth = 4;
constexpr int kMaxNodes = 40;

/// One descriptor of the tree, with what filling its datum needs to know.
struct Node {
    TypeRef td;
    int32_t kind = 0;
    std::vector<Node> children;  ///< an array's element; a cluster's (or a measure's cluster's) elements
    int32_t rank = 0;
};

/// The tree as text: kind codes in hex, children in brackets.
std::string describe(const Node& n) {
    char code[16];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(n.kind));
    std::string text = code;
    if (n.rank)
        text += "/" + std::to_string(n.rank);
    if (!n.children.empty()) {
        text += "[";
        for (size_t i = 0; i < n.children.size(); ++i)
            text += (i ? " " : "") + describe(n.children[i]);
        text += "]";
    }
    return text;
}

/// Storage the host keeps beside a datum for one input: sub-string and sub-array records and their
/// elements, and the repairs that make hostile data disposable again before it goes.
struct Arena {
    std::deque<std::vector<uint8_t>> blocks;
    std::vector<std::function<void()>> repairs;
    uint8_t* take(size_t n) {
        blocks.emplace_back(n + 16, 0);
        return blocks.back().data();
    }
};

/// The objects and cookies the run keeps for its whole life, so refnums can name live objects.
struct Standing {
    std::vector<gorix::MagicCookie_t> cookies;
};

gxhost::Runtime* gRuntime = nullptr;
Standing gStanding;
/// The input being run and the trees built from it, kept for the report of a failure that no
/// sanitizer sees.
const uint8_t* gInput = nullptr;
size_t gInputSize = 0;
std::string gTrees;

/// Ends the run on a fault no sanitizer reports, leaving the input as leak-<size>-<hash> in the
/// working folder (the runtime's own abort handler stands where libFuzzer's would write it).
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz/convert: %s\nfuzz/convert: trees %s\n", what.c_str(), gTrees.c_str());
    uint64_t hash = 1469598103934665603u;
    for (size_t i = 0; i < gInputSize; ++i)
        hash = (hash ^ gInput[i]) * 1099511628211u;
    const std::string name = "leak-" + std::to_string(gInputSize) + "-" + std::to_string(hash);
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(gInput, 1, gInputSize, f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz/convert: input written to %s\n", name.c_str());
    }
    std::fflush(stderr);
    std::_Exit(1);
}

void* align(const TypeRef& td, void* at) {
    void* out = nullptr;
    if (td.get()->lpVtbl->AlignData(td.get(), at, &out) < 0)
        fail("AlignData failed on a gxrt descriptor");
    return out;
}

/// The element descriptors of a cluster (or of a measure's cluster), as the descriptor itself
/// reports them: an aligned cluster's are aligned copies of the ones it was built from.
std::vector<TypeRef> elementsOf(const TypeRef& td) {
    TypeRef cluster = TypeRef::Borrow(td.get());
    if (td.kind() == gorix::kMeasureData) {
        void* iface = nullptr;
        td.get()->lpVtbl->QueryInterface(td.get(), &gorix::IID_IgxMeasureDataTypeDescriptor, &iface);
        TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(iface));
        auto* measure = static_cast<gorix::IgxMeasureDataTypeDescriptor*>(iface);
        gorix::IgxTypeDescriptor* underlying = nullptr;
        measure->lpVtbl->GetUnderlyingType(measure, &underlying);
        cluster = TypeRef::Adopt(underlying);
    }
    void* iface = nullptr;
    cluster.get()->lpVtbl->QueryInterface(cluster.get(), &gorix::IID_IgxClusterTypeDescriptor, &iface);
    TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(iface));
    auto* c = static_cast<gorix::IgxClusterTypeDescriptor*>(iface);
    int32_t count = 0;
    gorix::IgxTypeDescriptor** list = nullptr;
    if (c->lpVtbl->GetElements(c, &count, &list) != 0)
        fail("GetElements failed on a gxrt cluster");
    std::vector<TypeRef> elements;
    for (int32_t i = 0; i < count; ++i)
        elements.push_back(TypeRef::Adopt(list[i]));
    gxrt::DSDisposePtr(list);
    return elements;
}

/// True when the node is an array or a cluster (or measure data) with one in place at any depth: the
/// descriptors an aligned cluster would replace by aligned copies. An array's own element is never
/// copied so.
bool holdsArrayInPlace(const Node& n) {
    if (n.kind == gorix::kArray)
        return true;
    if (n.kind != gorix::kCluster && n.kind != gorix::kMeasureData)
        return false;
    for (const Node& c : n.children)
        if (holdsArrayInPlace(c))
            return true;
    return false;
}

class Builder {
public:
    Builder(FuzzedDataProvider& in, Arena& arena) : m_in(in), m_arena(arena) {}

    Node tree(int depth = 0) {
        ++m_nodes;
        const bool leaf = depth >= kMaxDepth || m_nodes >= kMaxNodes;
        const int pick = m_in.ConsumeIntegralInRange(0, leaf ? 16 : 22);
        Node n;
        switch (pick) {
        case 0: n.td = Types::I8(); break;
        case 1: n.td = Types::I16(); break;
        case 2: n.td = Types::I32(); break;
        case 3: n.td = Types::I64(); break;
        case 4: n.td = Types::U8(); break;
        case 5: n.td = Types::U16(); break;
        case 6: n.td = Types::U32(); break;
        case 7: n.td = Types::U64(); break;
        case 8: n.td = Types::F32(); break;
        case 9: n.td = Types::F64(); break;
        case 10: n.td = Types::Bool(); break;
        case 11: n.td = Types::Timestamp(); break;
        case 12: n.td = Types::Refnum(m_in.ConsumeBool() ? gorix::kDNRefnum : m_in.ConsumeIntegral<int32_t>()); break;
        // Kind codes the converter does not know (a descriptor that claimed a known kind with a
        // datum of another shape would make the bridge follow stray pointers, which nothing can check).
        case 13: n.td = Types::Plain(m_in.ConsumeBool() ? 0x84 : m_in.ConsumeIntegralInRange(0x85, 0x200), 4); break;
        case 14: n.td = Types::String(); break;
        case 15: n.td = Types::Path(); break;
        case 16: n.td = Types::SubString(); break;
        case 17: n.td = Types::Variant(); break;
        case 18:
        case 19: {
            n.rank = m_in.ConsumeIntegralInRange(1, 3);
            n.children.push_back(tree(depth + 1));
            n.td = Types::Array(n.children[0].td, n.rank);
            break;
        }
        case 20: {
            n.rank = m_in.ConsumeIntegralInRange(1, 3);
            n.children.push_back(scalarTree());
            n.td = Types::SubArray(n.children[0].td, n.rank);
            break;
        }
        case 21:
        case 22: {
            const int count = m_in.ConsumeIntegralInRange(0, 4);
            std::vector<gxrt::TypeArg> elements;
            for (int i = 0; i < count; ++i)
                n.children.push_back(tree(depth + 1));
            for (const Node& c : n.children)
                elements.emplace_back(c.td);
            // Aligned clusters only at the top and with no array in place at any depth: the bridge
            // reads an array's first element at the array descriptor's AlignData, which an aligned
            // copy moves past where this harness, the bridge's writer and gxrt's disposal put it.
            bool aligned = depth == 0 && m_in.ConsumeBool();
            for (const Node& c : n.children)
                aligned = aligned && !holdsArrayInPlace(c);
            n.td = Types::Cluster(elements, aligned ? gxrt::Layout::Aligned : gxrt::Layout::Packed);
            if (aligned || m_in.ConsumeBool())
                break;
            n.td = Types::Measure(n.td, m_in.ConsumeIntegralInRange(1, 2));
            break;
        }
        }
        n.kind = n.td.kind();
        return n;
    }

    /// Fills the datum of the node at the location.
    void fill(const Node& n, uint8_t* at) { fill(n, n.td, at); }

private:
    /// Fills the datum of the node, whose descriptor at this place is td (an aligned copy inside an
    /// aligned cluster).
    void fill(const Node& n, const TypeRef& td, uint8_t* at) {
        const auto size = static_cast<size_t>(td.dataSize());
        switch (n.kind) {
        case gorix::kString: return fillString(at);
        case gorix::kPath: return fillPath(at);
        case gorix::kSubString: return fillSubString(at);
        case gorix::kVariant: return;  // null: a variant is written, never read
        case gorix::kRefNum: return fillRefnum(at);
        case gorix::kArray: return fillArray(n, at);
        case gorix::kSubArray: return fillSubArray(n, at);
        case gorix::kCluster: return fillCluster(n, td, at);
        case gorix::kMeasureData:
            if (!n.children.empty())
                return fillCluster(n, td, at);
            break;
        }
        std::vector<uint8_t> bytes = m_in.ConsumeBytes<uint8_t>(size);
        std::memcpy(at, bytes.data(), bytes.size());
    }

    Node scalarTree() {
        Node n;
        switch (m_in.ConsumeIntegralInRange(0, 4)) {
        case 0: n.td = Types::I32(); break;
        case 1: n.td = Types::F64(); break;
        case 2: n.td = Types::U16(); break;
        case 3: n.td = Types::Bool(); break;
        case 4: n.td = Types::Timestamp(); break;
        }
        n.kind = n.td.kind();
        return n;
    }

    void fillString(uint8_t* at) {
        switch (m_in.ConsumeIntegralInRange(0, 2)) {
        case 0: return;  // null handle
        case 1: {
            gorix::LStrHandle h = gxrt::Memory::NewString(m_in.ConsumeRandomLengthString(24));
            std::memcpy(at, &h, sizeof h);
            return;
        }
        case 2: {
            // A negative count, put right again before the handle is disposed.
            gorix::LStrHandle h = gxrt::Memory::NewString("ab");
            std::memcpy(at, &h, sizeof h);
            const int32_t count = -m_in.ConsumeIntegralInRange(1, 1 << 30);
            std::memcpy(*h, &count, sizeof count);
            m_arena.repairs.push_back([h] { (*h)->cnt = 2; });
            return;
        }
        }
    }

    void fillPath(uint8_t* at) {
        switch (m_in.ConsumeIntegralInRange(0, 2)) {
        case 0: return;
        case 1: {
            gorix::Path_t p = gxrt::Paths::Make(m_in.ConsumeRandomLengthString(24));
            std::memcpy(at, &p, sizeof p);
            return;
        }
        case 2: {
            // A value that is no path of the host's; nulled again before disposal.
            auto p = reinterpret_cast<gorix::Path_t>(uintptr_t{0x1000} + m_in.ConsumeIntegral<uint16_t>());
            std::memcpy(at, &p, sizeof p);
            m_arena.repairs.push_back([at] { std::memset(at, 0, sizeof(gorix::Path_t)); });
            return;
        }
        }
    }

    void fillSubString(uint8_t* at) {
        auto* record = reinterpret_cast<gorix::SubStringRec*>(m_arena.take(sizeof(gorix::SubStringRec)));
        const std::string text = m_in.ConsumeRandomLengthString(24);
        uint8_t* bytes = m_arena.take(text.size());
        std::memcpy(bytes, text.data(), text.size());
        switch (m_in.ConsumeIntegralInRange(0, 3)) {
        case 0: record->text = reinterpret_cast<const char*>(bytes); record->length = static_cast<int32_t>(text.size()); break;
        case 1: record->text = reinterpret_cast<const char*>(bytes); record->length = -m_in.ConsumeIntegralInRange(1, 100); break;
        case 2: record->text = nullptr; record->length = m_in.ConsumeIntegralInRange(0, 4); break;
        case 3: record = nullptr; break;
        }
        std::memcpy(at, &record, sizeof record);
    }

    void fillRefnum(uint8_t* at) {
        uint32_t value = 0;
        switch (m_in.ConsumeIntegralInRange(0, 2)) {
        case 0: break;
        case 1: value = m_in.ConsumeIntegral<uint32_t>(); break;
        case 2: value = gStanding.cookies[m_in.ConsumeIntegralInRange<size_t>(0, gStanding.cookies.size() - 1)]; break;
        }
        std::memcpy(at, &value, sizeof value);
    }

    void fillArray(const Node& n, uint8_t* at) {
        const int choice = m_in.ConsumeIntegralInRange(0, 3);
        if (choice == 0)
            return;  // null handle
        const auto header = gorix::ArrayHeaderSize(n.rank);
        std::vector<int32_t> sizes(static_cast<size_t>(n.rank));
        if (choice == 1) {
            // Hostile sizes over a block that holds only them: the first negative or at least 2^30, so
            // the element count is negative or past what any block can hold, unless another size is 0
            // and the array is a valid empty one.
            for (int32_t& s : sizes)
                s = m_in.ConsumeIntegralInRange(0, 1 << 30);
            sizes[0] = m_in.ConsumeBool() ? -m_in.ConsumeIntegralInRange(1, INT32_MAX) : m_in.ConsumeIntegralInRange(1 << 30, INT32_MAX);
            gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(header));
            std::memcpy(*h, sizes.data(), header);
            std::memcpy(at, &h, sizeof h);
            m_arena.repairs.push_back([h, header] { std::memset(*h, 0, header); });
            return;
        }
        const TypeRef& element = n.children[0].td;
        const auto elementSize = static_cast<size_t>(element.dataSize());
        size_t count = 1;
        for (int32_t& s : sizes) {
            s = m_in.ConsumeIntegralInRange(0, 3);
            count *= static_cast<size_t>(s);
        }
        const size_t blockSize = header + count * elementSize;
        gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(blockSize));
        if (!h)
            fail("DSNewHClr refused a small block");
        std::memcpy(*h, sizes.data(), header);
        std::memcpy(at, &h, sizeof h);
        uint8_t* end = *h + blockSize;
        auto* p = static_cast<uint8_t*>(align(n.td, *h + header));
        for (size_t i = 0; i < count; ++i) {
            p = static_cast<uint8_t*>(align(element, p));
            if (p + elementSize > end)
                break;
            fill(n.children[0], p);
            p += elementSize;
        }
    }

    void fillSubArray(const Node& n, uint8_t* at) {
        const TypeRef& element = n.children[0].td;
        const auto elementSize = static_cast<int32_t>(element.dataSize());
        auto* record = reinterpret_cast<gorix::SubArray*>(m_arena.take(gorix::SubArraySize(n.rank)));
        std::vector<int32_t> counts(static_cast<size_t>(n.rank));
        size_t total = 1;
        const bool hostile = m_in.ConsumeIntegralInRange(0, 4) == 0;
        for (int32_t& c : counts) {
            c = hostile ? -m_in.ConsumeIntegralInRange(1, 1000) : m_in.ConsumeIntegralInRange(0, 3);
            total *= hostile ? 0 : static_cast<size_t>(c);
        }
        // Row-major distances over a buffer of exactly the elements the counts name.
        int32_t distance = elementSize;
        for (int32_t d = n.rank - 1; d >= 0; --d) {
            record->dims[d].count = counts[static_cast<size_t>(d)];
            record->dims[d].stride = distance;
            distance *= counts[static_cast<size_t>(d)] > 0 ? counts[static_cast<size_t>(d)] : 1;
        }
        uint8_t* elements = m_arena.take(total * static_cast<size_t>(elementSize));
        for (size_t i = 0; i < total; ++i)
            fill(n.children[0], elements + i * static_cast<size_t>(elementSize));
        record->first = hostile && m_in.ConsumeBool() ? nullptr : elements;
        std::memcpy(at, &record, sizeof record);
    }

    void fillCluster(const Node& n, const TypeRef& td, uint8_t* at) {
        const std::vector<TypeRef> elements = elementsOf(td);
        uint8_t* p = at;
        for (size_t i = 0; i < n.children.size() && i < elements.size(); ++i) {
            p = static_cast<uint8_t*>(align(elements[i], p));
            fill(n.children[i], elements[i], p);
            p += elements[i].dataSize();
        }
    }

    FuzzedDataProvider& m_in;
    Arena& m_arena;
    int m_nodes = 0;
};

/// A datum the bridge wrote: the cookies in it are released (their identifiers go through the
/// release hook), the rest is disposed through its descriptor.
void disposeWritten(const Node& n, std::vector<uint8_t>& datum) {
    fuzz::forEachRefnum(n.td.get(), datum.data(), [](void* at) {
        gorix::MagicCookie_t cookie = 0;
        std::memcpy(&cookie, at, sizeof cookie);
        if (cookie && !gxrt::Cookies::Release(cookie))
            fail("a cookie the bridge wrote is not the host's to release");
    });
    if (Types::DisposeData(n.td, datum.data()) < 0)
        fail("gxrt cannot dispose data the bridge wrote");
}

/// Writes the identifier's target into a fresh datum of the node's type, then releases it all.
void writeInto(const gxhost::Agent& agent, gxhost::Id id, const Node& n) {
    std::vector<uint8_t> datum(static_cast<size_t>(n.td.dataSize()) + 16, 0);
    try {
        agent.convertToGXType(id, datum.data(), n.td.get(), false);
    } catch (const gxhost::Error&) {
        // The bridge refused the value; what it wrote so far must still be valid host data.
    }
    disposeWritten(n, datum);
}

void start() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    gRuntime = &gxhost::Runtime::start(options);
    const gxhost::Agent& agent = gRuntime->defaultAgent();
    gxrt::Cookies::SetReleaseHook([](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
        gRuntime->dispose(info.objectId);
    });
    // Live objects that input refnums may name: a string, a boxed integer, and a cookie whose
    // identifier names no live handle.
    for (const gxhost::Object& o : {gRuntime->string("fuzz"),
                                    gRuntime->callStatic("mscorlib", "System.Int32", "Parse", {std::string("7")})}) {
        gorix::MagicCookie_t c = 0;
        gxrt::DNAllocCookieForObject(agent.domainId(), gRuntime->newObjectId(o), 1, &c);
        gStanding.cookies.push_back(c);
    }
    gorix::MagicCookie_t stale = 0;
    gxrt::DNAllocCookieForObject(agent.domainId(), 0x7FFF0001, 1, &stale);
    gStanding.cookies.push_back(stale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Started on the first input, after libFuzzer's signal handlers, so the runtime's own win.
    if (!gRuntime)
        start();
    gInput = data;
    gInputSize = size;
    // The runtime owns SIGSEGV, so a crash leaves no reproducer behind: when asked, every input is
    // written to a file before it runs.
    static const char* const keep = std::getenv("GORIX_FUZZ_KEEP_INPUT");
    if (keep && *keep) {
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    const gxrt::Live before = gxrt::live();
    {
        FuzzedDataProvider in(data, size);
        Arena arena;
        Builder builder(in, arena);
        const Node source = builder.tree();
        gTrees = describe(source);
        std::vector<uint8_t> datum(static_cast<size_t>(source.td.dataSize()) + 16, 0);
        builder.fill(source, datum.data());
        const gxhost::Agent& agent = gRuntime->defaultAgent();
        gxhost::Id id = 0;
        try {
            id = agent.convertToDNType(datum.data(), source.td.get());
        } catch (const gxhost::Error&) {
        }
        if (id) {
            writeInto(agent, id, source);
            Arena other;
            Builder second(in, other);
            const Node target = second.tree();
            gTrees += " then " + describe(target);
            writeInto(agent, id, target);
            agent.freeInstance(id);
        }
        for (const auto& repair : arena.repairs)
            repair();
        if (const int32_t status = Types::DisposeData(source.td, datum.data()); status < 0)
            fail("the input's own datum could not be disposed: status " + std::to_string(status));
    }
    const gxrt::Live after = gxrt::live();
    if (after != before) {
        std::ostringstream text;
        text << "gxrt holds " << after << " after the input, " << before << " before it";
        fail(text.str());
    }
    return 0;
}
