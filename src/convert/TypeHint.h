// What a type hint asks of a conversion to a managed object, worked out once per hint.
#pragma once
#include <mono/metadata/object.h>

namespace convert {

/// The managed type a value will be used as (a parameter, an element or a return type), or none.
/// Lives on the stack only: it holds the runtime's objects.
class TypeHint {
public:
    /// No hint: the plain conversion.
    TypeHint() noexcept = default;
    /// The hint a System.Type gives (null: no hint).
    static TypeHint of(MonoObject* type);

    /// The System.Type given, or null.
    MonoObject* type() const noexcept { return m_type; }
    /// Exactly System.Char (a by-reference type does not count).
    bool isChar() const noexcept { return m_isChar; }
    /// Exactly System.Decimal (a by-reference type does not count).
    bool isDecimal() const noexcept { return m_isDecimal; }
    /// The enumeration that values become members of: the hint itself, or the element type of a
    /// by-reference hint; null for none.
    MonoObject* enumeration() const noexcept { return m_enumeration; }

    /// The value as the hint wants it: a member of the enumeration with the same number, else the
    /// value itself (Enum.ToObject's failures pass).
    MonoObject* apply(MonoObject* value) const;

private:
    MonoObject* m_type = nullptr;
    MonoObject* m_enumeration = nullptr;
    bool m_isChar = false;
    bool m_isDecimal = false;
};

}  // namespace convert
