// The 19 exported host functions and gGXRTVersion: argument checks, failure injection, dispatch.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "CookieTable.h"
#include "EventDispatcher.h"
#include "FaultTable.h"
#include "MemoryManager.h"
#include "PathTable.h"
#include "gorix/Utf.h"
#include "VariantStore.h"
#include "gorix/gxrtTesting.h"

using gxrt::FaultPoint;
namespace status = gxrt::status;
namespace hr = gorix::hr;
using gxrt::detail::MemoryManager;
using gxrt::detail::PathTable;

namespace {

// Gives the host's C functions their bodies over the process-wide tables of memory, paths,
// cookies, variants and events. Each function first calls injected, which counts the call and may
// hand back an armed status, so even a call with bad arguments is counted. Functions returning a
// status pass that value on, while those returning a pointer or nothing give null or do no work.
// After that come the argument checks and then the table call, wrapped in guarded or a local try
// where an exception could otherwise cross the C boundary.
std::optional<int32_t> injected(FaultPoint point) noexcept {
    return gxrt::detail::FaultTable::instance().enter(point);
}

/// The test's event descriptor hook (Events::SetDescriptorHook), copied out under its lock; whether one
/// is set is read first, so that a request without a hook copies nothing under the lock.
std::mutex g_eventHookLock;
std::function<gorix::IgxTypeDescriptor*()> g_eventHook;
std::atomic<bool> g_eventHookSet{false};
std::function<gorix::IgxTypeDescriptor*()> eventDescriptorHook() {
    if (!g_eventHookSet.load(std::memory_order_acquire)) return {};
    std::lock_guard<std::mutex> hold(g_eventHookLock);
    return g_eventHook;
}

// Host functions never let an exception out: a short allocation becomes kOutOfMemory.
template <class F>
int32_t guarded(F&& body) noexcept {
    // The function is noexcept, so an exception escaping this try would end the process. The
    // body's own status passes through unchanged.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return status::kOutOfMemory;
    } catch (...) {
        // Anything other than a short allocation is reported as a bad argument, including
        // exceptions that carry their own message, which is lost here.
        return status::kBadArgument;
    }
}

// Zero point of MilliSecs, taken when this library's statics are initialised. The steady clock
// does not jump when the system time is set.
const auto kClockStart = std::chrono::steady_clock::now();

}  // namespace

