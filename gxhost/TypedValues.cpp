// The typed layer's values: C++ values made managed (boxes, strings, arrays) and read back, and the
// argument lists of its calls.
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/reflection.h>
#include <atomic>
#include <cstring>
#include <new>
#include <limits>
#include "Bridge.h"
#include "TypedValues.h"
#include "clr/Lazy.h"
#include "clr/Method.h"

namespace gxhost::detail {

namespace {

using Kind = Value::Kind;

/// The value inside a box: it follows the object's header, where mono_object_unbox finds it (the
/// runtime's call also enters and leaves a GC-unsafe region, which the readers here spare).
void* valueIn(MonoObject* box) noexcept {
    return reinterpret_cast<char*>(box) + sizeof(MonoObject);
}

/// Ticks of 1970-01-01T00:00:00Z, DateTime's count of 100 ns intervals since 0001-01-01.
constexpr int64_t kUnixEpochTicks = 621355968000000000;
constexpr int32_t kDateTimeKindUtc = 1, kDateTimeKindLocal = 2;

struct KindFacts {
    const char* typeName;
    size_t size;
    MonoClass* (*klass)();
};

MonoClass* corlibClass(const char* ns, const char* name) {
    MonoClass* klass = mono_class_from_name(mono_get_corlib(), ns, name);
    if (!klass)
        fail(std::string("the core library has no class ") + ns + "." + name);
    return klass;
}

/// The core library's classes and methods the typed values need, looked up on first use.
struct Corlib {
    MonoClass *decimal, *dateTime;
    MonoMethod *enumParse, *decimalParse, *decimalToString, *dateTimeCtor, *ticks, *kind, *toUniversal, *invariant;
    MonoMethod *fullName, *qualifiedName;
};
const clr::Lazy<Corlib> g_corlib{[] {
    Corlib c;
    c.decimal = corlibClass("System", "Decimal");
    c.dateTime = corlibClass("System", "DateTime");
    c.enumParse = byDesc(corlibClass("System", "Enum"), ":Parse(System.Type,string)");
    c.decimalParse = byDesc(c.decimal, ":Parse(string,System.IFormatProvider)");
    c.decimalToString = byDesc(c.decimal, ":ToString(System.IFormatProvider)");
    c.dateTimeCtor = byDesc(c.dateTime, ":.ctor(long,System.DateTimeKind)");
    c.ticks = byDesc(c.dateTime, ":get_Ticks()");
    c.kind = byDesc(c.dateTime, ":get_Kind()");
    c.toUniversal = byDesc(c.dateTime, ":ToUniversalTime()");
    c.invariant = byDesc(corlibClass("System.Globalization", "CultureInfo"), ":get_InvariantCulture()");
    MonoClass* type = corlibClass("System", "Type");
    c.fullName = byDesc(type, ":get_FullName()");
    c.qualifiedName = byDesc(type, ":get_AssemblyQualifiedName()");
    return c;
}};

MonoClass* decimalClass() {
    return g_corlib->decimal;
}
MonoClass* dateTimeClass() {
    return g_corlib->dateTime;
}
MonoClass* nullClass() {
    return mono_get_object_class();
}

const KindFacts& factsOf(Kind kind) {
    static const KindFacts facts[] = {
        {"System.Object", 0, nullClass},
        {"System.Boolean", 1, mono_get_boolean_class},
        {"System.Char", 2, mono_get_char_class},
        {"System.SByte", 1, mono_get_sbyte_class},
        {"System.Byte", 1, mono_get_byte_class},
        {"System.Int16", 2, mono_get_int16_class},
        {"System.UInt16", 2, mono_get_uint16_class},
        {"System.Int32", 4, mono_get_int32_class},
        {"System.UInt32", 4, mono_get_uint32_class},
        {"System.Int64", 8, mono_get_int64_class},
        {"System.UInt64", 8, mono_get_uint64_class},
        {"System.Single", 4, mono_get_single_class},
        {"System.Double", 8, mono_get_double_class},
        {"System.String", 0, mono_get_string_class},
        {"System.DateTime", 8, dateTimeClass},
        {"System.Decimal", 16, decimalClass},
        {"System.Enum", 0, nullClass},
        {"System.Object", 0, nullClass},
        {"System.Array", 0, nullClass},
    };
    return facts[static_cast<size_t>(kind)];
}

MonoObject* invariantCulture() {
    return invokeStatic(g_corlib->invariant);
}

/// The class of an enumeration named by its full name: the core library, then each loaded assembly.
MonoClass* enumClass(const std::string& name) {
    MonoType* type = mono_reflection_type_from_name(const_cast<char*>(name.c_str()), mono_get_corlib());
    MonoClass* found = type ? mono_class_from_mono_type(type) : nullptr;
    if (!found) {
        struct Search {
            std::string ns, name;
            MonoClass* found = nullptr;
        } search;
        size_t dot = name.rfind('.');
        search.ns = dot == std::string::npos ? "" : name.substr(0, dot);
        search.name = dot == std::string::npos ? name : name.substr(dot + 1);
        mono_assembly_foreach(
            [](void* assembly, void* data) {
                auto* s = static_cast<Search*>(data);
                if (!s->found)
                    s->found = mono_class_from_name(mono_assembly_get_image(static_cast<MonoAssembly*>(assembly)),
                                                    s->ns.c_str(), s->name.c_str());
            },
            &search);
        found = search.found;
    }
    if (!found || !mono_class_is_enum(found))
        fail("no enumeration " + clip(name) + " is loaded");
    return found;
}

MonoObject* newEnum(const Value& v) {
    MonoMethod* parse = g_corlib->enumParse;
    MonoClass* klass = enumClass(v.text);
    void* args[] = {mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)), newString(v.name)};
    return invokeStatic(parse, args);
}

