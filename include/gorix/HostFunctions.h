// The one list of the 19 host runtime functions: name, result type, parameters, argument names, and
// what each one promises.
#pragma once

#include <cstdint>

#include "gorix/Records.h"
#include "gorix/TypeDescriptors.h"

#if defined(__i386__)
#define GX_CDECL __attribute__((cdecl))
#else
#define GX_CDECL
#endif

// What a host runtime promises for each function, as the bridge calls it. Every function may be called
// from any thread, several at once (the bridge has no thread of its own: it calls on the host's
// threads, on UI threads and on whatever thread raises an event), and never after the process began
// to exit. "Caller" is the bridge; a status is 0 for success.
//
// EventCallbackVICall(info): runs the host's callback for one event. info and every record and
//   datum it points to are the bridge's, valid during the call only; the callback may change datums.
// MilliSecs(): the host's millisecond clock (32 bits, wraps).
// GetGXTypeDescriptorByKind(kind, out): *out receives a descriptor carrying one reference, which the
//   caller releases; a negative status leaves *out null.
// DNGetClassInstanceFromCookie(cookie, domainId, objectId): the domain and object identifiers the
//   cookie was made for; they stay the cookie owner's (the caller frees nothing).
// DSDisposeHandle(handle): frees a handle of DSNewHandle, DSNewHClr or PathToCString; the handle is
//   invalid afterwards.
// PathToCString(path): a new handle holding the path's text with a terminating NUL; the caller owns
//   it (DSDisposeHandle). The path stays its owner's.
// FIsAPath(path): nonzero for a live path; takes no ownership.
// DSDisposePtr(ptr): frees a pointer block the host handed out (GetElements' descriptor list).
// MoveBlock(source, destination, count): copies count bytes; the blocks stay their owners'.
// DSNewHandle(size): a new handle of size bytes (uninitialised), the caller's; null when refused.
// FEmptyPath(reuse): reuse emptied when it is a live path, else a new empty path, the caller's
//   (FDestroyPath); null when refused.
// FTextToPath(text, length, location): the path of length bytes of text stored at location (the live
//   path there is reused, else a new one is the caller's); text stays the caller's, no NUL needed.
// FDestroyPath(location): frees the path at location and nulls it.
// DNAllocCookieForObject(domainId, objectId, hostFrees, cookie): a new cookie for the object; with
//   hostFrees the host releases it, else the caller (DNReleaseCookie). Valid until released.
// InitGxVarToDNTypeAndGetContents(typeInfo, location, descriptor, contents): sets up a new variant at
//   location for the type (the host's to free) and gives its contents' descriptor (one reference,
//   the caller's) and address (valid while the variant lives). typeInfo stays the caller's.
// DNReleaseCookie(cookie): releases a cookie the caller owns; the cookie names nothing afterwards.
// DSNewHClr(size): a new zero-filled handle of size bytes (an array block), the caller's; null when
//   refused.
// DSSetHSzClr(handle, size): resizes the handle, zero-filling what grows; addresses into the old block
//   are invalid afterwards.
// BSTRToGXStr(bstr, 0, kString, location, 0): stores the UTF-16 text as an LStr handle at location
//   (reusing or replacing the handle there, which stays the location owner's); bstr stays the caller's.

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
