// HostValue: the table of scalar kinds with their text both ways, arrays and clusters built of them.
#include "HostValue.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include "Json.h"

namespace gorix::cli {

/// What a scalar's text is read for: its kind's prefix, and the domain whose objects a reference may name.
struct Reading {
    std::string_view kind;
    int32_t domainId;
};

/// One scalar kind: its prefix, the .NET type a host passes it as, its descriptor and its text.
struct Scalar {
    std::string_view prefix;
    std::string_view dotnet;
    gxrt::TypeRef (*make)();
    void (*write)(const Reading& reading, std::string_view text, void* at);  ///< throws std::invalid_argument
    std::string (*format)(const void* at);
    bool reference = false;  ///< a cookie the datum's owner releases
};

namespace {

// Copies through memcpy because a datum need not be aligned: cluster fields are packed, so in
// {u8:1,i32:2} the i32 begins at offset 1, where reading through an int32_t pointer would be
// undefined.
template <typename T>
T loadAt(const void* at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
template <typename T>
void storeAt(void* at, T v) {
    std::memcpy(at, &v, sizeof v);
}

/// A refused text: "TEXT REASON" ("300 is out of range for u8"), an empty text shown as ''.
[[noreturn]] void refuse(std::string_view text, const std::string& reason) {
    throw std::invalid_argument((text.empty() ? std::string("''") : std::string(text)) + " " + reason);
}

template <typename T>
T readNumber(std::string_view kind, std::string_view text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    const bool whole = end == text.data() + text.size();
    if (ec == std::errc::result_out_of_range && whole)
        refuse(text, "is out of range for " + std::string(kind));
    if constexpr (std::is_unsigned_v<T>) {
        // from_chars reads no sign for an unsigned type: a negative number is out of range, not malformed.
        long long negative = 0;
        if (!text.empty() && text.front() == '-' && ec != std::errc()) {
            auto [signedEnd, signedEc] = std::from_chars(text.data(), text.data() + text.size(), negative);
            if (signedEnd == text.data() + text.size() && signedEc != std::errc::invalid_argument)
                refuse(text, "is out of range for " + std::string(kind));
        }
    }
    if (ec != std::errc() || !whole)
        refuse(text, "is not a number of kind " + std::string(kind));
    return v;
}

template <typename T>
void writeNumber(const Reading& reading, std::string_view text, void* at) {
    storeAt(at, readNumber<T>(reading.kind, text));
}

/// A cookie lives in the cookie table of the process that made it, and its values start alike in
/// every process, so a reference number from another run names nothing here (or another object). Only
/// one live in this process for an object of the value's domain is taken; 0 is the null reference.
void writeReference(const Reading& reading, std::string_view text, void* at) {
    const auto cookie = readNumber<gorix::MagicCookie_t>(reading.kind, text);
    if (cookie != 0) {
        const std::optional<gxrt::CookieInfo> live = gxrt::Cookies::Find(cookie);
        if (!live)
            refuse(text, "is not a live reference number of this process: a reference names an object only "
                         "in the run that printed it (ref:0 is null)");
        if (live->domainId != reading.domainId)
            refuse(text, "is a reference number of domain " + std::to_string(live->domainId) + ", not of domain " +
                             std::to_string(reading.domainId));
    }
    storeAt(at, cookie);
}

// For f32 and f64 to_chars gives the shortest text that reads back as the same value. The 64 bytes
// hold that and the 20 digits of the largest u64.
template <typename T>
std::string formatNumber(const void* at) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, loadAt<T>(at));
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

void writeBool(const Reading&, std::string_view text, void* at) {
    if (text == "1" || text == "true")
        storeAt<uint8_t>(at, 1);
    else if (text == "0" || text == "false")
        storeAt<uint8_t>(at, 0);
    else
        refuse(text, "is not a boolean (1, 0, true or false)");
}
std::string formatBool(const void* at) { return loadAt<uint8_t>(at) == 1 ? "1" : "0"; }

void writeString(const Reading&, std::string_view text, void* at) {
    gorix::LStrHandle h = gxrt::Memory::NewString(text);
    if (!h)
        throw std::bad_alloc();
    storeAt(at, h);
}
std::string formatString(const void* at) { return gxrt::Memory::ReadString(loadAt<gorix::LStrHandle>(at)); }

void writePath(const Reading&, std::string_view text, void* at) {
    gorix::Path_t p = gxrt::Paths::Make(text);
    if (!p)
        throw std::invalid_argument("the text is not a path (a path holds no NUL)");
    storeAt(at, p);
}
std::string formatPath(const void* at) { return gxrt::Paths::Text(loadAt<gorix::Path_t>(at)).value_or(""); }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end. For 1904-01-01 the year becomes 1903.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted to round down: year -1 gives
    // era -1 and yoe 399. This keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // (153 * n + 2) / 5 gives the days before the nth month from March: 0, 31, 61 and so on.
    // January is n = 10, which gives 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1904-01-01: 4 * 146097 + 110973 - 719468 = -24107.
    return era * 146097 + doe - 719468;
}
// The exact inverse of daysFromCivil; the two share the March-based year and the constants, so
// neither can be changed alone. Day -24107 gives era 4, doe 110973, yoe 303, doy 306 and so
// 1904-01-01.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: one for each 1460 days, less the one skipped
    // each century, and one for the last day of the era, which would otherwise give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}
// The day number of 1904-01-01, -24107. ATime128 seconds count from that date, so writeTime
// subtracts this and formatTime adds it back.
const int64_t kEpochDays = daysFromCivil(1904, 1, 1);

/// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", UTC.
void writeTime(const Reading&, std::string_view text, void* at) {
    const std::string s(text);
    int y, mo, d, h, mi, sec, used = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 || mo < 1 ||
        mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59)
        refuse(text, "is not a UTC time (YYYY-MM-DDTHH:MM:SS[.f]Z)");
    std::string_view rest = text.substr(static_cast<size_t>(used));
    gorix::ATime128 t{};
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        unsigned __int128 digits = 0, scale = 1;
        size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
            if (n < 18) {
                digits = digits * 10 + static_cast<unsigned>(rest[n] - '0');
                scale *= 10;
            }
            ++n;
        }
        if (n == 0)
            refuse(text, "has a fraction without digits");
        t.fraction = static_cast<uint64_t>((digits << 64) / scale);
        rest.remove_prefix(n);
    }
    if (rest != "Z")
        refuse(text, "is not a UTC time: it must end in Z");
    // The bridge carries a time as a count from 1601 (and a year has four digits here): an earlier
    // one cannot reach .NET.
    if (y < 1601)
        refuse(text, "is out of range for time (1601-01-01T00:00:00Z to 9999-12-31T23:59:59.9999999Z)");
    t.seconds = (daysFromCivil(y, mo, d) - kEpochDays) * 86400 + h * 3600 + mi * 60 + sec;
    storeAt(at, t);
}
std::string formatTime(const void* at) {
    const auto t = loadAt<gorix::ATime128>(at);
    int64_t days = t.seconds / 86400, secs = t.seconds % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int64_t y, m, d;
    civilFromDays(days + kEpochDays, y, m, d);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    std::string text = buffer;
    if (t.fraction) {
        // Seven digits, the resolution of a .NET date-time.
        auto ticks = static_cast<uint64_t>((static_cast<unsigned __int128>(t.fraction) * 10000000u) >> 64);
        std::snprintf(buffer, sizeof buffer, ".%07llu", static_cast<unsigned long long>(ticks));
        std::string fraction = buffer;
        while (fraction.size() > 2 && fraction.back() == '0')
            fraction.pop_back();
        if (fraction != ".0")
            text += fraction;
    }
    return text + "Z";
}

