// C++ API of the reference host runtime: its exports, descriptor builders, host data helpers, live counts.
//
// libgxrt.so stands in for a host's own runtime module: the engine finds it as an already loaded
// libgxrt.so, and calls its 19 exported host functions. For C++ users those are declared in namespace
// gxrt (gxrt::DSNewHandle) with C linkage, so their symbols keep the exact names a host runtime must
// export while the global namespace stays clean; C programs declare them with gorix/gxrt_c.h.
// Failure injection for tests is in gorix/gxrtTesting.h. Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gorix/HostFunctions.h"
#include "gorix/Records.h"
#include "gorix/TypeDescriptors.h"

#define GXRT_API __attribute__((visibility("default")))

namespace gxrt {

extern "C" {
// The 19 host functions (their contracts are in gorix/HostFunctions.h).
#define GXRT_DECLARE_EXPORT(name, result, params, args) GXRT_API result GX_CDECL name params;
GORIX_HOST_FUNCTIONS(GXRT_DECLARE_EXPORT)
#undef GXRT_DECLARE_EXPORT

/// Version of the host runtime, 0xMMmmpppp; its presence marks a module as a host runtime.
GXRT_API extern const uint32_t gGXRTVersion;

/// A native event callback for hosts that reach gxrt by symbol rather than through its C++ API (the
/// host SDK): sees the record EventCallbackVICall got, returns its status.
typedef int32_t (*GXRTEventCallbackFn)(void* context, ::gorix::GXEventCbkInfo* info);
/// Registers the callback for the callback reference, as Events::On does: 0, kBadArgument for a
/// reference 0 or no callback, kInUse when the reference is taken. releaseContext (may be null) is
/// called with the context once the callback is unregistered and no call of it is running.
GXRT_API int32_t GXRTAddEventCallback(int32_t viReference, GXRTEventCallbackFn callback, void* context,
                                      void (*releaseContext)(void* context));
/// Unregisters the callback of the reference: 0, or kNotFound. Returns at once: a call already running
/// on another thread goes on, and the context is released after it (gxhost's subscriptions wait).
GXRT_API int32_t GXRTRemoveEventCallback(int32_t viReference);
/// Frees an object identifier of the domain whose identifier is domainId.
typedef void (*GXRTIdentifierReleaseFn)(int32_t domainId, int32_t objectId);
/// Sets what frees the identifier of a cookie the library releases (the cookies of an event
/// delivery) when no release hook is set (Cookies::SetReleaseHook): the host SDK sets it, so a
/// delivery leaves no identifier behind. A host hook, when set, is called instead. Null: none.
GXRT_API void GXRTSetIdentifierRelease(GXRTIdentifierReleaseFn release);
}

/// Nonzero statuses of the host functions.
namespace status {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kBadArgument = 1001;    ///< null, malformed or foreign argument
inline constexpr int32_t kOutOfMemory = 1002;    ///< size refused or allocation failed
inline constexpr int32_t kNotFound = 1003;       ///< unknown handle, pointer, cookie or callback
inline constexpr int32_t kNotOwner = 1004;       ///< cookie that its host, not the library, releases
inline constexpr int32_t kUnsupported = 1005;    ///< kind the runtime has no descriptor for
inline constexpr int32_t kCallbackFailed = 1006; ///< a native event callback threw
inline constexpr int32_t kInUse = 1007;          ///< callback reference already registered
}  // namespace status

/// Largest block the memory manager hands out; counts in blocks are int32.
inline constexpr uint32_t kMaxBlockSize = 0x7FFFFFFFu;

/// Everything gxrt holds alive; compare two snapshots to prove nothing leaked.
struct Live {
    int64_t handles = 0;         ///< memory-manager handles
    int64_t pointers = 0;        ///< pointer blocks (e.g. cluster element lists)
    int64_t paths = 0;           ///< path objects
    int64_t cookies = 0;         ///< cookies
    int64_t descriptorRefs = 0;  ///< references held on gxrt descriptors
    int64_t variants = 0;        ///< variants
};
GXRT_API bool operator==(const Live& a, const Live& b);
GXRT_API bool operator!=(const Live& a, const Live& b);
GXRT_API std::ostream& operator<<(std::ostream& os, const Live& live);
/// Snapshot of every live count.
GXRT_API Live live();

/// A reference on a type descriptor (any COM-layout descriptor); released by the destructor.
class GXRT_API TypeRef {
public:
    TypeRef() noexcept = default;
    /// Takes over the reference the caller holds.
    static TypeRef Adopt(gorix::IgxTypeDescriptor* td) noexcept;
    /// Adds a reference of its own.
    static TypeRef Borrow(gorix::IgxTypeDescriptor* td) noexcept;
    TypeRef(TypeRef&& other) noexcept;
    TypeRef& operator=(TypeRef&& other) noexcept;
    TypeRef(const TypeRef&) = delete;
    TypeRef& operator=(const TypeRef&) = delete;
    ~TypeRef();