MonoObject* newDecimal(const std::string& text) {
    MonoMethod* parse = g_corlib->decimalParse;
    void* args[] = {newString(text), invariantCulture()};
    return invokeStatic(parse, args);
}

MonoObject* newTime(int64_t ticks) {
    MonoMethod* ctor = g_corlib->dateTimeCtor;
    MonoObject* boxed = mono_object_new(mono_domain_get(), dateTimeClass());
    int32_t kind = kDateTimeKindUtc;
    void* args[] = {&ticks, &kind};
    invokeOnValue(ctor, valueIn(boxed), args);
    return boxed;
}

MonoObject* newArray(const Value& v) {
    const KindFacts& facts = factsOf(v.element);
    MonoArray* array = mono_array_new(mono_domain_get(), facts.klass(), v.count);
    if (v.element == Kind::String) {
        for (size_t i = 0; i < v.texts.size(); ++i)
            mono_array_setref(array, i, newString(v.texts[i]));
    } else if (v.count) {
        std::memcpy(mono_array_addr_with_size(array, static_cast<int>(facts.size), 0), v.text.data(), v.text.size());
    }
    return reinterpret_cast<MonoObject*>(array);
}

/// The full name of a type as parameter type names give it: plain for the core library's own types,
/// assembly-qualified for any other.
std::string callName(MonoClass* klass) {
    MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    const bool core = mono_class_get_image(klass) == mono_get_corlib();
    return toUtf8(reinterpret_cast<MonoString*>(invoke(core ? g_corlib->fullName : g_corlib->qualifiedName, type)));
}

MonoObject* objectOf(const Ref& ref) {
    return targetOf(ref.id());
}

/// The value's object, refused when null.
MonoObject* present(const Ref& ref, const char* wanted) {
    MonoObject* obj = objectOf(ref);
    if (!obj)
        fail(std::string("the value is null, not ") + wanted);
    return obj;
}

[[noreturn]] void wrongKind(MonoObject* obj, const char* wanted) {
    fail("the value is a " + callName(clr::classOf(obj)) + ", not " + wanted);
}