const Scalar kScalars[] = {
    {"i8", "System.SByte", &gxrt::Types::I8, &writeNumber<int8_t>, &formatNumber<int8_t>},
    {"i16", "System.Int16", &gxrt::Types::I16, &writeNumber<int16_t>, &formatNumber<int16_t>},
    {"i32", "System.Int32", &gxrt::Types::I32, &writeNumber<int32_t>, &formatNumber<int32_t>},
    {"i64", "System.Int64", &gxrt::Types::I64, &writeNumber<int64_t>, &formatNumber<int64_t>},
    {"u8", "System.Byte", &gxrt::Types::U8, &writeNumber<uint8_t>, &formatNumber<uint8_t>},
    {"u16", "System.UInt16", &gxrt::Types::U16, &writeNumber<uint16_t>, &formatNumber<uint16_t>},
    {"u32", "System.UInt32", &gxrt::Types::U32, &writeNumber<uint32_t>, &formatNumber<uint32_t>},
    {"u64", "System.UInt64", &gxrt::Types::U64, &writeNumber<uint64_t>, &formatNumber<uint64_t>},
    {"f32", "System.Single", &gxrt::Types::F32, &writeNumber<float>, &formatNumber<float>},
    {"f64", "System.Double", &gxrt::Types::F64, &writeNumber<double>, &formatNumber<double>},
    {"bool", "System.Boolean", &gxrt::Types::Bool, &writeBool, &formatBool},
    {"str", "System.String", &gxrt::Types::String, &writeString, &formatString},
    {"path", "System.String", &gxrt::Types::Path, &writePath, &formatPath},
    {"time", "System.DateTime", &gxrt::Types::Timestamp, &writeTime, &formatTime},
    {"ref", "System.Object", [] { return gxrt::Types::Refnum(); }, &writeReference, &formatNumber<uint32_t>, true},
};

