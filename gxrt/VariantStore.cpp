// Host variants, their type mapping, and the public Variants over them.
#include "VariantStore.h"

#include <cstring>
#include <string_view>

#include "Descriptor.h"
#include "LiveCounters.h"

namespace gxrt {
namespace detail {

namespace {

// Keeps the live host variants and picks a contents descriptor for each .NET type. init chooses
// the descriptor from the hook or from descriptorFor, allocates zeroed storage and fills the
// variant; clear disposes the contents, and dispose also removes the variant from the map. The
// public Variants functions look a pointer up in that map before they read through it. The mutex
// covers the map and the hook, not a variant's own fields.
std::optional<TypeRef> scalarFor(std::string_view name) {
    struct Entry {
        std::string_view name;
        TypeRef (*make)();
    };
    // Names must match exactly. Storing builder functions rather than descriptors means only the
    // matching one is built. Char shares U16, and Decimal is held as F64.
    static const Entry kEntries[] = {
        {"System.SByte", &Types::I8},      {"System.Int16", &Types::I16},
        {"System.Int32", &Types::I32},     {"System.Int64", &Types::I64},
        {"System.Byte", &Types::U8},       {"System.UInt16", &Types::U16},
        {"System.Char", &Types::U16},      {"System.UInt32", &Types::U32},
        {"System.UInt64", &Types::U64},    {"System.Single", &Types::F32},
        {"System.Double", &Types::F64},    {"System.Decimal", &Types::F64},
        {"System.Boolean", &Types::Bool},  {"System.String", &Types::String},
        {"System.DateTime", &Types::Timestamp},
    };
    for (const Entry& e : kEntries)
        if (e.name == name) return e.make();
    return std::nullopt;
}

TypeRef valueFor(const char* name, bool isEnum, const gorix::GXEnumInfo* enumInfo) {
    // An enumeration takes its underlying type, so one over System.Int32 becomes I32. If that name
    // is missing or not in the table, the type's own name is tried next, and at last the
    // managed-object refnum.
    if (isEnum && enumInfo && enumInfo->underlyingTypeName)
        if (auto t = scalarFor(enumInfo->underlyingTypeName)) return std::move(*t);
    if (name)
        if (auto t = scalarFor(name)) return std::move(*t);
    return Types::Refnum(gorix::kDNRefnum);
}

}  // namespace

VariantStore& VariantStore::instance() noexcept {
    static VariantStore store;
    return store;
}

TypeRef VariantStore::descriptorFor(const gorix::GXTypeInfo& info) {
    if (info.arrayRank > 0) {
        // For an array, the enumeration data describes the element type, hence the separate
        // kTypeIsEnumArray flag.
        TypeRef element = valueFor(info.elementTypeName, (info.flags & gorix::kTypeIsEnumArray) != 0,
                                   info.pEnumInfo);
        return Types::Array(element, info.arrayRank);
    }
    return valueFor(info.typeName, (info.flags & gorix::kTypeIsEnum) != 0, info.pEnumInfo);
}

int32_t VariantStore::init(const gorix::GXTypeInfo* info, gorix::GxVariant** location,
                           gorix::IgxTypeDescriptor** descriptor, void** contents) {
    if (!info || !location || !descriptor || !contents) return status::kBadArgument;
    gorix::GxVariant* v = *location;
    // A non-null location must hold a variant of this store, since it is about to be reused.
    if (v && !contains(v)) return status::kBadArgument;
    std::function<TypeRef(const gorix::GXTypeInfo&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The hook is copied so that it runs without the mutex; a hook that calls back into the
        // store would otherwise block on it.
        hook = m_hook;
    }
    TypeRef td = hook ? hook(*info) : descriptorFor(*info);
    // clear() can dispose contents only through a gxrt descriptor, so other descriptors are
    // refused. Nothing has changed yet, and an existing variant keeps its old value on this path.
    if (!Descriptor::from(td.get())) return status::kBadArgument;
    const auto size = static_cast<std::size_t>(td.dataSize());
    // Rounds up to whole max_align_t units, which suits the alignment of ordinary types. With a
    // 32-byte unit, 40 bytes give (40 + 31) / 32 = 2 units.
    const std::size_t words = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    // A zero-sized value still gets one unit, so contents is never null after success.
    auto storage = std::make_unique<std::max_align_t[]>(words == 0 ? 1 : words);
    // Zero bytes make handles and pointers start out null, which the reset and dispose methods
    // take as nothing to free.
    std::memset(storage.get(), 0, (words == 0 ? 1 : words) * sizeof(std::max_align_t));
    if (!v) {
        auto owned = std::make_unique<gorix::GxVariant>();
        v = owned.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_variants.emplace(v, std::move(owned));
        LiveCounters::instance().variants.fetch_add(1);
    } else {
        // The old contents must go before the new descriptor and storage replace them, because
        // disposing needs the old pair together.
        clear(v);
    }
    v->typeName = info->typeName ? info->typeName : "";
    v->storage = std::move(storage);
    // Two references are in play: this one stays with the variant, and the one in td passes to the
    // caller, who must release it.
    v->descriptor = TypeRef::Borrow(td.get());
    *location = v;
    *contents = v->storage.get();
    *descriptor = td.release();
    return status::kOk;
}

bool VariantStore::clear(gorix::GxVariant* v) noexcept {
    if (!contains(v)) return false;
    if (v->descriptor) {
        // Runs while descriptor and storage are both still set. The mutex is not held, so contents
        // that are themselves variants can re-enter the store.
        if (Descriptor* d = Descriptor::from(v->descriptor.get())) d->dispose(v->storage.get());
    }
    v->descriptor = TypeRef();
    v->storage.reset();
    v->typeName.clear();
    return true;
}

bool VariantStore::dispose(gorix::GxVariant* v) noexcept {
    // clear() takes the mutex itself through contains(), and std::mutex is not recursive, so it
    // has to finish before the lock below.
    if (!clear(v)) return false;
    std::unique_ptr<gorix::GxVariant> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_variants.find(v);
        // Another thread may have removed the variant between clear() and this lock; the loser
        // returns false and the live count drops once.
        if (it == m_variants.end()) return false;
        // Ownership moves out of the map so that the variant is destroyed after the lock ends.
        gone = std::move(it->second);
        m_variants.erase(it);
    }
    LiveCounters::instance().variants.fetch_sub(1);
    return true;
}

void VariantStore::setDescriptorHook(std::function<TypeRef(const gorix::GXTypeInfo&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

bool VariantStore::contains(const gorix::GxVariant* v) const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return v && m_variants.count(v) != 0;
}

}  // namespace detail

std::optional<std::string> Variants::TypeName(const gorix::GxVariant* v) {
    // A live variant that has been emptied also gives nullopt, not an empty name.
    if (!detail::VariantStore::instance().contains(v) || !v->descriptor) return std::nullopt;
    return v->typeName;
}

TypeRef Variants::Descriptor(const gorix::GxVariant* v) {
    if (!detail::VariantStore::instance().contains(v)) return TypeRef();
    // The caller gets its own reference, which stays valid after the variant is cleared; an
    // emptied variant gives an empty TypeRef.
    return TypeRef::Borrow(v->descriptor.get());
}

// The address stays the variant's and ends with the next init, clear or dispose of it; an emptied
// variant gives null.
void* Variants::Contents(gorix::GxVariant* v) {
    if (!detail::VariantStore::instance().contains(v)) return nullptr;
    return v->storage.get();
}

void Variants::Dispose(gorix::GxVariant** location) noexcept {
    if (!location || !*location) return;
    // A pointer the store does not know is left in place.
    if (detail::VariantStore::instance().dispose(*location)) *location = nullptr;
}

void Variants::SetDescriptorHook(std::function<TypeRef(const gorix::GXTypeInfo&)> hook) {
    detail::VariantStore::instance().setDescriptorHook(std::move(hook));
}

}  // namespace gxrt
