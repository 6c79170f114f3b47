// Test support of the reference host runtime: failure injection at its host functions and descriptor
// slots, and call counts. Not for hosts: a test arms a failure and proves that the bridge survives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gorix/gxrt.h"

namespace gxrt {

namespace status {
/// What an injected failure returns unless the test names a status (negative, nonzero).
inline constexpr int32_t kInjected = gorix::hr::kFail;
}  // namespace status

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