/// .NET types a host maps onto a scalar kind besides the one each kind is passed as.
const std::pair<std::string_view, std::string_view> kAliases[] = {
    {"System.Char", "u16"},
    {"System.Decimal", "f64"},
};

// Returns null for an unknown kind; the caller decides whether that is an error.
const Scalar* scalarNamed(std::string_view prefix) {
    for (const Scalar& s : kScalars)
        if (s.prefix == prefix)
            return &s;
    return nullptr;
}

// The aliases are tried first. Leaving out path makes System.String map to str, since a type name
// alone cannot tell that a path was meant. Null means no scalar fits, and forType then uses a
// reference.
const Scalar* scalarFor(std::string_view dotnet) {
    for (const auto& [name, prefix] : kAliases)
        if (name == dotnet)
            return scalarNamed(prefix);
    for (const Scalar& s : kScalars)
        if (s.dotnet == dotnet && s.prefix != "path")
            return &s;
    return nullptr;
}

/// Splits at separators outside braces.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}')
            --depth;
        else if (text[i] == separator && depth == 0) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(text.substr(start));
    return parts;
}

/// The element count of an array block's dimension sizes, or -1 when it does not fit an int32.
int64_t countOf(const uint8_t* block, int32_t rank) {
    // The block starts with one int32 size for each dimension. A negative size also gives -1.
    int64_t n = 1;
    for (int32_t d = 0; d < rank; ++d) {
        const auto size = loadAt<int32_t>(block + 4 * d);
        if (size < 0)
            return -1;
        // Checked after each factor, so both factors are at most INT32_MAX and the 64-bit product
        // cannot overflow. Sizes 65536 and 65536 give 4294967296, which is refused.
        n *= size;
        if (n > INT32_MAX)
            return -1;
    }
    return n;
}

// Releases the cookies inside a datum and leaves its memory alone, so it has to run before the
// descriptor frees the array handles it reads through. Zero cookies are skipped, which is why
// zeroed data needs no special care.
void releaseCookies(const HostValue::Shape& shape, const uint8_t* at) {
    if (!shape.fields.empty() || !shape.scalar) {
        // Fields lie back to back with no padding, so each begins where the previous one's size
        // ends. formatShape walks in the same way, and parse lays clusters out to match.
        const uint8_t* p = at;
        for (const HostValue::Shape& field : shape.fields) {
            releaseCookies(field, p);
            p += field.size;
        }
        return;
    }
    if (!shape.scalar->reference)
        return;
    if (shape.rank == 0) {
        if (auto cookie = loadAt<gorix::MagicCookie_t>(at))
            gxrt::Cookies::Release(cookie);
        return;
    }
    auto h = loadAt<gorix::GXHandle>(at);
    if (!h || !*h)
        return;
    const int64_t n = countOf(*h, shape.rank);
    const uint8_t* element = *h + gorix::ArrayHeaderSize(shape.rank);
    // A count of -1 runs the loop zero times, so an array with unusable sizes releases nothing.
    for (int64_t i = 0; i < n; ++i, element += shape.elementSize)
        if (auto cookie = loadAt<gorix::MagicCookie_t>(element))
            gxrt::Cookies::Release(cookie);
}

std::string formatShape(const HostValue::Shape& shape, const uint8_t* at);