// Declared in namespace gxrt with C linkage: the symbols are the plain names a host runtime exports.
namespace gxrt {
extern "C" {

const uint32_t gGXRTVersion = 0x01000000u;

int32_t EventCallbackVICall(gorix::GXEventCbkInfo* info) {
    if (auto s = injected(FaultPoint::EventCallbackVICall)) return *s;
    if (!info) return status::kBadArgument;
    return gxrt::detail::EventDispatcher::instance().dispatch(*info);
}

uint32_t MilliSecs() {
    // The return value is the time itself, so an injected status comes out as a clock reading: -1
    // is read as 4294967295.
    if (auto s = injected(FaultPoint::MilliSecs)) return static_cast<uint32_t>(*s);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                    kClockStart);
    return static_cast<uint32_t>(ms.count());  // wraps after 49 days, as a 32-bit clock does
}

int32_t GetGXTypeDescriptorByKind(int32_t kind, gorix::IgxTypeDescriptor** out) {
    if (out) *out = nullptr;
    if (auto s = injected(FaultPoint::GetGXTypeDescriptorByKind)) return *s;
    if (!out) return hr::kPointer;
    if (kind == gorix::kEventDescriptorKind) {
        if (auto hook = eventDescriptorHook()) {
            *out = hook();
            return *out ? hr::kOk : hr::kFail;
        }
    }
    try {
        *out = gxrt::Types::ByKind(kind).release();
        return hr::kOk;
    } catch (const std::bad_alloc&) {
        return hr::kOutOfMemory;
    } catch (...) {
        return hr::kInvalidArg;
    }
}

// An unknown cookie writes 0 to both ids and returns kNotFound, so the outputs are defined once
// the lookup has run. An injected failure or a null output pointer leaves them untouched.
int32_t DNGetClassInstanceFromCookie(gorix::MagicCookie_t cookie, int32_t* domainId, int32_t* objectId) {
    if (auto s = injected(FaultPoint::DNGetClassInstanceFromCookie)) return *s;
    if (!domainId || !objectId) return status::kBadArgument;
    return guarded([&] {
        auto info = gxrt::detail::CookieTable::instance().find(cookie);
        *domainId = info ? info->domainId : 0;
        *objectId = info ? info->objectId : 0;
        return info ? status::kOk : status::kNotFound;
    });
}

// A null handle counts as disposed and gives kOk; a handle the manager does not hold gives
// kNotFound and nothing is freed.
int32_t DSDisposeHandle(gorix::GXHandle handle) {
    if (auto s = injected(FaultPoint::DSDisposeHandle)) return *s;
    return MemoryManager::instance().dispose(handle);
}

gorix::GXHandle PathToCString(gorix::Path_t path) {
    if (injected(FaultPoint::PathToCString)) return nullptr;
    try {
        // Works on a copy of the path, so the table's lock is not held while the text is built and
        // the handle allocated.
        auto p = PathTable::instance().get(path);
        if (!p) return nullptr;
        std::string text = PathTable::text(*p);
        // One byte more than the text for the closing NUL: "/a/b" takes a handle of 5 bytes. The
        // caller owns the handle and disposes it with DSDisposeHandle.
        gorix::GXHandle h = MemoryManager::instance().newHandle(static_cast<uint32_t>(text.size() + 1), false);
        if (h) std::memcpy(*h, text.c_str(), text.size() + 1);
        return h;
    } catch (...) {
        return nullptr;
    }
}

int32_t FIsAPath(gorix::Path_t path) {
    if (injected(FaultPoint::FIsAPath)) return 0;
    return PathTable::instance().contains(path) ? 1 : 0;
}

int32_t DSDisposePtr(void* ptr) {
    if (auto s = injected(FaultPoint::DSDisposePtr)) return *s;
    return MemoryManager::instance().disposePtr(ptr);
}

void MoveBlock(const void* source, void* destination, uint32_t count) {
    if (injected(FaultPoint::MoveBlock)) return;
    if (count == 0 || !source || !destination) return;
    // The two ranges may overlap, which memcpy would not allow.
    std::memmove(destination, source, count);
}

gorix::GXHandle DSNewHandle(uint32_t size) {
    if (injected(FaultPoint::DSNewHandle)) return nullptr;
    // The new bytes hold the manager's marker byte and not zero; DSNewHClr is the zero-filled
    // variant.
    return MemoryManager::instance().newHandle(size, false);
}

// With null a new empty path is made. With a live path that one is emptied in place and the same
// pointer comes back, so other holders see it empty too. A pointer that is not live gives null and
// creates nothing.
gorix::Path_t FEmptyPath(gorix::Path_t reuse) {
    if (injected(FaultPoint::FEmptyPath)) return nullptr;
    try {
        if (!reuse) return PathTable::instance().add(gorix::GXPath{});
        return PathTable::instance().assign(reuse, gorix::GXPath{}) ? reuse : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int32_t FTextToPath(const char* text, int32_t length, gorix::Path_t* location) {
    if (auto s = injected(FaultPoint::FTextToPath)) return *s;
    // Null text is accepted with length 0 and stands for the empty path. A negative length must be
    // refused before the cast to size_t, which would turn -1 into a huge length.
    if (!location || length < 0 || (!text && length > 0)) return status::kBadArgument;
    return guarded([&] {
        // Parsing comes before any change at the location, so text that cannot be parsed leaves
        // the old path as it was.
        auto path = PathTable::parse(std::string_view(text ? text : "", static_cast<std::size_t>(length)));
        if (!path) return status::kBadArgument;
        // A live path at the location is reused, so storing never leaks the old one.
        if (PathTable::instance().assign(*location, *path)) return status::kOk;
        *location = PathTable::instance().add(std::move(*path));
        return status::kOk;
    });
}

void FDestroyPath(gorix::Path_t* location) {
    if (injected(FaultPoint::FDestroyPath)) return;
    if (!location || !*location) return;
    // The location is nulled only when the table really held the path; an unknown value stays
    // there unchanged.
    if (PathTable::instance().destroy(*location)) *location = nullptr;
}

int32_t DNAllocCookieForObject(int32_t domainId, int32_t objectId, int32_t hostFrees,
                               gorix::MagicCookie_t* cookie) {
    if (cookie) *cookie = 0;
    if (auto s = injected(FaultPoint::DNAllocCookieForObject)) return *s;
    // Object id 0 is refused because DNGetClassInstanceFromCookie writes 0 for a cookie it cannot
    // find.
    if (!cookie || objectId == 0) return status::kBadArgument;
    return guarded([&] {
        *cookie = gxrt::detail::CookieTable::instance().add({domainId, objectId, hostFrees != 0});
        return status::kOk;
    });
}

int32_t InitGxVarToDNTypeAndGetContents(const gorix::GXTypeInfo* typeInfo, gorix::GxVariant** location,
                                        gorix::IgxTypeDescriptor** descriptor, void** contents) {
    // Both outputs are cleared before anything can fail; each may be null here, and the store gets
    // them as passed.
    if (descriptor) *descriptor = nullptr;
    if (contents) *contents = nullptr;
    if (auto s = injected(FaultPoint::InitGxVarToDNTypeAndGetContents)) return *s;
    return guarded([&] {
        return gxrt::detail::VariantStore::instance().init(typeInfo, location, descriptor, contents);
    });
}

int32_t DNReleaseCookie(gorix::MagicCookie_t cookie) {
    if (auto s = injected(FaultPoint::DNReleaseCookie)) return *s;
    return guarded([&] { return gxrt::detail::CookieTable::instance().release(cookie, false); });
}

gorix::GXHandle DSNewHClr(uint32_t size) {
    if (injected(FaultPoint::DSNewHClr)) return nullptr;
    return MemoryManager::instance().newHandle(size, true);
}

// The handle value stays valid, but its block moves, so pointers taken from *handle before the
// call must be read again. Added bytes are zero. A null handle is a bad argument here, unlike in
// DSDisposeHandle.
int32_t DSSetHSzClr(gorix::GXHandle handle, uint32_t size) {
    if (auto s = injected(FaultPoint::DSSetHSzClr)) return *s;
    return MemoryManager::instance().resize(handle, size);
}

int32_t BSTRToGXStr(const char16_t* bstr, int32_t, int16_t kind, gorix::LStrHandle* location, int32_t) {
    if (auto s = injected(FaultPoint::BSTRToGXStr)) return *s;
    if (!location) return status::kBadArgument;
    if (kind != gorix::kString) return status::kUnsupported;
    return guarded([&] {
        std::string text;
        if (bstr) {
            int32_t bytes;
            // A BSTR keeps its length in bytes, without the terminator, in the four bytes before
            // the first character. memcpy reads it without assuming alignment.
            std::memcpy(&bytes, reinterpret_cast<const char*>(bstr) - sizeof bytes, sizeof bytes);
            // UTF-16 units take two bytes each, so an odd count cannot be a whole string. A count
            // of 6 gives 3 units.
            if (bytes < 0 || bytes % 2 != 0) return status::kBadArgument;
            text = gorix::utf16ToUtf8(std::u16string_view(bstr, static_cast<std::size_t>(bytes) / 2));
        }
        // Subtracting the header from the limit, not adding it to the text size, keeps the
        // comparison free of overflow and bounds the sum computed next.
        if (text.size() > gxrt::kMaxBlockSize - gorix::kLStrHeaderSize) return status::kOutOfMemory;
        const auto size = static_cast<uint32_t>(text.size() + gorix::kLStrHeaderSize);
        auto h = reinterpret_cast<gorix::GXHandle>(*location);
        // An empty location gets a new handle, while an existing string is resized in place, so
        // handle copies held elsewhere keep working.
        if (!h) {
            h = MemoryManager::instance().newHandle(size, false);
            if (!h) return status::kOutOfMemory;
        } else if (int32_t s = MemoryManager::instance().resize(h, size); s != status::kOk) {
            // The handle is not null here, so kNotFound means the location holds something that is
            // not a live handle: the caller's argument is at fault.
            return s == status::kNotFound ? status::kBadArgument : s;
        }
        // Read *h only now, since resize has replaced the block behind it.
        auto* lstr = reinterpret_cast<gorix::LStr*>(*h);
        lstr->cnt = static_cast<int32_t>(text.size());
        std::memcpy(lstr->str, text.data(), text.size());
        *location = reinterpret_cast<gorix::LStrHandle>(h);
        return status::kOk;
    });
}

}  // extern "C"
}  // namespace gxrt

void gxrt::Events::SetDescriptorHook(std::function<gorix::IgxTypeDescriptor*()> hook) {
    std::lock_guard<std::mutex> hold(g_eventHookLock);
    g_eventHook = std::move(hook);
    g_eventHookSet.store(static_cast<bool>(g_eventHook), std::memory_order_release);
}