/// The integer kind of a boxed integer (an enumeration's underlying one), or Null.
Kind integerKind(MonoClass* klass) {
    constexpr Kind kIntegers[] = {Kind::Bool, Kind::Char, Kind::I8,  Kind::U8,  Kind::I16,
                                  Kind::U16,  Kind::I32,  Kind::U32, Kind::I64, Kind::U64};
    for (Kind k : kIntegers)
        if (factsOf(k).klass() == klass)
            return k;
    // An enumeration reads as its underlying integer (asked only of a class that is none of them).
    if (!mono_class_is_enum(klass))
        return Kind::Null;
    klass = mono_class_from_mono_type(mono_class_enum_basetype(klass));
    for (Kind k : kIntegers)
        if (factsOf(k).klass() == klass)
            return k;
    return Kind::Null;
}

bool isSigned(Kind k) {
    return k == Kind::I8 || k == Kind::I16 || k == Kind::I32 || k == Kind::I64;
}

/// The boxed integer's value widened to 64 bits, with whether it is negative.
std::pair<uint64_t, bool> integerOf(MonoObject* obj, Kind kind) {
    const void* data = valueIn(obj);
    switch (kind) {
    case Kind::Bool: case Kind::U8: return {*static_cast<const uint8_t*>(data), false};
    case Kind::I8: { int8_t v = *static_cast<const int8_t*>(data); return {static_cast<uint64_t>(v), v < 0}; }
    case Kind::Char: case Kind::U16: return {*static_cast<const uint16_t*>(data), false};
    case Kind::I16: { int16_t v = *static_cast<const int16_t*>(data); return {static_cast<uint64_t>(v), v < 0}; }
    case Kind::U32: return {*static_cast<const uint32_t*>(data), false};
    case Kind::I32: { int32_t v = *static_cast<const int32_t*>(data); return {static_cast<uint64_t>(v), v < 0}; }
    case Kind::U64: return {*static_cast<const uint64_t*>(data), false};
    default: { int64_t v = *static_cast<const int64_t*>(data); return {static_cast<uint64_t>(v), v < 0}; }
    }
}

/// The integer of a boxed value of an integer kind (or an enumeration) when it fits the wanted kind.
std::pair<uint64_t, bool> fittingInteger(const Ref& ref, Kind wanted) {
    const char* name = factsOf(wanted).typeName;
    MonoObject* obj = present(ref, name);
    const Kind kind = integerKind(clr::classOf(obj));
    // bool and char are not numbers: each reads only as itself.
    const bool textual = wanted == Kind::Bool || wanted == Kind::Char || kind == Kind::Bool || kind == Kind::Char;
    if (kind == Kind::Null || (textual && kind != wanted))
        wrongKind(obj, name);
    auto [bits, negative] = integerOf(obj, kind);
    const size_t size = factsOf(wanted).size;
    bool fits;
    if (isSigned(wanted)) {
        const int64_t max = size == 8 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (size * 8 - 1)) - 1;
        const int64_t min = size == 8 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (size * 8 - 1));
        fits = negative ? static_cast<int64_t>(bits) >= min : bits <= static_cast<uint64_t>(max);
    } else {
        fits = !negative && (size == 8 || bits < (uint64_t{1} << (size * 8)));
    }
    if (!fits)
        fail("the value " + (negative ? std::to_string(static_cast<int64_t>(bits)) : std::to_string(bits)) +
             " does not fit a " + name);
    return {bits, negative};
}

}  // namespace

