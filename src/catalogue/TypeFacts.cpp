// TypeFacts: the by-reference rule, assembly texts, element types and enumeration members of a type.
#include "catalogue/TypeFacts.h"
#include <climits>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>
#include "catalogue/ClassCatalogue.h"
#include "catalogue/MemberCatalogue.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"
#include "clr/ThreadState.h"
#include "gorix/Records.h"

namespace catalogue {

namespace reflect = clr::reflect;

namespace {
// Reads what the catalogue needs to know about a managed type and caches it at two levels. Quick
// traits and the full description share one Entry per domain and runtime type, in a process-wide
// table under a single lock. Each TypeFacts object also remembers the entries it has looked up, so
// repeated questions take no lock. Platform reads run outside the lock, and the first result
// stored wins. Forgetting a domain destroys its entries, so no TypeFacts object that has looked up
// types there may be used afterwards.
std::optional<std::string> textOf(MonoString* s) {
    return s ? std::optional<std::string>(clr::toUtf8(s)) : std::nullopt;
}

const clr::Bound<clr::Method> g_convertToInt64{[] {
    return clr::Method(clr::corlibClass("System", "Convert"), "ToInt64(ulong)");
}};

/// A member value as a signed 64-bit integer: sign-extended from signed underlying types,
/// zero-extended from unsigned ones; above 2^63 - 1 the platform's overflow.
int64_t enumValue(const void* raw, int kind) {
    switch (kind) {
    // The kind decides how the same bits widen: the byte 0xFF is -1 as I1 but 255 as U1.
    case MONO_TYPE_I1: return *static_cast<const int8_t*>(raw);
    case MONO_TYPE_U1:
    case MONO_TYPE_BOOLEAN: return *static_cast<const uint8_t*>(raw);
    case MONO_TYPE_I2: return *static_cast<const int16_t*>(raw);
    case MONO_TYPE_U2:
    case MONO_TYPE_CHAR: return *static_cast<const uint16_t*>(raw);
    case MONO_TYPE_I4: return *static_cast<const int32_t*>(raw);
    case MONO_TYPE_U4: return *static_cast<const uint32_t*>(raw);
    case MONO_TYPE_I8:
    case MONO_TYPE_I: return *static_cast<const int64_t*>(raw);
    default: {
        uint64_t value = *static_cast<const uint64_t*>(raw);
        // 2^63 - 1 passes and is cast unchanged; 2^63 goes to the managed conversion, so the
        // caller sees the platform's own exception.
        if (value > static_cast<uint64_t>(INT64_MAX)) {
            void* args[] = {&value};
            g_convertToInt64->invoke(nullptr, args);  // throws OverflowException
        }
        return static_cast<int64_t>(value);
    }
    }
}
}  // namespace

std::optional<EnumDescription> TypeFacts::describeEnum(MonoObject* type) {
    if (!reflect::isEnum(type))
        return std::nullopt;
    // Names and values are parallel arrays, matched by index below.
    MonoArray* names = reflect::enumNames(type);
    MonoArray* values = reflect::enumValues(type);
    EnumDescription e;
    e.underlyingTypeName = textOf(reflect::fullName(reflect::enumUnderlyingType(type)));
    const size_t count = clr::length(values);
    MonoType* underlying = mono_class_enum_basetype(clr::classOfType(type));
    const int kind = underlying ? mono_type_get_type(underlying) : MONO_TYPE_I4;
    // The array holds raw values at the width of the underlying type, so the stride must come from
    // the array's class: element 3 of a byte enumeration is at offset 3, of an int one at 12.
    const int32_t size = mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(values)));
    for (size_t i = 0; i < count; ++i) {
        // A missing name becomes an empty optional, which keeps names and values the same length.
        e.names.push_back(i < clr::length(names) ? textOf(reinterpret_cast<MonoString*>(clr::element(names, i)))
                                                 : std::nullopt);
        e.values.push_back(enumValue(mono_array_addr_with_size(values, size, i), kind));
    }
    return e;
}

TypeDescription TypeFacts::describe(MonoObject* type, AssemblyFacts* assemblies) {
    TypeDescription d;
    // From here on type is the referenced type, so a by-reference int is described as System.Int32
    // and only this flag records the reference. It must come first, since each later read uses
    // type.
    if (reflect::isByRef(type)) {
        type = reflect::elementType(type);
        d.flags |= gorix::kTypeIsByRef;
    }
    d.typeName = textOf(reflect::fullName(type));
    d.assemblyQualifiedName = textOf(reflect::assemblyQualifiedName(type));
    const AssemblyTexts texts = assemblies ? assemblies->of(type) : AssemblyFacts::read(reflect::assemblyOf(type));
    d.assemblyName = texts.fullName;
    if (texts.fromCache)
        d.flags |= gorix::kTypeIsFromGac;
    d.assemblyPath = texts.path;
    // An array type is not itself an enumeration, so this and the array branch below never both
    // fill enumInfo.
    if (reflect::isEnum(type)) {
        d.flags |= gorix::kTypeIsEnum;
        d.enumInfo = describeEnum(type);
    }
    if (reflect::isInterface(type))
        d.flags |= gorix::kTypeIsInterface;
    // By-reference was stripped above, so this is met by arrays and pointers. A pointer gets just
    // the element texts; the array flags and rank need isArray.
    if (reflect::hasElementType(type)) {
        MonoObject* element = reflect::elementType(type);
        d.elementTypeName = textOf(reflect::fullName(element));
        d.elementAssemblyName = assemblies ? assemblies->of(element).fullName
                                           : clr::toUtf8(reflect::assemblyFullName(reflect::assemblyOf(element)));
        if (reflect::isArray(type)) {
            // For DayOfWeek[] the element name is System.DayOfWeek, enumInfo lists the days and
            // the rank is 1.
            if (reflect::isEnum(element)) {
                d.flags |= gorix::kTypeIsEnumArray;
                d.enumInfo = describeEnum(element);
            }
            if (reflect::isInterface(element))
                d.flags |= gorix::kTypeIsInterfaceArray;
            d.arrayRank = reflect::arrayRank(type);
        }
    }
    return d;
}

