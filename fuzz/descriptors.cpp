// libFuzzer target: gxrt descriptors of any kind, size and nesting, converted both ways over exact blocks.
//
// Each input builds a tree of gxrt descriptors whose leaves are of any kind code with any data size
// (Types::Plain), often smaller than the kind's datum, in clusters, arrays, sub-arrays and measure data
// nested at random. The top datum is a heap block of exactly the descriptor's size and array blocks are
// exactly what their sizes say, so the sanitizers see any byte read or written past them. The datum is
// converted with ConvertToDNType and the value written back with ConvertToGXType into a fresh datum of
// a second tree. Besides crashes, sanitizer reports and anything gxrt holds afterwards, a descriptor
// smaller than its kind that the conversion meets first must be refused with 1173.
#include <fuzzer/FuzzedDataProvider.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kMaxNodes = 32;
constexpr int32_t kPointer = static_cast<int32_t>(sizeof(void*));

/// A leaf kind with the bytes its datum needs and the gxrt builder of its own size, if it has one
/// whose datum the harness can fill and gxrt disposes.
struct LeafKind {
    int32_t kind;
    int32_t need;
    TypeRef (*exact)();
};
const LeafKind kLeaves[] = {
    {gorix::kI8, 1, &Types::I8},       {gorix::kI16, 2, &Types::I16},   {gorix::kI32, 4, &Types::I32},
    {gorix::kI64, 8, &Types::I64},     {gorix::kU8, 1, &Types::U8},     {gorix::kU16, 2, &Types::U16},
    {gorix::kU32, 4, &Types::U32},     {gorix::kU64, 8, &Types::U64},   {gorix::kF32, 4, &Types::F32},
    {gorix::kF64, 8, &Types::F64},     {gorix::kBool, 1, &Types::Bool}, {gorix::kString, kPointer, &Types::String},
    {gorix::kPath, kPointer, &Types::Path}, {gorix::kSubString, kPointer, &Types::SubString},
    {gorix::kVariant, kPointer, &Types::Variant},
    // Refused at any size below their need; at it, nothing the harness makes (no interface).
    {gorix::kRefNum, 4, nullptr},      {gorix::kArray, kPointer, nullptr}, {gorix::kSubArray, kPointer, nullptr},
};

/// One descriptor of the tree.
struct Node {
    TypeRef td;
    int32_t kind = 0;
    int32_t size = 0;
    int32_t need = 0;          ///< a leaf's kind's datum; 0 for kinds never read or written
    bool pointer = false;      ///< a leaf whose datum is a handle, a path or a record pointer
    bool timestamp = false;    ///< measure data of the timestamp measure kind
    int32_t rank = 0;          ///< an array's rank
    std::vector<Node> children;
    std::vector<int32_t> sizes;  ///< an array's dimension sizes, chosen while filling
};

bool undersized(const Node& n) {
    return n.need > 0 && n.size < n.need;
}
/// A node the conversion checks at once, before reading anything: its own size, or the elements a
/// cluster or array checks before its first element.
bool refusedAtOnce(const Node& n) {
    if ((undersized(n) && n.kind != gorix::kVariant) || (n.timestamp && n.size < 16))
        return true;  // a variant location is never read
    if (n.timestamp)
        return false;
    const std::vector<Node>& elements =
        n.kind == gorix::kMeasureData && !n.children.empty() ? n.children[0].children : n.children;
    if (n.kind != gorix::kCluster && n.kind != gorix::kMeasureData && n.kind != gorix::kArray &&
        n.kind != gorix::kSubArray)
        return false;
    for (const Node& c : elements)
        if (undersized(c) || (c.timestamp && c.size < 16))
            return true;
    return false;
}

std::string describe(const Node& n) {
    char code[32];
    std::snprintf(code, sizeof code, "%x:%d", static_cast<unsigned>(n.kind), n.size);
    std::string text = code;
    if (!n.children.empty()) {
        text += "[";
        for (size_t i = 0; i < n.children.size(); ++i)
            text += (i ? " " : "") + describe(n.children[i]);
        text += "]";
    }
    return text;
}

gxhost::Runtime* gRuntime = nullptr;
const uint8_t* gInput = nullptr;
size_t gInputSize = 0;
std::string gTrees;
gorix::SubStringRec gEmptyText{};

/// Ends the run on a fault no sanitizer reports, leaving the input as fault-<size>-<hash>.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz/descriptors: %s\nfuzz/descriptors: trees %s\n", what.c_str(), gTrees.c_str());
    uint64_t hash = 1469598103934665603u;
    for (size_t i = 0; i < gInputSize; ++i)
        hash = (hash ^ gInput[i]) * 1099511628211u;
    const std::string name = "fault-" + std::to_string(gInputSize) + "-" + std::to_string(hash);
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(gInput, 1, gInputSize, f);
        std::fclose(f);
        std::fprintf(stderr, "fuzz/descriptors: input written to %s\n", name.c_str());
    }
    std::fflush(stderr);
    std::_Exit(1);
}

class Builder {
public:
    explicit Builder(FuzzedDataProvider& in) : m_in(in) {}