std::string formatArray(const HostValue::Shape& shape, const uint8_t* at) {
    std::string head(static_cast<size_t>(shape.rank), '[');
    head += shape.scalar->prefix;
    head += std::string(static_cast<size_t>(shape.rank), ']');
    head += ':';
    auto h = loadAt<gorix::GXHandle>(at);
    // A null handle is an empty array and prints only its head, "[i32]:", which parse reads back
    // as an empty array.
    if (!h || !*h)
        return head;
    const int64_t n = countOf(*h, shape.rank);
    if (n < 0)
        return head + "?";
    const int64_t last = loadAt<int32_t>(*h + 4 * (shape.rank - 1));
    const auto size = static_cast<size_t>(shape.elementSize);
    const uint8_t* element = *h + gorix::ArrayHeaderSize(shape.rank);
    for (int64_t i = 0; i < n; ++i, element += size) {
        if (i > 0)
            head += (last > 0 && i % last == 0) ? ';' : ',';
        head += shape.scalar->format(element);
    }
    return head;
}

std::string formatShape(const HostValue::Shape& shape, const uint8_t* at) {
    if (!shape.scalar) {
        std::string text = "{";
        const uint8_t* p = at;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            if (i)
                text += ',';
            text += formatShape(shape.fields[i], p);
            p += shape.fields[i].size;
        }
        return text + "}";
    }
    if (shape.rank)
        return formatArray(shape, at);
    return std::string(shape.scalar->prefix) + ":" + shape.scalar->format(at);
}

/// One scalar as a JSON value: numbers bare (a float that is no finite number as a string), booleans as
/// true or false, everything else as a string.
std::string jsonScalar(const Scalar& scalar, const uint8_t* at) {
    const std::string text = scalar.format(at);
    if (scalar.prefix == "bool")
        return text == "1" ? "true" : "false";
    if (scalar.prefix == "str" || scalar.prefix == "path" || scalar.prefix == "time")
        return jsonString(text);
    const bool isFloat = scalar.prefix == "f32" || scalar.prefix == "f64";
    if (isFloat && !std::isfinite(scalar.prefix == "f32" ? loadAt<float>(at) : loadAt<double>(at)))
        return jsonString(text);
    return text;
}

std::string jsonArray(const HostValue::Shape& shape, const uint8_t* at) {
    auto h = loadAt<gorix::GXHandle>(at);
    const int64_t n = (!h || !*h) ? 0 : countOf(*h, shape.rank);
    if (n < 0)
        return "null";
    if (n == 0)
        return "[]";
    const int64_t last = loadAt<int32_t>(*h + 4 * (shape.rank - 1));
    std::string text = shape.rank == 2 ? "[[" : "[";
    const uint8_t* element = *h + gorix::ArrayHeaderSize(shape.rank);
    for (int64_t i = 0; i < n; ++i, element += shape.elementSize) {
        if (i > 0)
            text += (shape.rank == 2 && last > 0 && i % last == 0) ? "],[" : ",";
        text += jsonScalar(*shape.scalar, element);
    }
    return text + (shape.rank == 2 ? "]]" : "]");
}

std::string jsonShape(const HostValue::Shape& shape, const uint8_t* at) {
    if (!shape.scalar) {
        std::string text = "{\"kind\":\"cluster\",\"value\":[";
        const uint8_t* p = at;
        for (size_t i = 0; i < shape.fields.size(); ++i) {
            text += (i ? "," : "") + jsonShape(shape.fields[i], p);
            p += shape.fields[i].size;
        }
        return text + "]}";
    }
    std::string kind = std::string(static_cast<size_t>(shape.rank), '[') + std::string(shape.scalar->prefix) +
                       std::string(static_cast<size_t>(shape.rank), ']');
    return "{\"kind\":" + jsonString(kind) +
           ",\"value\":" + (shape.rank ? jsonArray(shape, at) : jsonScalar(*shape.scalar, at)) + "}";
}

/// Splits an "enum:" value's members at '|' and ','.
std::vector<std::string_view> enumParts(std::string_view body) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= body.size(); ++i)
        if (i == body.size() || body[i] == '|' || body[i] == ',') {
            parts.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

}  // namespace

// A datum of no bytes (the empty cluster) still gets a location: the bridge reads a null location as null.
HostValue::HostValue(Shape shape, gxrt::TypeRef type)
    : m_shape(std::move(shape)), m_type(std::move(type)),
      m_data(std::max<size_t>(static_cast<size_t>(m_type.dataSize()), 1), 0) {
    m_shape.size = m_type.dataSize();
    if (m_shape.rank)
        m_shape.elementSize = m_shape.scalar->make().dataSize();
}

