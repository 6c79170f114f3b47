// The one list of the 19 host runtime functions: name, result type, parameters, argument names.
#pragma once

#include <cstdint>

#include "gorix/Records.h"
#include "gorix/TypeDescriptors.h"

#if defined(__i386__)
#define GX_CDECL __attribute__((cdecl))
#else
#define GX_CDECL
#endif

/// X(name, result, (parameters), (arguments)) for every host function, in binding-table order.
#define GORIX_HOST_FUNCTIONS(X)                                                                  \
    X(EventCallbackVICall, int32_t, (::gorix::GXEventCbkInfo * info), (info))                    \
    X(MilliSecs, uint32_t, (), ())                                                               \
    X(GetGXTypeDescriptorByKind, int32_t, (int32_t kind, ::gorix::IgxTypeDescriptor * *out),     \
      (kind, out))                                                                               \
    X(DNGetClassInstanceFromCookie, int32_t,                                                     \
      (::gorix::MagicCookie_t cookie, int32_t * domainId, int32_t * objectId),                   \
      (cookie, domainId, objectId))                                                              \
    X(DSDisposeHandle, int32_t, (::gorix::GXHandle handle), (handle))                            \
    X(PathToCString, ::gorix::GXHandle, (::gorix::Path_t path), (path))                          \
    X(FIsAPath, int32_t, (::gorix::Path_t path), (path))                                         \
    X(DSDisposePtr, int32_t, (void* ptr), (ptr))                                                 \
    X(MoveBlock, void, (const void* source, void* destination, uint32_t count),                  \
      (source, destination, count))                                                              \
    X(DSNewHandle, ::gorix::GXHandle, (uint32_t size), (size))                                   \
    X(FEmptyPath, ::gorix::Path_t, (::gorix::Path_t reuse), (reuse))                             \
    X(FTextToPath, int32_t, (const char* text, int32_t length, ::gorix::Path_t* location),       \
      (text, length, location))                                                                  \
    X(FDestroyPath, void, (::gorix::Path_t * location), (location))                              \
    X(DNAllocCookieForObject, int32_t,                                                           \
      (int32_t domainId, int32_t objectId, int32_t hostFrees, ::gorix::MagicCookie_t* cookie),   \
      (domainId, objectId, hostFrees, cookie))                                                   \
    X(InitGxVarToDNTypeAndGetContents, int32_t,                                                  \
      (const ::gorix::GXTypeInfo* typeInfo, ::gorix::GxVariant** location,                       \
       ::gorix::IgxTypeDescriptor** descriptor, void** contents),                                \
      (typeInfo, location, descriptor, contents))                                                \
    X(DNReleaseCookie, int32_t, (::gorix::MagicCookie_t cookie), (cookie))                       \
    X(DSNewHClr, ::gorix::GXHandle, (uint32_t size), (size))                                     \
    X(DSSetHSzClr, int32_t, (::gorix::GXHandle handle, uint32_t size), (handle, size))           \
    X(BSTRToGXStr, int32_t,                                                                      \
      (const char16_t* bstr, int32_t reserved1, int16_t kind, ::gorix::LStrHandle* location,     \
       int32_t reserved2),                                                                       \
      (bstr, reserved1, kind, location, reserved2))

namespace gorix {

/// Pointer types of the host functions: DSNewHandleFn, MilliSecsFn, ...
#define GORIX_HOST_FN_TYPE(name, result, params, args) using name##Fn = result(GX_CDECL*) params;
GORIX_HOST_FUNCTIONS(GORIX_HOST_FN_TYPE)
#undef GORIX_HOST_FN_TYPE

/// Number of host functions in the list.
#define GORIX_HOST_FN_COUNT(name, result, params, args) +1
inline constexpr int kHostFunctionCount = 0 GORIX_HOST_FUNCTIONS(GORIX_HOST_FN_COUNT);
#undef GORIX_HOST_FN_COUNT
static_assert(kHostFunctionCount == 19, "the host runtime has 19 functions");

/// Exact export names of the host functions, in list order.
#define GORIX_HOST_FN_NAME(name, result, params, args) #name,
inline constexpr const char* kHostFunctionNames[] = {GORIX_HOST_FUNCTIONS(GORIX_HOST_FN_NAME)};
#undef GORIX_HOST_FN_NAME

}  // namespace gorix