    /// The descriptor, still owned by this.
    gorix::IgxTypeDescriptor* get() const noexcept { return m_td; }
    /// Gives the reference up to the caller.
    gorix::IgxTypeDescriptor* release() noexcept;
    explicit operator bool() const noexcept { return m_td != nullptr; }

    /// GetKind through the vtable.
    int32_t kind() const;
    /// GetDataSize through the vtable.
    int32_t dataSize() const;

private:
    explicit TypeRef(gorix::IgxTypeDescriptor* td) noexcept : m_td(td) {}
    gorix::IgxTypeDescriptor* m_td = nullptr;
};

/// Borrowed descriptor argument of a builder; binds to a TypeRef, temporaries included.
struct TypeArg {
    TypeArg(const TypeRef& ref) noexcept : td(ref.get()) {}  // NOLINT: implicit by design
    gorix::IgxTypeDescriptor* td;  ///< not owned
};

/// How a cluster places its elements.
enum class Layout {
    Packed,   ///< each element right after the previous one (host data)
    Aligned,  ///< each element at its natural alignment, as a C struct would
};

/// Builders of gxrt descriptors; each returns one reference. Builders throw std::invalid_argument
/// for arguments that are not gxrt descriptors or out of range.
class GXRT_API Types {
public:
    /// Levels of arrays, clusters and measure data in one another that the builders make, a leaf
    /// counting as one; deeper nesting is refused. Every walk gxrt takes over a descriptor and its
    /// data (reset, dispose, aligned copies, the last release) recurses once a level, about 80 bytes of
    /// stack each, so this bound keeps them to a small part of any thread's stack.
    static constexpr int32_t kMaxNesting = 256;
    static TypeRef I8();   ///< kI8
    static TypeRef I16();  ///< kI16
    static TypeRef I32();  ///< kI32
    static TypeRef I64();  ///< kI64
    static TypeRef U8();   ///< kU8
    static TypeRef U16();  ///< kU16
    static TypeRef U32();  ///< kU32
    static TypeRef U64();  ///< kU64
    static TypeRef F32();  ///< kF32
    static TypeRef F64();  ///< kF64
    static TypeRef Bool(); ///< kBool, one byte
    static TypeRef String();     ///< kString: an LStr handle
    static TypeRef Path();       ///< kPath: a path
    static TypeRef SubString();  ///< kSubString: a pointer to a SubStringRec
    static TypeRef Variant();    ///< kVariant: a pointer to a GxVariant
    /// kArray of rank dimensions (1 or more); isSubArray sets the flag of GetDimensionInfo.
    static TypeRef Array(TypeArg element, int32_t rank = 1, bool isSubArray = false);
    /// kSubArray: a pointer to a SubArray record of rank dimensions.
    static TypeRef SubArray(TypeArg element, int32_t rank = 1);
    /// kCluster of the elements, in order.
    static TypeRef Cluster(std::initializer_list<TypeArg> elements, Layout layout = Layout::Packed);
    /// kCluster of the elements, in order.
    static TypeRef Cluster(const std::vector<TypeArg>& elements, Layout layout = Layout::Packed);
    /// kMeasureData of measure kind kTimestamp: an ATime128 in place.
    static TypeRef Timestamp();
    /// kMeasureData of another measure kind over a cluster in place.
    static TypeRef Measure(TypeArg underlyingCluster, int32_t measureKind = 1);
    /// kRefNum of the given refnum kind; a 32-bit reference number.
    static TypeRef Refnum(int32_t refnumKind = gorix::kDNRefnum);
    /// A descriptor of any kind code with a fixed size and nothing to reset (e.g. 0x84).
    static TypeRef Plain(int32_t kind, int32_t size);
    /// What GetGXTypeDescriptorByKind gives for the kind; throws std::invalid_argument if none.
    static TypeRef ByKind(int32_t kind);
    /// True when td is a descriptor gxrt made.
    static bool IsGxrt(gorix::IgxTypeDescriptor* td) noexcept;
    /// Frees everything the datum at the location owns (handles, paths, variants, nested
    /// elements) and leaves it null or zero; a COM status, negative for foreign data.
    static int32_t DisposeData(TypeArg td, void* datum) noexcept;
};

/// Handles and pointers of the memory manager, for tests that prepare or inspect host data.
class GXRT_API Memory {
public:
    /// Zero-filled pointer block that DSDisposePtr frees; null when refused.
    static void* NewPtr(std::size_t size) noexcept;
    /// True for a live handle.
    static bool IsHandle(gorix::GXHandle h) noexcept;
    /// Block size of a live handle.
    static std::optional<std::size_t> HandleSize(gorix::GXHandle h) noexcept;
    /// New LStr handle holding the text; null when refused.
    static gorix::LStrHandle NewString(std::string_view text) noexcept;
    /// Text of an LStr handle; a null handle is the empty string; throws std::invalid_argument
    /// for a value that is not a live string handle.
    static std::string ReadString(gorix::LStrHandle h);
};

/// Paths as the host keeps them: absolute ("/a/b"), relative ("a/b") or empty.
class GXRT_API Paths {
public:
    /// New path from text; null when the text is not a path (e.g. it holds a NUL).
    static gorix::Path_t Make(std::string_view text);
    /// Text of a live path; nothing for a null or unknown path.
    static std::optional<std::string> Text(gorix::Path_t path);
    /// Components of a live path, outermost first.
    static std::optional<std::vector<std::string>> Components(gorix::Path_t path);
};

/// What gxrt knows of a cookie.
struct CookieInfo {
    int32_t domainId = 0;    ///< domain the object lives in
    int32_t objectId = 0;    ///< 32-bit object identifier
    bool hostFrees = false;  ///< the host, not the library, releases it
};

/// The host's side of the cookie table.
class GXRT_API Cookies {
public:
    /// The cookie's entry, if live.
    static std::optional<CookieInfo> Find(gorix::MagicCookie_t cookie);
    /// The host releases a cookie it owns (hostFrees); false when unknown or the library's.
    static bool Release(gorix::MagicCookie_t cookie);
    /// Called for every released cookie (either side), so a host can free the object
    /// identifier that came with it; an empty function removes the hook.
    static void SetReleaseHook(std::function<void(gorix::MagicCookie_t, const CookieInfo&)> hook);
};

/// Host variants made by InitGxVarToDNTypeAndGetContents.
class GXRT_API Variants {
public:
    /// Type name the variant was set up for; nothing for an empty or unknown variant.
    static std::optional<std::string> TypeName(const gorix::GxVariant* v);
    /// Descriptor of the contents (new reference); empty for an empty or unknown variant.
    static TypeRef Descriptor(const gorix::GxVariant* v);
    /// The contents' data location; null for an empty or unknown variant.
    static void* Contents(gorix::GxVariant* v);
    /// Disposes the variant at the location (contents included) and nulls the location.
    static void Dispose(gorix::GxVariant** location) noexcept;
    /// While set, picks the contents descriptor InitGxVarToDNTypeAndGetContents sets a variant up
    /// with, in place of gxrt's own mapping, so a test can play a host that maps types otherwise (a
    /// variant in a variant); it must return a gxrt descriptor. An empty function removes it.
    static void SetDescriptorHook(std::function<TypeRef(const gorix::GXTypeInfo&)> hook);
};

/// A native event callback: sees the record, may change datums, returns the status.
using EventCallback = std::function<int32_t(gorix::GXEventCbkInfo& info)>;

/// Callbacks that EventCallbackVICall dispatches to, by callback reference (viReference).
class GXRT_API Events {
public:
    /// Keeps a callback registered; unregisters it when destroyed.
    class GXRT_API Registration {
    public:
        Registration() noexcept = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();
        /// The callback reference, 0 when empty.
        int32_t reference() const noexcept { return m_ref; }