namespace {

/// The default domain's vtables of the scalar kinds' classes, each looked up on first use.
std::atomic<MonoVTable*> g_boxVtables[static_cast<size_t>(Kind::F64) + 1] = {};

/// A scalar kind's vtable in the default domain (null when the runtime has none; a race only looks it
/// up twice).
MonoVTable* boxVtable(Kind kind) {
    std::atomic<MonoVTable*>& slot = g_boxVtables[static_cast<size_t>(kind)];
    MonoVTable* vtable = slot.load(std::memory_order_acquire);
    if (!vtable) {
        vtable = mono_class_vtable(Bridge::get().root, factsOf(kind).klass());
        slot.store(vtable, std::memory_order_release);
    }
    return vtable;
}

/// A box of a scalar kind holding the value's first bytes. In the default domain it is allocated from
/// the class's vtable and filled in place: mono_value_box would enter a GC-unsafe region of its own
/// and a frame of handles, where the caller is GC-unsafe already; a scalar holds no reference, so the
/// copy needs no write barrier.
MonoObject* newBox(Kind kind, const void* value) {
    MonoDomain* domain = mono_domain_get();
    MonoVTable* vtable = domain == Bridge::get().root ? boxVtable(kind) : nullptr;
    if (!vtable)
        return mono_value_box(domain, factsOf(kind).klass(), const_cast<void*>(value));
    MonoObject* box = mono_object_new_specific(vtable);
    if (!box)
        throw std::bad_alloc();
    std::memcpy(valueIn(box), value, factsOf(kind).size);
    return box;
}

}  // namespace

MonoObject* managedValue(const Value& v) {
    switch (v.kind) {
    case Kind::Null: return nullptr;
    case Kind::String: return reinterpret_cast<MonoObject*>(newString(v.text));
    case Kind::Time: return newTime(v.integer);
    case Kind::Decimal: return newDecimal(v.text);
    case Kind::Enum: return newEnum(v);
    case Kind::Array: return newArray(v);
    case Kind::Object: fail("an object argument has no value of its own");
    case Kind::F32: {
        float f = static_cast<float>(v.real);
        return newBox(Kind::F32, &f);
    }
    case Kind::F64: return newBox(Kind::F64, &v.real);
    default: {
        // Little-endian: the low bytes of the 64-bit value are the value of the narrower kind.
        int64_t bits = v.integer;
        return newBox(v.kind, &bits);
    }
    }
}

std::string callTypeName(const Value& v) {
    switch (v.kind) {
    case Kind::Enum: {
        Entered entered;
        return callName(enumClass(v.text));
    }
    case Kind::Array: return std::string(factsOf(v.element).typeName) + "[]";
    case Kind::Object: fail("an object argument is named by its class");
    default: return factsOf(v.kind).typeName;
    }
}

const char* fixedTypeName(const Value& v) noexcept {
    switch (v.kind) {
    case Kind::Enum: case Kind::Array: case Kind::Object: return nullptr;
    default: return factsOf(v.kind).typeName;
    }
}

std::string callTypeName(MonoObject* obj) {
    return callName(clr::classOf(obj));
}

std::string assemblyNameOf(MonoObject* obj) {
    MonoAssembly* assembly = mono_image_get_assembly(mono_class_get_image(clr::classOf(obj)));
    char* name = mono_stringify_assembly_name(mono_assembly_get_name(assembly));
    std::string text = name ? name : "";
    mono_free(name);
    return text;
}

std::string fullNameOf(MonoObject* obj) {
    MonoClass* klass = clr::classOf(obj);
    MonoObject* type = reinterpret_cast<MonoObject*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    return toUtf8(reinterpret_cast<MonoString*>(invoke(g_corlib->fullName, type)));
}

MonoObject* targetOf(Id id) {
    if (!id)
        return nullptr;
    MonoObject* target = nullptr;
    check(engine().objectIdTarget(id, &target));
    return target;
}

Id newId(MonoObject* obj) {
    if (!obj)
        return 0;
    intptr_t value = 0;
    check(engine().objectIdAlloc(obj, &value));
    return static_cast<Id>(value);
}

