// CallbackHandler: one event delivered to the host through native records, and their release.
#include "events/CallbackHandler.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <array>
#include "ids/ObjectId.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/ThreadState.h"
#include "convert/ConverterCookies.h"
#include "convert/CookieBatch.h"
#include "convert/DatumSize.h"
#include "convert/GXConvert.h"
#include "events/DelegateAnswer.h"
#include "events/DeliveryCache.h"
#include "events/EventDescriptor.h"
#include "events/SinkEmitter.h"
#include "gorix/TypeDescriptors.h"
#include "gorix/Unaligned.h"
#include "native/HostRuntime.h"

namespace events {

namespace {
struct Api {
    MonoClass* handler = clr::bridgeClass("CallbackHandler");
};
const clr::Bound<Api> g_api([] { return Api{}; });

/// The sink method that called CallGorix: the nearest caller whose class lives in a dynamic module.
mono_bool findSink(MonoMethod* method, int32_t, int32_t, mono_bool, void* data) {
    if (!method || !mono_image_is_dynamic(mono_class_get_image(mono_method_get_class(method))))
        return false;
    *static_cast<MonoMethod**>(data) = method;
    return true;
}

/// The class a null argument is named by: its parameter's declared type (the referred type of a
/// by-reference parameter), read from the calling sink's signature, whose leading parameters before
/// the count values (a delegate sink's callback array) are skipped; System.Object when CallGorix was
/// not called by a sink.
MonoClass* declaredClass(size_t index, size_t count) {
    MonoMethod* sink = nullptr;
    mono_stack_walk_no_il(&findSink, &sink);
    MonoMethodSignature* signature = sink ? mono_method_signature(sink) : nullptr;
    const size_t declared = signature ? mono_signature_get_param_count(signature) : 0;
    if (signature && declared >= count) {
        index += declared - count;
        void* iter = nullptr;
        MonoType* type = nullptr;
        for (size_t i = 0; i <= index; ++i)
            type = mono_signature_get_params(signature, &iter);
        if (type)
            return mono_class_from_mono_type(type);
    }
    return mono_get_object_class();
}

/// The event record of one delivery; freed (with everything it holds) when the owner goes. Its blocks
/// are counted in the owner's own tally: one that is not freed still shows in the live counts.
struct RecordOwner {
    native::LiveCounts::Local counts;
    gorix::GXEventCbkInfo* info = nullptr;
    ~RecordOwner() { CallbackHandler::freeCbkProcessInfo(info, counts); }
};

/// The delivery's converter; the cookies it kept are released when the owner goes (ReleaseCookies'
/// work, with the host's releases made in one GC-safe region).
struct CookieOwner {
    MonoObject* converter = nullptr;
    void* loan = nullptr;  // the DeliveryCache loan the converter came with
    ~CookieOwner() {
        if (!converter)
            return;
        try {
            const convert::ConverterCookies::Taken kept = convert::ConverterCookies(converter).takeAll();
            // Its list is empty again: the converter can serve the next delivery as a new one would.
            DeliveryCache::returnConverter(loan);
            releaseCookies(kept);
        } catch (...) {
            // Releasing is the last use of the cookies; a failure leaves nothing to do.
        }
    }
    static void releaseCookies(const convert::ConverterCookies::Taken& kept) noexcept {
        clr::GcSafeFromIcall region;
        auto release = reinterpret_cast<native::DNReleaseCookie::Type>(native::bound(native::DNReleaseCookie::slot));
        for (gorix::MagicCookie_t cookie : kept)
            release(cookie);
    }
};

/// A new parameter record, entered at once in the list, holding a reference of its own on td.
gorix::GXEParamInfo* newEntry(RecordOwner& record, size_t index, gorix::IgxTypeDescriptor* td) {
    auto* entry = catalogue::newRecord<gorix::GXEParamInfo>(record.counts);
    gorix::GXEventCbkInfo* info = record.info;
    info->paramList[index] = entry;
    entry->typeDesc = td;
    td->lpVtbl->AddRef(td);
    return entry;
}

/// Bytes of a parameter record's datum: every descriptor it is written or read through must fit them.
constexpr int32_t kDatumRoom = static_cast<int32_t>(sizeof(gorix::GXEParamInfo::datum));

/// The descriptor a record's datum is read back through: the event descriptor, checked once for the
/// delivery, or one the host put in its place, checked here against its kind and the datum's room.
native::DescriptorView readBackView(const gorix::GXEParamInfo& entry, const native::DescriptorView& event,
                                    const native::KnownDescriptor* known) {
    if (entry.typeDesc == event.get())
        return event;
    return convert::DatumSize::checkedWithin(native::DescriptorView(entry.typeDesc, known), kDatumRoom);
}

/// Steps from the record to the read-back. The result is set as soon as it is converted, so a later
/// failure leaves it to the caller; it is kept in the caller's frame, as the clean-up's host calls
/// (cookie releases that free identifiers through the library) are made in GC-safe regions.
void deliver(MonoArray* gxCbkInfo, MonoArray* parameters, MonoObject* returnType, EventDescriptor& asked,
             RecordOwner& record, CookieOwner& cookies, clr::StackSlot& result, DelegateAnswer* answer) {
    const size_t given = clr::length(gxCbkInfo);
    if (given < 5 || !parameters)
        clr::throwNullReference();
    const int32_t* const elements = clr::at<int32_t>(gxCbkInfo, 0);
    std::array<int32_t, 5> constants{};
    for (size_t i = 0; i < constants.size(); ++i)
        constants[i] = elements[i];
    const size_t n = clr::length(parameters);

    DeliveryCache cache;
    auto* info = catalogue::newRecord<gorix::GXEventCbkInfo>(record.counts);
    record.info = info;
    const ids::ObjectId domId = cache.agentDomainId();
    info->domainId = static_cast<int32_t>(domId.m_ref);
    info->viReference = constants[kViReference];
    info->sourceKind = given > kSourceKind ? elements[kSourceKind] : gorix::kSourceEvent;
    info->eventType = constants[kEventType];
    // The time stamp is taken with the host call below, in the same GC-safe region.
    info->cookie = constants[kCookie];
    info->userParameter = constants[kUserParameter];
    info->numParams = static_cast<int32_t>(n);
    // Pointer-sized entries: one per value and a closing null.
    info->paramList = catalogue::newBlock<gorix::GXEParamInfo*>(n + 1, record.counts);

    // A converter in a new one's state that keeps the cookies it makes (GXFreesCookies false) for
    // the clean-up; one of the domain's, lent for this delivery, so none is made per delivery.
    MonoObject* converter = cache.lendConverter(domId, cookies.loan);
    cookies.converter = converter;
    // Cookies for the values and the answers of the read-back are asked in the callback's region.
    convert::CookieBatch batch;
    const convert::Context cx{converter, 0, &batch};
    const bool returns = CallbackHandler::isNotVoid(returnType);
    gorix::IgxTypeDescriptor* td = asked.get();
    const native::KnownDescriptor* known = asked.known(cache.lastDescriptor());
    // Every datum is written and read through it: checked once, before any record is filled.
    const native::DescriptorView descriptor =
        convert::DatumSize::checkedWithin(native::DescriptorView(td, known), kDatumRoom);

    const size_t offset = returns ? 1 : 0;
    if (returns) {
        gorix::GXEParamInfo* entry = newEntry(record, 0, td);
        info->numParams += 1;
        convert::GXConvert::convertToGXType(cx, nullptr, entry->datum, descriptor);
        entry->typeName = cache.nameText(clr::classOfType(returnType), record.counts);
    }
    for (size_t i = 0; i < n; ++i) {
        gorix::GXEParamInfo* entry = newEntry(record, i + offset, td);
        MonoObject* value = clr::element(parameters, i);
        convert::GXConvert::convertToGXType(cx, value, entry->datum, descriptor);
        // A null value has no run-time type: its record carries a reset datum and the name of the
        // parameter's declared type, which the read-back finds like any other.
        entry->typeName = cache.nameText(value ? clr::classOf(value) : declaredClass(i, n), record.counts);
    }

    const int32_t numParams = info->numParams;
    gorix::GXEParamInfo** list = info->paramList;
    const bool writeBack = static_cast<uint32_t>(constants[kFlags]) & kWriteBackFlag;
    const convert::ConverterCookies converterCookies(converter);
    const int32_t domainId = converterCookies.domainId();
    const bool hostFrees = converterCookies.hostFrees();
    int32_t status = 0;
    bool made = false;
    {
        // Every host call of the delivery up to the read-back, in one GC-safe region.
        clr::GcSafeFromIcall region;
        made = batch.makeCookies(region, domainId, hostFrees);
        if (made) {
            info->timeStamp = native::callWithin<native::MilliSecs>(region);
            status = native::callWithin<native::EventCallbackVICall>(region, info);
            if (status == 0 && writeBack)
                for (int32_t j = 0; j < numParams; ++j)
                    if (gorix::GXEParamInfo* entry = list[j]; entry && entry->typeDesc == td)
                        if (const auto cookie = gorix::loadUnaligned<gorix::MagicCookie_t>(entry->datum))
                            batch.answer(region, cookie);
        }
    }
    batch.settle(converterCookies);
    // The host leaves both as they were; restoring them keeps the clean-up to what the library made.
    info->numParams = numParams;
    info->paramList = list;
    // A delegate's host may answer directly (DelegateAnswer): that answer is the outcome, read back
    // from no record. An event's delivery has no answer open: its raiser never sees one.
    if (made && answer && info->sourceKind == gorix::kSourceDelegate && answer->take()) {
        if (returns && !answer->failure())
            result = answer->result();
        return;
    }
    if (!made || status != 0 || !writeBack)
        return;

    if (returns && list[0] && list[0]->typeDesc)
        result = convert::GXConvert::convertToObject(cx, list[0]->datum, readBackView(*list[0], descriptor, known),
                                                     convert::TypeHint::of(returnType));
    for (size_t j = offset; j < static_cast<size_t>(numParams); ++j) {
        gorix::GXEParamInfo* entry = list[j];
        if (!entry || !entry->typeDesc)
            continue;
        const convert::TypeHint hint = entry->typeName ? cache.hintNamed(entry->typeName) : convert::TypeHint();
        MonoObject* value =
            convert::GXConvert::convertToObject(cx, entry->datum, readBackView(*entry, descriptor, known), hint);
        if (value)
            clr::setElement(parameters, j - offset, value);
    }
}
}  // namespace

MonoClass* CallbackHandler::managedClass() {
    return g_api->handler;
}

MonoObject* CallbackHandler::createCallbackHandler(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                                   MonoArray* parameterTypes, MonoObject* returnType,
                                                   const CallbackInfo& info) {
    return SinkEmitter::generate(module, typeName, methodName, parameterTypes, returnType, info);
}

MonoObject* CallbackHandler::callGorix(MonoArray* gxCbkInfo, MonoArray* parameters, MonoObject* returnType,
                                       DelegateAnswer* answer) noexcept {
    // The result is made inside and read after GC-safe regions whose host calls re-enter the runtime:
    // held in this frame, it stays pinned until it is returned.
    clr::StackSlot result;
    // The clean-up, as the owners go in reverse: the event descriptor's own reference, then the cookies
    // the converter kept, then the record with what it holds.
    RecordOwner record;
    CookieOwner cookies;
    EventDescriptor descriptor;
    try {
        // Asked of the host for every delivery: a refusal ends it before anything is made.
        if (!descriptor.ask())
            return nullptr;
        deliver(gxCbkInfo, parameters, returnType, descriptor, record, cookies, result, answer);
    } catch (...) {
        // Delivery never fails towards the raiser: the clean-up runs and the result stands.
    }
    return result.get();
}

void CallbackHandler::freeCbkProcessInfo(gorix::GXEventCbkInfo* info) noexcept {
    // Counted here, then added to the thread's share as one change per family.
    native::LiveCounts::Local counts;
    freeCbkProcessInfo(info, counts);
}

void CallbackHandler::freeCbkProcessInfo(gorix::GXEventCbkInfo* info, native::LiveCounts::Local& counts) noexcept {
    if (!info)
        return;
    if (info->paramList) {
        for (int32_t i = 0; i < info->numParams; ++i)
            freeEventParameterInfo(info->paramList[i], counts);
        catalogue::DNObjUtils::freeTallied(info->paramList, counts);
        info->paramList = nullptr;
    }
    catalogue::DNObjUtils::freeTallied(info, counts);
}

void CallbackHandler::freeEventParameterInfo(gorix::GXEParamInfo* info) noexcept {
    native::LiveCounts::Local counts;
    freeEventParameterInfo(info, counts);
}

void CallbackHandler::freeEventParameterInfo(gorix::GXEParamInfo* info, native::LiveCounts::Local& counts) noexcept {
    if (!info)
        return;
    if (gorix::IgxTypeDescriptor* td = info->typeDesc) {
        info->typeDesc = nullptr;
        td->lpVtbl->Release(td);
    }
    if (char* text = info->typeName) {
        info->typeName = nullptr;
        catalogue::DNObjUtils::freeAnsiStringTallied(text, counts);
    }
    catalogue::DNObjUtils::freeTallied(info, counts);
}

bool CallbackHandler::isNotVoid(MonoObject* type) {
    return type && mono_type_get_type(clr::monoTypeOf(type)) != MONO_TYPE_VOID;
}

bool CallbackHandler::equalsType(MonoObject* type, MonoObject* other) {
    return other && mono_metadata_type_equal(clr::monoTypeOf(type), clr::monoTypeOf(other));
}

void handlerCreate(MonoObject* module, MonoString* typeName, MonoString* methodName, MonoArray* parameterTypes,
                   MonoObject* returnType, CallbackInfo* gxCbkInfo, MonoObject** created) {
    clr::store(created, CallbackHandler::createCallbackHandler(module, typeName, methodName, parameterTypes, returnType,
                                                               *gxCbkInfo));
}

void handlerCallGorix(MonoArray* gxCbkInfo, MonoArray* parameters, MonoObject* returnType, MonoObject** result) {
    // The out parameter is a local of CallGorix's forward, on the stack: no write barrier is needed.
    if (clr::length(gxCbkInfo) <= kSourceKind || *clr::at<int32_t>(gxCbkInfo, kSourceKind) != gorix::kSourceDelegate) {
        // An event's: nothing it is answered with is taken, so no answer is opened for it.
        *result = CallbackHandler::callGorix(gxCbkInfo, parameters, returnType, nullptr);
        return;
    }
    // Opened before the delivery, so only what its own callback answers is taken.
    DelegateAnswer answer;
    *result = CallbackHandler::callGorix(gxCbkInfo, parameters, returnType, &answer);
    // The delivery is cleaned up by now; the invoker sees the failure its host answered.
    if (MonoObject* failure = answer.failure())
        throw clr::ManagedException(failure);
}

void handlerFreeCbkProcessInfo(intptr_t info) {
    CallbackHandler::freeCbkProcessInfo(reinterpret_cast<gorix::GXEventCbkInfo*>(info));
}

void handlerFreeEventParameterInfo(intptr_t info) {
    CallbackHandler::freeEventParameterInfo(reinterpret_cast<gorix::GXEParamInfo*>(info));
}

void handlerIsVoid(MonoObject* type, MonoObject* typeVoid, MonoBoolean* result) {
    *result = !type || CallbackHandler::equalsType(type, typeVoid);
}

void handlerIsNotVoid(MonoObject* type, MonoObject* typeVoid, MonoBoolean* result) {
    *result = type && !CallbackHandler::equalsType(type, typeVoid);
}

}  // namespace events
