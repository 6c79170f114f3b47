// References: cookies in reference numbers both ways, and values into host variants through type information.
#include "convert/References.h"
#include <cstdint>
#include <optional>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "ids/ObjectId.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/ConverterCookies.h"
#include "convert/CookieBatch.h"
#include "convert/GXConvert.h"
#include "convert/HostData.h"
#include "convert/Nesting.h"
#include "errors/DNError.h"
#include "gorix/Records.h"
#include "native/HostRuntime.h"

namespace convert {

namespace {
/// The refnum kind of a reference number descriptor.
int32_t refnumKind(native::DescriptorView td) {
    const std::optional<int32_t> kind = td.refnumKind();
    if (!kind)
        invalidHostData("a reference number descriptor without its interface");
    return *kind;
}

/// A type information record in the caller's storage, emptied when the owner goes.
class FilledTypeInfo {
public:
    explicit FilledTypeInfo(MonoObject* type) { catalogue::DNObjUtils::fillTypeInfo(type, &m_record); }
    FilledTypeInfo(const FilledTypeInfo&) = delete;
    FilledTypeInfo& operator=(const FilledTypeInfo&) = delete;
    ~FilledTypeInfo() { catalogue::DNObjUtils::freeTypeInfo(&m_record); }
    const gorix::GXTypeInfo* get() const noexcept { return &m_record; }

private:
    gorix::GXTypeInfo m_record{};
};

}  // namespace

MonoObject* References::fromRefNum(const Context& cx, void* data, native::DescriptorView td, const TypeHint&) {
    const int32_t kind = refnumKind(td);
    const auto value = loadUnaligned<gorix::MagicCookie_t>(data);
    if (kind != gorix::kDNRefnum) {
        // Widened as the 32-bit host's IntPtr of the same value would be.
        intptr_t raw = static_cast<int32_t>(value);
        return mono_value_box(mono_domain_get(), mono_get_intptr_class(), &raw);
    }
    if (value == 0)
        return nullptr;
    int32_t status = 0, domainId = 0, objectId = 0;
    if (!cx.cookies || !cx.cookies->answered(value, status, objectId))
        status = native::call<native::DNGetClassInstanceFromCookie>(value, &domainId, &objectId);
    if (status != 0)
        return nullptr;
    return ids::ObjectId{static_cast<intptr_t>(objectId)}.target();
}

void References::toRefNum(const Context& cx, MonoObject* value, void* data, native::DescriptorView td) {
    const int32_t kind = refnumKind(td);
    storeUnaligned<gorix::MagicCookie_t>(data, 0);
    if (kind != gorix::kDNRefnum || !value)
        return;
    ids::PendingId id(ids::ObjectId::allocate(value));
    if (cx.cookies) {
        // The caller asks the host for the cookie, with its other host calls.
        cx.cookies->request(id, data);
        return;
    }
    const ConverterCookies cookies(cx.converter);
    const bool hostFrees = cookies.hostFrees();
    gorix::MagicCookie_t cookie = 0;
    const int32_t status = native::call<native::DNAllocCookieForObject>(
        cookies.domainId(), static_cast<int32_t>(id.get().m_ref), hostFrees ? 1 : 0, &cookie);
    if (status != 0)
        throw errors::DNError(status);
    // From here the identifier travels with the cookie; whoever releases the cookie frees it.
    id.release();
    storeUnaligned<gorix::MagicCookie_t>(data, cookie);
    if (!hostFrees)
        cookies.keep(cookie);
}

void References::toGxVariant(const Context& cx, MonoObject* value, void* data, native::DescriptorView) {
    // The host picks the contents' descriptor, which may be a variant again.
    const Nesting level(cx);
    MonoObject* type = clr::typeObject(clr::classOf(value));
    const FilledTypeInfo info(type);
    gorix::IgxTypeDescriptor* out = nullptr;
    void* contents = nullptr;
    const int32_t status = native::call<native::InitGxVarToDNTypeAndGetContents>(
        info.get(), static_cast<gorix::GxVariant**>(data), &out, &contents);
    auto contentsType = native::DescriptorRef<gorix::IgxTypeDescriptor>::adopt(out);
    if (status != 0)
        throw errors::DNError(status);
    if (!contentsType || !contents)
        invalidHostData("a variant without its contents");
    GXConvert::convertToGXType(cx, value, contents, native::DescriptorView(contentsType));
}

}  // namespace convert