namespace {

Text propertyTypeIn(MonoClass* klass, const std::string& name) {
    for (MonoClass* k = klass; k; k = mono_class_get_parent(k)) {
        MonoProperty* property = mono_class_get_property_from_name(k, name.c_str());
        if (!property)
            continue;
        if (MonoMethod* getter = mono_property_get_get_method(property))
            return callName(mono_class_from_mono_type(mono_signature_get_return_type(mono_method_signature(getter))));
        if (MonoMethod* setter = mono_property_get_set_method(property)) {
            void* iter = nullptr;
            MonoType* last = nullptr;
            while (MonoType* p = mono_signature_get_params(mono_method_signature(setter), &iter))
                last = p;
            if (last)
                return callName(mono_class_from_mono_type(last));
        }
    }
    return std::nullopt;
}

}  // namespace

Text instancePropertyType(Id id, const std::string& name) {
    Entered entered;
    MonoObject* obj = targetOf(id);
    return obj ? propertyTypeIn(clr::classOf(obj), name) : std::nullopt;
}

Text staticPropertyType(const Object& type, const std::string& name) {
    Entered entered;
    MonoObject* obj = unwrap(type);
    if (!obj)
        return std::nullopt;
    return propertyTypeIn(mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(obj))),
                          name);
}

Value text(std::string_view utf8) {
    Value value;
    value.kind = Kind::String;
    value.text.assign(utf8.data(), utf8.size());
    return value;
}

Value time(std::chrono::system_clock::time_point t) {
    Value value;
    value.kind = Kind::Time;
    const auto hundreds = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
        t.time_since_epoch());
    value.integer = kUnixEpochTicks + hundreds.count();
    return value;
}

Arguments::Arguments(const Agent& agent, Values values) : m_agent(agent), m_kept(values.size <= kKept) {
    ids.reserve(values.size + 1);
    if (!m_kept)
        m_more.resize(values.size);
    ids.push_back(0);
    try {
        for (size_t i = 0; i < values.size; ++i) {
            const Value& v = values.data[i];
            Passed& p = passed(m_count++);
            MonoObject* obj;
            if (v.kind == Kind::Object) {
                obj = targetOf(v.object);
                if (obj)
                    p.name = callTypeName(obj);
                else
                    markNull(p);
                ids.push_back(v.object);
            } else {
                p.fixedName = fixedTypeName(v);
                if (!p.fixedName)
                    p.name = callTypeName(v);
                if (v.kind == Kind::Null)
                    markNull(p);
                p.owned = true;
                obj = managedValue(v);
                ids.push_back(m_kept ? 0 : newId(obj));
            }
            if (m_kept)
                m_objects[m_count - 1] = obj;
        }
    } catch (...) {
        freeOwned();
        throw;
    }
}

Arguments::~Arguments() {
    freeOwned();
}

void Arguments::markNull(Passed& p) noexcept {
    p.fixedName = "System.Object";
    p.null = true;
    if (m_count <= 64)
        m_nulls |= uint64_t(1) << (m_count - 1);
}

void Arguments::withIds() {
    if (!m_kept)
        return;
    for (size_t i = 1; i < ids.size(); ++i)
        if (passed(i - 1).owned && !ids[i])
            ids[i] = newId(m_objects[i - 1]);
}

void Arguments::freeOwned() noexcept {
    MonoObject* local = nullptr;
    bool agentRead = false;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i] || (i != kResultSlot && !passed(i - 1).owned))
            continue;
        try {
            if (!agentRead) {
                agentRead = true;
                local = directAgent(unwrap(m_agent.object()));
            }
            if (local)
                check(engine().agentFreeInstance(local, ids::ObjectId{ids[i]}, 0));
            else
                m_agent.freeInstance(ids[i]);
        } catch (...) {
        }
        ids[i] = 0;
    }
}

std::vector<Text> Arguments::typeNames() const {
    std::vector<Text> names;
    names.reserve(m_count + 1);
    names.emplace_back(std::nullopt);
    for (size_t i = 0; i < m_count; ++i)
        names.emplace_back(std::string(passed(i).typeName()));
    return names;
}

void Arguments::appendNames(std::string& key) const {
    for (size_t i = 0; i < m_count; ++i) {
        key += '\n';
        key += passed(i).keyName();
    }
}