HostValue::HostValue(HostValue&& other) noexcept
    : m_shape(std::move(other.m_shape)), m_typeName(std::move(other.m_typeName)), m_type(std::move(other.m_type)),
      m_data(std::move(other.m_data)) {}

HostValue& HostValue::operator=(HostValue&& other) noexcept {
    if (this != &other) {
        release();
        m_shape = std::move(other.m_shape);
        m_typeName = std::move(other.m_typeName);
        m_type = std::move(other.m_type);
        m_data = std::move(other.m_data);
    }
    return *this;
}

HostValue::~HostValue() { release(); }

// May run more than once: clearing m_data marks the value as released. Cookies go first, because
// disposing of the data frees the arrays that hold them.
void HostValue::release() noexcept {
    if (!m_type || m_data.empty())
        return;
    try {
        releaseCookies(m_shape, m_data.data());
    } catch (...) {
        // A datum that cannot be walked still goes back through its descriptor below.
    }
    gxrt::Types::DisposeData(m_type, m_data.data());
    m_data.clear();
}

HostValue HostValue::parseEnum(std::string_view text, std::string_view body, int32_t domainId,
                               const EnumLookup& enums) {
    const std::vector<std::string_view> parts = enumParts(body);
    const size_t dot = parts.front().rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        refuse(text, "is not an enumeration value (enum:NAMESPACE.TYPE.MEMBER, members joined with | or ,)");
    const std::string typeName(parts.front().substr(0, dot));
    std::optional<EnumType> type = enums ? enums(typeName) : std::nullopt;
    if (!type)
        refuse(typeName, "is not an enumeration type of the core library or the call's assembly");
    const Scalar* scalar = scalarFor(type->underlying);
    if (!scalar)
        refuse(typeName, "has an underlying type gorix cannot pass (" + type->underlying + ")");
    int64_t bits = 0;
    for (std::string_view part : parts) {
        // A member after the first may repeat the type's name or stand alone.
        if (part.size() > typeName.size() && part.substr(0, typeName.size()) == typeName && part[typeName.size()] == '.')
            part.remove_prefix(typeName.size() + 1);
        auto member = std::find_if(type->members.begin(), type->members.end(),
                                   [&](const auto& m) { return m.first == part; });
        if (member == type->members.end()) {
            std::string names;
            for (const auto& m : type->members)
                names += (names.empty() ? "" : " ") + m.first;
            refuse(part, "is not a member of " + typeName + " (" + names + ")");
        }
        bits |= member->second;
    }
    HostValue value(Shape{scalar, 0, {}}, scalar->make());
    value.m_typeName = type->typeName;
    // The members' values fit the underlying type, and so does their union.
    const std::string number = scalar->prefix.front() == 'u' ? std::to_string(static_cast<uint64_t>(bits))
                                                              : std::to_string(bits);
    scalar->write({scalar->prefix, domainId}, number, value.data());
    return value;
}