    private:
        friend class Events;
        explicit Registration(int32_t ref) noexcept : m_ref(ref) {}
        int32_t m_ref = 0;
    };
    /// Registers the callback for the reference; throws std::invalid_argument if taken.
    static Registration On(int32_t viReference, EventCallback callback);
    /// The parameter records of an event, numParams entries.
    static std::vector<gorix::GXEParamInfo*> Params(const gorix::GXEventCbkInfo& info);
    /// The 32-bit datum of a parameter (a cookie with the event descriptor).
    static uint32_t Datum(const gorix::GXEParamInfo& param) noexcept;
    /// Replaces the 32-bit datum of a parameter.
    static void SetDatum(gorix::GXEParamInfo& param, uint32_t value) noexcept;
    /// While set, GetGXTypeDescriptorByKind answers the event descriptor's kind (0x117) with what the
    /// hook returns (one reference, which goes to the caller; null answers kFail), so a test can play a
    /// host whose event descriptor is another. An empty function removes it.
    static void SetDescriptorHook(std::function<gorix::IgxTypeDescriptor*()> hook);
};

/// Array handles as the host keeps them: one int32 size per dimension, outermost first, then the
/// elements packed in row-major order, each GetDataSize bytes of its descriptor. Every handle these
/// helpers make is the caller's; Types::DisposeData(Types::Array(element, rank), &handle) frees it with
/// everything its elements own. Addresses into a block stay valid until the handle is resized or freed.
class GXRT_API Arrays {
public:
    /// A new handle for an array of the sizes (its rank is sizes.size()) of zero-filled elements of
    /// `element` (numbers 0, strings, paths and arrays null). Throws std::invalid_argument for no size,
    /// a negative size or a descriptor gxrt did not make, std::bad_alloc when the block is refused.
    static gorix::GXHandle New(TypeArg element, const std::vector<int32_t>& sizes);
    /// The sizes of a handle of that rank; all 0 for a null handle. Throws std::invalid_argument for a
    /// value that is not a live handle, or a block too small for its sizes and elements of that size.
    static std::vector<int32_t> Sizes(gorix::GXHandle array, int32_t rank, int32_t elementSize = 0);
    /// The product of the sizes.
    static size_t Count(const std::vector<int32_t>& sizes) noexcept;
    /// The address of the element at a row-major index (indices i, j of sizes n, m: i * m + j).
    /// Throws std::out_of_range past the last element, and as Sizes does.
    static void* Element(gorix::GXHandle array, int32_t rank, TypeArg element, size_t index);

