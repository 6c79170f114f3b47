// C++ API of the reference host runtime: exports, descriptor builders, failure injection, live counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gorix/HostFunctions.h"
#include "gorix/Records.h"
#include "gorix/TypeDescriptors.h"

#define GXRT_API __attribute__((visibility("default")))

extern "C" {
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
/// Unregisters the callback of the reference: 0, or kNotFound. A call running on another thread
/// finishes first; the context is released after it.
GXRT_API int32_t GXRTRemoveEventCallback(int32_t viReference);
}

namespace gxrt {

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
/// What an injected failure returns unless the test names a status (negative, nonzero).
inline constexpr int32_t kInjected = gorix::hr::kFail;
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
};

/// Points where a failure can be injected: the 19 host functions and the descriptor slots.
enum class FaultPoint : int {
#define GXRT_FAULT_POINT(name, result, params, args) name,
    GORIX_HOST_FUNCTIONS(GXRT_FAULT_POINT)
#undef GXRT_FAULT_POINT
    QueryInterface, GetKind, GetDataSize, AlignData, ResetData, PrepareResize,
    GetDimensionInfo, GetElementDescriptor, GetElements, GetRefnumKind, GetMeasureKind,
    GetUnderlyingType,
    Count  ///< number of points, not a point
};

/// Failure injection and call counts. A failure fires once, on the nth call after arming:
/// functions with a status return it; those returning a handle, a path or a descriptor return
/// null; FIsAPath answers 0; MilliSecs returns the status as its clock value; MoveBlock
/// copies nothing; FDestroyPath destroys nothing. A failed call changes nothing else.
class GXRT_API Faults {
public:
    /// Arms a failure on the nth next call of the point (replacing one armed there).
    static void Fail(FaultPoint point, int nth = 1, int32_t status = status::kInjected);
    /// Same, by name ("DSNewHandle", "GetElements"); throws std::invalid_argument if unknown.
    static void Fail(std::string_view name, int nth = 1, int32_t status = status::kInjected);
    /// Disarms the point.
    static void Clear(FaultPoint point) noexcept;
    /// Disarms every point.
    static void ClearAll() noexcept;
    /// How many times the armed failure of the point has fired since it was armed.
    static int Fired(FaultPoint point) noexcept;
    /// Calls of the point so far, from anyone.
    static uint64_t Calls(FaultPoint point) noexcept;
    /// The point of a name; nothing if unknown.
    static std::optional<FaultPoint> PointOf(std::string_view name) noexcept;
    /// The name of a point.
    static const char* NameOf(FaultPoint point) noexcept;
};

/// Arms a failure for its lifetime.
class GXRT_API ScopedFault {
public:
    ScopedFault(FaultPoint point, int nth = 1, int32_t status = status::kInjected);
    ScopedFault(std::string_view name, int nth = 1, int32_t status = status::kInjected);
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
    ~ScopedFault();
    /// True once the failure has fired.
    bool fired() const noexcept;

private:
    FaultPoint m_point;
};

}  // namespace gxrt