HostValue HostValue::parse(std::string_view text, int32_t domainId, const EnumLookup& enums) {
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            refuse(text, "is not a cluster: it must end in }");
        std::vector<HostValue> fields;
        const std::string_view inner = text.substr(1, text.size() - 2);
        if (!inner.empty())
            for (std::string_view part : split(inner, ','))
                fields.push_back(parse(part, domainId, enums));
        Shape shape;
        std::vector<gxrt::TypeArg> types;
        for (const HostValue& f : fields) {
            shape.fields.push_back(f.m_shape);
            types.emplace_back(f.m_type);
        }
        HostValue cluster(std::move(shape), gxrt::Types::Cluster(types));
        // The elements' data moves into the cluster; what stays behind is zero and owns nothing.
        size_t offset = 0;
        for (HostValue& f : fields) {
            const auto size = static_cast<size_t>(f.m_shape.size);
            std::memcpy(cluster.m_data.data() + offset, f.m_data.data(), size);
            offset += size;
            std::fill(f.m_data.begin(), f.m_data.end(), 0);
        }
        return cluster;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        refuse(text, "is not a value: a value is KIND:TEXT (i32:5, [i32]:1,2, {i32:1,str:a})");
    std::string_view kind = text.substr(0, colon), body = text.substr(colon + 1);
    if (kind == "enum")
        return parseEnum(text, body, domainId, enums);
    int32_t rank = 0;
    while (kind.size() >= 2 && kind.front() == '[' && kind.back() == ']') {
        kind = kind.substr(1, kind.size() - 2);
        ++rank;
    }
    const Scalar* scalar = scalarNamed(kind);
    if (!scalar)
        refuse(kind, "is not a kind (i8 i16 i32 i64 u8 u16 u32 u64 f32 f64 bool str path time ref enum)");
    if (rank == 0) {
        HostValue value(Shape{scalar, 0, {}}, scalar->make());
        scalar->write({scalar->prefix, domainId}, body, value.data());
        return value;
    }
    if (rank > 2)
        refuse(text, "is not a value: arrays have one or two dimensions");
    // Rows split at ';', elements at ','; an empty text is an empty array.
    std::vector<std::vector<std::string_view>> rows;
    if (!body.empty())
        for (std::string_view row : split(body, rank == 2 ? ';' : '\0'))
            rows.push_back(split(row, ','));
    std::vector<int32_t> sizes;
    if (rank == 1)
        sizes = {rows.empty() ? 0 : static_cast<int32_t>(rows[0].size())};
    else
        sizes = {static_cast<int32_t>(rows.size()), rows.empty() ? 0 : static_cast<int32_t>(rows[0].size())};
    for (const auto& row : rows)
        if (static_cast<int32_t>(row.size()) != sizes.back())
            refuse(text, "has rows of different lengths");
    gxrt::TypeRef element = scalar->make();
    HostValue value(Shape{scalar, rank, {}}, gxrt::Types::Array(element, rank));
    storeAt(value.data(), gxrt::Arrays::New(element, sizes));
    const auto h = loadAt<gorix::GXHandle>(value.data());
    size_t index = 0;
    for (const auto& row : rows)
        for (std::string_view item : row)
            scalar->write({scalar->prefix, domainId}, item, gxrt::Arrays::Element(h, rank, element, index++));
    return value;
}

// Gives a zero value of the kind that fits a parameter: numbers are 0 and arrays have a null
// handle. An enumeration uses its underlying type, so one based on System.Int32 becomes i32. A
// type that matches no scalar becomes a reference.
HostValue HostValue::forType(const gorix::GXTypeInfo& info) {
    const bool isEnum = (info.flags & (info.arrayRank > 0 ? gorix::kTypeIsEnumArray : gorix::kTypeIsEnum)) != 0;
    const char* name = info.arrayRank > 0 ? info.elementTypeName : info.typeName;
    const Scalar* scalar = nullptr;
    if (isEnum && info.pEnumInfo && info.pEnumInfo->underlyingTypeName)
        scalar = scalarFor(info.pEnumInfo->underlyingTypeName);
    // Also reached by an enumeration whose record or underlying type name is absent or unknown.
    if (!scalar && name)
        scalar = scalarFor(name);
    if (!scalar)
        scalar = scalarNamed("ref");
    if (info.arrayRank > 0)
        return HostValue(Shape{scalar, info.arrayRank, {}}, gxrt::Types::Array(scalar->make(), info.arrayRank));
    return HostValue(Shape{scalar, 0, {}}, scalar->make());
}

std::string HostValue::typeName() const {
    if (!m_typeName.empty())
        return m_typeName;
    if (!m_shape.scalar)
        return "System.Object[]";
    std::string name(m_shape.scalar->dotnet);
    if (m_shape.rank)
        name += "[" + std::string(static_cast<size_t>(m_shape.rank - 1), ',') + "]";
    return name;
}

std::string HostValue::format() const { return formatShape(m_shape, m_data.data()); }

std::string HostValue::json() const { return jsonShape(m_shape, m_data.data()); }

// An array of references is not itself a reference, so cookie returns 0 for it.
bool HostValue::isReference() const noexcept {
    return m_shape.scalar && m_shape.scalar->reference && m_shape.rank == 0;
}

// The value keeps ownership of the cookie it returns and releases it when destroyed, so the number
// is of use only while the value lives.
gorix::MagicCookie_t HostValue::cookie() const {
    return isReference() ? loadAt<gorix::MagicCookie_t>(m_data.data()) : 0;
}

}  // namespace gorix::cli