    /// A new handle of numbers (int8_t ... uint64_t, float, double; bool as kBool) in row-major order;
    /// sizes default to one dimension of values.size(), and their product must be values.size().
    template <typename T>
    static gorix::GXHandle Of(const std::vector<T>& values, std::vector<int32_t> sizes = {});
    /// The numbers of a handle, row-major (empty for a null handle).
    template <typename T>
    static std::vector<T> Values(gorix::GXHandle array, int32_t rank = 1);
    /// A new handle of strings (LStr handles, UTF-8), sized as Of's.
    static gorix::GXHandle OfStrings(const std::vector<std::string>& values, std::vector<int32_t> sizes = {});
    /// The strings of a handle of LStr handles, row-major (a null element reads as "").
    static std::vector<std::string> Strings(gorix::GXHandle array, int32_t rank = 1);

    /// The descriptor gxrt uses for elements of the number type T.
    template <typename T>
    static TypeRef ElementType();
};

template <typename T>
TypeRef Arrays::ElementType() {
    if constexpr (std::is_same_v<T, bool>) return Types::Bool();
    else if constexpr (std::is_same_v<T, int8_t>) return Types::I8();
    else if constexpr (std::is_same_v<T, int16_t>) return Types::I16();
    else if constexpr (std::is_same_v<T, int32_t>) return Types::I32();
    else if constexpr (std::is_same_v<T, int64_t>) return Types::I64();
    else if constexpr (std::is_same_v<T, uint8_t>) return Types::U8();
    else if constexpr (std::is_same_v<T, uint16_t>) return Types::U16();
    else if constexpr (std::is_same_v<T, uint32_t>) return Types::U32();
    else if constexpr (std::is_same_v<T, uint64_t>) return Types::U64();
    else if constexpr (std::is_same_v<T, float>) return Types::F32();
    else {
        static_assert(std::is_same_v<T, double>, "a number type of the host");
        return Types::F64();
    }
}

template <typename T>
gorix::GXHandle Arrays::Of(const std::vector<T>& values, std::vector<int32_t> sizes) {
    if (sizes.empty())
        sizes = {static_cast<int32_t>(values.size())};
    if (Count(sizes) != values.size())
        throw std::invalid_argument("gxrt::Arrays::Of: the sizes do not hold the number of values given");
    TypeRef element = ElementType<T>();
    gorix::GXHandle array = New(element, sizes);
    for (size_t i = 0; i < values.size(); ++i) {
        const T value = values[i];
        std::memcpy(*array + gorix::ArrayHeaderSize(static_cast<int32_t>(sizes.size())) + i * sizeof(T), &value,
                    sizeof(T));
    }
    return array;
}

template <typename T>
std::vector<T> Arrays::Values(gorix::GXHandle array, int32_t rank) {
    const size_t count = Count(Sizes(array, rank, static_cast<int32_t>(sizeof(T))));
    std::vector<T> values(count);
    const uint8_t* elements = count ? *array + gorix::ArrayHeaderSize(rank) : nullptr;
    for (size_t i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, bool>) {
            values[i] = elements[i] != 0;
        } else {
            T value;
            std::memcpy(&value, elements + i * sizeof(T), sizeof(T));
            values[i] = value;
        }
    }
    return values;
}

}  // namespace gxrt