    Node tree(int depth = 0) {
        ++m_nodes;
        const bool leaf = depth >= kMaxDepth || m_nodes >= kMaxNodes;
        switch (m_in.ConsumeIntegralInRange(0, leaf ? 1 : 5)) {
        case 0: return leafNode();
        case 1: return unknownNode();
        case 2: return cluster(depth);
        case 3: return measure(depth);
        case 4: {
            Node n;
            n.rank = m_in.ConsumeIntegralInRange(1, 2);
            n.children.push_back(tree(depth + 1));
            n.td = Types::Array(n.children[0].td, n.rank);
            return finish(std::move(n));
        }
        default: {
            Node n;
            n.children.push_back(leafNode());
            n.td = Types::SubArray(n.children[0].td, 1);
            return finish(std::move(n));
        }
        }
    }

    /// Fills the datum of the node at the location, which has the node's size.
    void fill(Node& n, uint8_t* at) {
        if (n.kind == gorix::kCluster || (n.kind == gorix::kMeasureData && !n.timestamp)) {
            Node& cluster = n.kind == gorix::kCluster ? n : n.children[0];
            for (Node& c : cluster.children) {
                fill(c, at);
                at += c.size;
            }
            return;
        }
        if (n.kind == gorix::kArray && !undersized(n))
            return fillArray(n, at);
        if (n.kind == gorix::kSubArray && !undersized(n))
            return fillSubArray(n, at);
        if (!undersized(n) && n.pointer) {
            // A real string, path or variant descriptor: null, which each reads as empty or nothing; a
            // sub-string points to an empty text.
            const void* p = n.kind == gorix::kSubString ? &gEmptyText : nullptr;
            std::memcpy(at, &p, sizeof p);
            return;
        }
        // Numbers and every undersized datum: bytes, which the conversion may only read as a number.
        const std::vector<uint8_t> bytes = m_in.ConsumeBytes<uint8_t>(static_cast<size_t>(n.size));
        std::memcpy(at, bytes.data(), bytes.size());
    }

    /// Arena of sub-array records and their elements.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;

private:
    Node finish(Node n) {
        n.kind = n.td.kind();
        n.size = n.td.dataSize();
        return n;
    }

    Node leafNode() {
        const LeafKind& k = kLeaves[m_in.ConsumeIntegralInRange<size_t>(0, sizeof kLeaves / sizeof kLeaves[0] - 1)];
        const bool number = k.kind <= gorix::kF64 || k.kind == gorix::kBool;
        // Numbers take any size up to a little past their need; the other kinds any size below theirs,
        // or, at it, the real descriptor of the kind, whose datum the harness fills and gxrt disposes.
        const int32_t size = m_in.ConsumeIntegralInRange(0, number ? k.need + 4 : k.exact ? k.need : k.need - 1);
        Node n;
        n.td = size == k.need && k.exact && (!number || m_in.ConsumeBool()) ? k.exact() : Types::Plain(k.kind, size);
        n = finish(std::move(n));
        n.need = k.need;
        n.pointer = !number;
        return n;
    }

    Node unknownNode() {
        Node n;
        const int32_t code = m_in.ConsumeBool() ? gorix::kUnconverted84 : m_in.ConsumeIntegralInRange(0x85, 0x200);
        n.td = Types::Plain(code, m_in.ConsumeIntegralInRange(0, 16));
        return finish(std::move(n));
    }

    Node cluster(int depth) {
        Node n;
        const int count = m_in.ConsumeIntegralInRange(0, 4);
        std::vector<gxrt::TypeArg> elements;
        for (int i = 0; i < count; ++i)
            n.children.push_back(tree(depth + 1));
        for (const Node& c : n.children)
            elements.emplace_back(c.td);
        n.td = Types::Cluster(elements);
        return finish(std::move(n));
    }

    Node measure(int depth) {
        Node n;
        n.timestamp = m_in.ConsumeBool();
        if (n.timestamp) {
            // A timestamp is 16 bytes in place whatever its cluster holds: one of numbers of any size.
            Node cluster;
            std::vector<gxrt::TypeArg> elements;
            const int count = m_in.ConsumeIntegralInRange(0, 3);
            for (int i = 0; i < count; ++i) {
                Node e;
                e.td = Types::Plain(gorix::kU64, m_in.ConsumeIntegralInRange(0, 8));
                cluster.children.push_back(finish(std::move(e)));
            }
            for (const Node& c : cluster.children)
                elements.emplace_back(c.td);
            cluster.td = Types::Cluster(elements);
            n.children.push_back(finish(std::move(cluster)));
        } else {
            n.children.push_back(this->cluster(depth + 1));
        }
        n.td = Types::Measure(n.children[0].td, n.timestamp ? gorix::kTimestamp : 1);
        return finish(std::move(n));
    }

