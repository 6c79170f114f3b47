// Typed host values of the command line ("i32:5", "[[f64]]:1,2;3,4", "{i32:1,str:a}") as gxrt data.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "gorix/Records.h"
#include "gorix/gxrt.h"

namespace gorix::cli {

struct Scalar;

/// An enumeration as an "enum:" value names it: the name it is passed with, its underlying integer
/// type and its members.
struct EnumType {
    std::string typeName;    ///< the assembly-qualified name the call passes as the parameter type
    std::string underlying;  ///< the underlying integer type's full name, "System.Int32"
    std::vector<std::pair<std::string, int64_t>> members;
};
/// Finds the enumeration of a full name ("System.IO.FileMode"), or nothing.
using EnumLookup = std::function<std::optional<EnumType>(const std::string& fullName)>;

/// One host datum in gxrt memory with its descriptor, owned: when it goes, the cookies it holds are
/// released and everything else it owns is disposed through the descriptor. Move-only.
class HostValue {
public:
    /// Parses "KIND:TEXT": a scalar (i8 … u64, f32, f64, bool, str, path, time, ref), an array
    /// "[KIND]:a,b" or "[[KIND]]:a,b;c,d", or a cluster "{KIND:TEXT,…}" of scalars and clusters.
    /// A reference number other than 0 must be a cookie live in this process for an object of the
    /// domain domainId (the 32-bit value the cookie was made with). "enum:NS.TYPE.MEMBER" is an
    /// enumeration member, "enum:NS.TYPE.A|B" (or A,B outside a cluster) flags joined: the datum is
    /// the members' underlying integer, passed with the enumeration's type name, found through enums.
    /// Throws std::invalid_argument naming what is wrong.
    static HostValue parse(std::string_view text, int32_t domainId, const EnumLookup& enums = {});
    /// An empty datum of the type a host picks for a .NET type from its type information: the
    /// scalar of a number, boolean, character, string or date-time (an enumeration by its underlying
    /// type), an array of those, and a managed-object reference number for any other type.
    static HostValue forType(const gorix::GXTypeInfo& info);

    HostValue(HostValue&& other) noexcept;
    HostValue& operator=(HostValue&& other) noexcept;
    HostValue(const HostValue&) = delete;
    HostValue& operator=(const HostValue&) = delete;
    ~HostValue();

    /// The descriptor (still owned by this).
    gorix::IgxTypeDescriptor* descriptor() const noexcept { return m_type.get(); }
    /// The datum's location.
    void* data() noexcept { return m_data.data(); }
    /// The .NET type a host passes the value as: "System.Int32", "System.Double[,]", "System.Object[]".
    std::string typeName() const;
    /// The datum as text in the syntax parse reads ("i32:5", "[str]:a,b", "ref:7").
    std::string format() const;
    /// The datum as one JSON object, {"kind":"i32","value":5}: numbers as numbers (a float that is no
    /// finite number as its text), booleans, texts, paths and times as strings, arrays as (nested)
    /// arrays, a cluster's elements as an array of such objects.
    std::string json() const;
    /// Whether the datum is a managed-object reference number, and the cookie it holds (0 for none).
    bool isReference() const noexcept;
    gorix::MagicCookie_t cookie() const;

    /// The shape of a datum: a scalar, an array of rank dimensions of scalars, or a cluster.
    struct Shape {
        const Scalar* scalar = nullptr;  ///< null for a cluster
        int32_t rank = 0;                ///< 0: not an array
        std::vector<Shape> fields;       ///< a cluster's elements
        int32_t size = 0;                ///< bytes of the datum
        int32_t elementSize = 0;         ///< bytes of an array's element
    };

private:
    HostValue(Shape shape, gxrt::TypeRef type);
    static HostValue parseEnum(std::string_view text, std::string_view body, int32_t domainId,
                               const EnumLookup& enums);
    void release() noexcept;

    Shape m_shape;
    std::string m_typeName;  ///< an enumeration's name, which the datum is passed as instead of its kind's
    gxrt::TypeRef m_type;
    std::vector<uint8_t> m_data;
};

}  // namespace gorix::cli
