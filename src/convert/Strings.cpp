// Strings: LStr handles, SubStringRec views and paths read and written through the host runtime.
#include "convert/Strings.h"
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "convert/HostData.h"
#include "errors/DNError.h"
#include "gorix/Records.h"
#include "native/HostRuntime.h"

namespace convert {

namespace {
/// The platform's failure for a negative count (String(sbyte*, int, int)).
const clr::Bound<MonoClass*> g_argumentOutOfRangeClass{[] {
    return clr::corlibClass("System", "ArgumentOutOfRangeException");
}};
const clr::Bound<clr::Method> g_argumentOutOfRangeCtor{[] {
    return clr::Method(g_argumentOutOfRangeClass, ".ctor(string,string)");
}};
const clr::Bound<clr::Method> g_convertToString{[] {
    return clr::Method(clr::corlibClass("System", "Convert"), "ToString(object)");
}};

// mono_object_new only allocates, so the constructor has to be invoked on the object before it is
// thrown. Its arguments are the parameter name first, then the message.
[[noreturn]] void negativeLength() {
    MonoObject* e = mono_object_new(mono_domain_get(), g_argumentOutOfRangeClass);
    void* args[] = {clr::newString("length"), clr::newString("Length cannot be less than zero.")};
    g_argumentOutOfRangeCtor->invoke(e, args);
    throw clr::ManagedException(e);
}

// The sign is checked first, because a count of -1 would turn into a huge size in the string_view.
// A null pointer is accepted only with a count of 0, which gives the empty string.
MonoObject* decoded(const char* bytes, int32_t count) {
    if (count < 0)
        negativeLength();
    if (count > 0 && !bytes)
        invalidHostData("text without bytes");
    return reinterpret_cast<MonoObject*>(clr::newString(std::string_view(bytes ? bytes : "", count)));
}

/// Host text of a managed string: UTF-8 up to the first NUL.
std::string encoded(MonoString* text) {
    std::string bytes = clr::toUtf8(text);
    // strlen stops at the first NUL while the string's own size counts past it, so "ab", NUL, "cd"
    // shrinks from 5 bytes to 2.
    bytes.resize(std::strlen(bytes.c_str()));
    return bytes;
}

/// A handle from PathToCString, disposed when the owner goes.
class HostText {
public:
    // Takes over the handle, which may be null. Copying is deleted because two owners would
    // dispose it twice.
    explicit HostText(gorix::GXHandle handle) noexcept : m_handle(handle) {}
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;
    ~HostText() {
        if (m_handle)
            native::call<native::DSDisposeHandle>(m_handle);
    }
    gorix::GXHandle get() const noexcept { return m_handle; }

private:
    gorix::GXHandle m_handle;
};
}  // namespace

MonoString* Strings::textOf(MonoObject* value) {
    if (clr::classOf(value) == mono_get_string_class())
        return reinterpret_cast<MonoString*>(value);
    void* args[] = {value};
    auto* text = reinterpret_cast<MonoString*>(g_convertToString->invoke(nullptr, args));
    if (!text)
        throw errors::DNError(errors::Conversion);
    return text;
}

MonoObject* Strings::fromStringCode(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    auto handle = loadUnaligned<gorix::GXHandle>(data);
    // A null handle is the empty string, whereas a handle whose block pointer is null is reported
    // as bad host data.
    if (!handle)
        return reinterpret_cast<MonoObject*>(clr::newString(std::string_view()));
    const uint8_t* block = *handle;
    if (!block)
        invalidHostData("a string handle without a block");
    // The block starts with its int32 count and the text follows the header: with a count of 3 and
    // the 4-byte header, bytes 4 to 6 are read.
    return decoded(reinterpret_cast<const char*>(block) + gorix::kLStrHeaderSize, loadUnaligned<int32_t>(block));
}

MonoObject* Strings::fromSubStringCode(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    auto* record = loadUnaligned<const gorix::SubStringRec*>(data);
    if (!record)
        invalidHostData("a null sub-string record");
    gorix::SubStringRec view;
    // Copies the record only; view.text still points at the host's bytes, which must stay valid
    // until decoded has read them.
    std::memcpy(&view, record, sizeof view);
    return decoded(view.text, view.length);
}

MonoObject* Strings::fromPathCode(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    auto path = loadUnaligned<gorix::Path_t>(data);
    // PathToCString is reached only with a path that FIsAPath accepted.
    if (!path || !native::call<native::FIsAPath>(path))
        return reinterpret_cast<MonoObject*>(clr::newString(std::string_view()));
    // Owned from here on, so the handle is disposed on the failure below as well as after the text
    // is read.
    HostText text(native::call<native::PathToCString>(path));
    if (!text.get() || !*text.get())
        invalidHostData("the host gave no text for a path");
    // No length comes with this text, so the view runs to the terminating NUL. The managed string
    // is made before the destructor disposes the bytes.
    return reinterpret_cast<MonoObject*>(clr::newString(std::string_view(reinterpret_cast<const char*>(*text.get()))));
}

void Strings::toStringCode(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    const std::string bytes = encoded(textOf(value));
    if (bytes.size() > static_cast<size_t>(INT32_MAX) - gorix::kLStrHeaderSize)
        throw std::bad_alloc();
    const auto count = static_cast<int32_t>(bytes.size());
    // Native data only from here: the host calls share one GC-safe region.
    const clr::GcSafeFromIcall region;
    gorix::GXHandle handle =
        native::callWithin<native::DSNewHandle>(region, static_cast<uint32_t>(count + gorix::kLStrHeaderSize));
    if (handle) {
        storeUnaligned<int32_t>(*handle, count);
        native::callWithin<native::MoveBlock>(region, bytes.data(), *handle + gorix::kLStrHeaderSize,
                                              static_cast<uint32_t>(count));
    }
    // The handle the location held is replaced either way, so it is disposed either way.
    auto old = loadUnaligned<gorix::GXHandle>(data);
    storeUnaligned<gorix::GXHandle>(data, handle);
    if (old)
        native::callWithin<native::DSDisposeHandle>(region, old);
}

void Strings::toPathCode(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    const std::string bytes = encoded(textOf(value));
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        throw std::bad_alloc();
    // The location's path is replaced in both cases below, so it is destroyed in both cases.
    if (gorix::Path_t old = loadUnaligned<gorix::Path_t>(data)) {
        native::call<native::FDestroyPath>(&old);
        // FDestroyPath was given the address of the local copy, so the location must be cleared
        // separately. This null is also what remains if the text is refused below.
        storeUnaligned<gorix::Path_t>(data, nullptr);
    }
    if (bytes.empty()) {
        storeUnaligned<gorix::Path_t>(data, native::call<native::FEmptyPath>(nullptr));
        return;
    }
    gorix::Path_t made = nullptr;
    // A nonzero status is not raised as an error; the location simply stays null.
    if (native::call<native::FTextToPath>(bytes.data(), static_cast<int32_t>(bytes.size()), &made) == 0)
        storeUnaligned<gorix::Path_t>(data, made);
}

}  // namespace convert