struct TypeFacts::Entry {
    TypeTraits traits;
    std::optional<TypeDescription> description;  // read on first use: traits alone never fail on it
    std::atomic<const TypeDescription*> published{nullptr};  // the description, once set
};

namespace {
/// Entries per domain and runtime type, under one lock; nodes never move, so references handed
/// out stay valid until their domain is forgotten.
struct DomainTypes {
    // Guards both map levels and the filling of each entry's description.
    std::mutex lock;
    std::unordered_map<MonoDomain*, std::unordered_map<MonoType*, TypeFacts::Entry>> byDomain;
};
DomainTypes* const g_domainTypes = new DomainTypes;  // outlives every unload report

DomainTypes& domainTypes() {
    return *g_domainTypes;
}

/// Bumped whenever a domain is forgotten: a thread's remembered entries from before are not used
/// again (the domain's address may come back for a new domain).
std::atomic<uint64_t> g_epoch{1};

/// The entries a thread found last, by domain and runtime type: direct-mapped, so no lock.
struct Remembered {
    MonoDomain* domain;
    MonoType* key;
    uint64_t epoch;
    TypeFacts::Entry* entry;
};
constexpr size_t kRemembered = 2048;

Remembered& rememberedSlot(MonoDomain* domain, MonoType* key) {
    // Made at a thread's first listing, so threads that list nothing carry no table.
    thread_local std::unique_ptr<Remembered[]> t_table;
    Remembered* table = t_table.get();
    if (!table) {
        t_table.reset(new Remembered[kRemembered]());
        table = t_table.get();
    }
    // Runtime types of one image lie a few dozen bytes apart: every address bit must reach the slot.
    const uint64_t mix = (reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull ^
                         (reinterpret_cast<uintptr_t>(domain) >> 4) * 0xC2B2AE3D27D4EB4Full;
    return table[mix >> 53];  // the top 11 bits: 2048 slots
}

TypeTraits readTraits(MonoObject* type) {
    TypeTraits t;
    t.isByRef = reflect::isByRef(type);
    t.isValueType = reflect::isValueType(type);
    t.createsCopy = MemberCatalogue::createsCopy(type);
    // A by-reference string is not counted as a string, so the reference test has to come first.
    t.isString = !t.isByRef && clr::classOfType(type) == mono_get_string_class();
    t.isGenericDefinition = ClassCatalogue::isGenericType(type);
    return t;
}
}  // namespace

TypeFacts::TypeFacts() : m_domain(mono_domain_get()), m_epoch(g_epoch.load(std::memory_order_acquire)) {}

void TypeFacts::forgetDomain(MonoDomain* domain) {
    DomainTypes& d = domainTypes();
    clr::SafeLock guard(d.lock);
    g_epoch.fetch_add(1, std::memory_order_release);
    d.byDomain.erase(domain);
}

size_t TypeFacts::domainCount() {
    DomainTypes& d = domainTypes();
    clr::SafeLock guard(d.lock);
    return d.byDomain.size();
}

TypeFacts::Entry& TypeFacts::entry(MonoObject* type) {
    if (!type)
        clr::throwNullReference();
    MonoType* key = clr::monoTypeOf(type);
    Remembered& slot = rememberedSlot(m_domain, key);
    if (slot.key == key && slot.domain == m_domain && slot.epoch == m_epoch)
        return *slot.entry;
    Entry& found = shared(type, key);
    slot = Remembered{m_domain, key, m_epoch, &found};
    return found;
}

TypeFacts::Entry& TypeFacts::shared(MonoObject* type, MonoType* key) {
    DomainTypes& d = domainTypes();
    {
        clr::SafeLock guard(d.lock);
        auto& types = d.byDomain[m_domain];
        auto at = types.find(key);
        if (at != types.end())
            return at->second;
    }
    // Read outside the lock: the platform's calls may run managed code of any length.
    const TypeTraits traits = readTraits(type);
    clr::SafeLock guard(d.lock);
    auto [at, made] = d.byDomain[m_domain].try_emplace(key);
    if (made)
        at->second.traits = traits;
    return at->second;
}

const TypeTraits& TypeFacts::traits(MonoObject* type) {
    return entry(type).traits;
}

const TypeTraits& TypeFacts::traits(const Entry& entry) {
    return entry.traits;
}

bool TypeFacts::described(const Entry& entry) {
    return entry.published.load(std::memory_order_acquire) != nullptr;
}

const TypeDescription& TypeFacts::of(MonoObject* type) {
    return of(entry(type), type);
}

const TypeDescription& TypeFacts::of(Entry& e, MonoObject* type) {
    if (const TypeDescription* published = e.published.load(std::memory_order_acquire))
        return *published;
    TypeDescription fresh = describe(type, &m_assemblies);
    DomainTypes& d = domainTypes();
    clr::SafeLock guard(d.lock);
    if (!e.description) {
        e.description = std::move(fresh);
        e.published.store(&*e.description, std::memory_order_release);
    }
    return *e.description;
}

}  // namespace catalogue