bool Arguments::namesAre(std::string_view names) const noexcept {
    for (size_t i = 0; i < m_count; ++i) {
        const std::string_view name = passed(i).keyName();
        if (names.size() < name.size() + 1 || names[0] != '\n' || names.compare(1, name.size(), name) != 0)
            return false;
        names.remove_prefix(name.size() + 1);
    }
    return names.empty();
}

Id Arguments::takeResult() noexcept {
    const Id result = ids[kResultSlot];
    ids[kResultSlot] = 0;
    return result;
}

int64_t readSigned(const Ref& ref, Kind kind) {
    Entered entered;
    return static_cast<int64_t>(fittingInteger(ref, kind).first);
}

uint64_t readUnsigned(const Ref& ref, Kind kind) {
    Entered entered;
    return fittingInteger(ref, kind).first;
}

double readReal(const Ref& ref) {
    Entered entered;
    MonoObject* obj = present(ref, "a floating-point number");
    MonoClass* klass = clr::classOf(obj);
    if (klass == mono_get_double_class())
        return *static_cast<double*>(valueIn(obj));
    if (klass == mono_get_single_class())
        return *static_cast<float*>(valueIn(obj));
    wrongKind(obj, "System.Double or System.Single");
}

std::string readString(const Ref& ref) {
    Entered entered;
    MonoObject* obj = present(ref, "System.String");
    if (clr::classOf(obj) != mono_get_string_class())
        wrongKind(obj, "System.String");
    return toUtf8(reinterpret_cast<MonoString*>(obj));
}

std::chrono::system_clock::time_point readTime(const Ref& ref) {
    Entered entered;
    const Corlib& c = *g_corlib;
    MonoObject* obj = present(ref, "System.DateTime");
    if (clr::classOf(obj) != dateTimeClass())
        wrongKind(obj, "System.DateTime");
    void* value = valueIn(obj);
    // A local time is read as the instant it names; a time of unspecified kind as universal time.
    if (*static_cast<int32_t*>(valueIn(invokeOnValue(c.kind, value))) == kDateTimeKindLocal)
        value = valueIn(invokeOnValue(c.toUniversal, value));
    const int64_t t = *static_cast<int64_t*>(valueIn(invokeOnValue(c.ticks, value)));
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<int64_t, std::ratio<1, 10000000>>(t - kUnixEpochTicks)));
}

std::string readDecimal(const Ref& ref) {
    Entered entered;
    MonoMethod* toString = g_corlib->decimalToString;
    MonoObject* obj = present(ref, "System.Decimal");
    if (clr::classOf(obj) != decimalClass())
        wrongKind(obj, "System.Decimal");
    void* args[] = {invariantCulture()};
    return toUtf8(reinterpret_cast<MonoString*>(invokeOnValue(toString, valueIn(obj), args)));
}

std::string readArray(const Ref& ref, Kind element, size_t elementSize, std::vector<std::string>* texts) {
    Entered entered;
    const std::string wanted = std::string(factsOf(element).typeName) + "[]";
    MonoObject* obj = present(ref, wanted.c_str());
    MonoClass* klass = clr::classOf(obj);
    if (mono_class_get_rank(klass) != 1 || mono_class_get_element_class(klass) != factsOf(element).klass() ||
        mono_type_get_type(mono_class_get_type(klass)) != MONO_TYPE_SZARRAY)
        wrongKind(obj, wanted.c_str());
    MonoArray* array = reinterpret_cast<MonoArray*>(obj);
    const size_t count = mono_array_length(array);
    if (texts) {
        texts->reserve(count);
        for (size_t i = 0; i < count; ++i)
            texts->push_back(toUtf8(mono_array_get(array, MonoString*, i)));
        return {};
    }
    return std::string(mono_array_addr_with_size(array, static_cast<int>(elementSize), 0), count * elementSize);
}

}  // namespace gxhost::detail