    void fillArray(Node& n, uint8_t* at) {
        gorix::GXHandle h = nullptr;
        if (m_in.ConsumeBool()) {
            n.sizes.assign(static_cast<size_t>(n.rank), 0);
            size_t count = 1;
            for (int32_t& s : n.sizes) {
                s = m_in.ConsumeIntegralInRange(0, 3);
                count *= static_cast<size_t>(s);
            }
            Node& element = n.children[0];
            const size_t header = gorix::ArrayHeaderSize(n.rank);
            h = gxrt::DSNewHClr(static_cast<uint32_t>(header + count * static_cast<size_t>(element.size)));
            if (!h)
                fail("DSNewHClr refused a small block");
            std::memcpy(*h, n.sizes.data(), header);
            uint8_t* p = *h + header;
            for (size_t i = 0; i < count; ++i, p += element.size)
                fill(element, p);
        }
        std::memcpy(at, &h, sizeof h);
    }

    void fillSubArray(Node& n, uint8_t* at) {
        Node& element = n.children[0];
        const int32_t count = m_in.ConsumeIntegralInRange(0, 3);
        blocks.emplace_back(new uint8_t[static_cast<size_t>(count * element.size) + 1]);
        uint8_t* elements = blocks.back().get();
        for (int32_t i = 0; i < count; ++i)
            fill(element, elements + i * element.size);
        blocks.emplace_back(new uint8_t[gorix::SubArraySize(1)]);
        auto* record = reinterpret_cast<gorix::SubArray*>(blocks.back().get());
        record->first = elements;
        record->dims[0] = {count, element.size};
        std::memcpy(at, &record, sizeof record);
    }

    FuzzedDataProvider& m_in;
    int m_nodes = 0;
};

/// A zero-filled heap block of exactly a top datum's size.
std::unique_ptr<uint8_t[]> exactBlock(const Node& n) {
    return std::make_unique<uint8_t[]>(static_cast<size_t>(n.size));
}

/// Releases the cookies the bridge wrote into the variants of a datum of the node (gxrt's disposal
/// leaves cookies to whoever owns them); their identifiers go through the release hook.
void releaseCookies(const Node& n, uint8_t* at) {
    if (n.kind == gorix::kVariant && !undersized(n)) {
        gorix::GxVariant* v = nullptr;
        std::memcpy(&v, at, sizeof v);
        if (v)
            fuzz::forEachRefnum(gxrt::Variants::Descriptor(v).get(), gxrt::Variants::Contents(v), [](void* cookieAt) {
                gorix::MagicCookie_t cookie = 0;
                std::memcpy(&cookie, cookieAt, sizeof cookie);
                if (cookie && !gxrt::Cookies::Release(cookie))
                    fail("a cookie the bridge wrote is not the host's to release");
            });
        return;
    }
    if (n.kind == gorix::kCluster || (n.kind == gorix::kMeasureData && !n.timestamp)) {
        const Node& cluster = n.kind == gorix::kCluster ? n : n.children[0];
        for (const Node& c : cluster.children) {
            releaseCookies(c, at);
            at += c.size;
        }
        return;
    }
    if (n.kind == gorix::kArray && !undersized(n)) {
        gorix::GXHandle h = nullptr;
        std::memcpy(&h, at, sizeof h);
        if (!h || !*h)
            return;
        size_t count = 1;
        for (int32_t d = 0; d < n.rank; ++d) {
            int32_t s = 0;
            std::memcpy(&s, *h + 4 * d, sizeof s);
            count *= s > 0 ? static_cast<size_t>(s) : 0;
        }
        uint8_t* p = *h + gorix::ArrayHeaderSize(n.rank);
        for (size_t i = 0; i < count; ++i, p += n.children[0].size)
            releaseCookies(n.children[0], p);
    }
}

void start() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    gRuntime = &gxhost::Runtime::start(options);
    gxrt::Cookies::SetReleaseHook([](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
        gRuntime->dispose(info.objectId);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
        Builder builder(in);
        Node source = builder.tree();
        gTrees = describe(source);
        auto datum = exactBlock(source);
        builder.fill(source, datum.get());
        const gxhost::Agent& agent = gRuntime->defaultAgent();
        gxhost::Id id = 0;
        int32_t code = 0;
        try {
            id = agent.convertToDNType(datum.get(), source.td.get());
        } catch (const gxhost::Error& e) {
            code = e.code();
        }
        if (refusedAtOnce(source) && code != 1173)
            fail("an undersized descriptor was read (" + (code ? "error " + std::to_string(code) : "no error") + ")");
        if (id) {
            Builder second(in);
            Node target = second.tree();
            gTrees += " then " + describe(target);
            auto written = exactBlock(target);
            code = 0;
            try {
                agent.convertToGXType(id, written.get(), target.td.get(), false);
            } catch (const gxhost::Error& e) {
                code = e.code();
            }
            if (undersized(target) && code != 1173)
                fail("an undersized descriptor was written (" + (code ? "error " + std::to_string(code) : "no error") + ")");
            releaseCookies(target, written.get());
            if (const int32_t status = Types::DisposeData(target.td, written.get()); status < 0)
                fail("gxrt cannot dispose data the bridge wrote: status " + std::to_string(status));
            agent.freeInstance(id);
        }
        if (const int32_t status = Types::DisposeData(source.td, datum.get()); status < 0)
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
