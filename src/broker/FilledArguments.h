// FilledArguments: a call's arguments as the chosen method or constructor takes them (ArgumentFill).
#pragma once
#include <cstddef>
#include <mono/metadata/object.h>
#include "broker/MemberPlan.h"
#include "clr/Box.h"

namespace broker {

/// The argument list of a call whose member fills parameters the call did not give: the remaining
/// optional ones as Type.Missing (reflection puts their defaults there), or the trailing arguments
/// packed into the params array, each converted to its element type as reflection converts it. Kept in
/// the calling frame while the member runs, so a collection sees both arrays.
class FilledArguments {
public:
    /// argument(i) gives argument i of the call's n.
    template <typename Argument>
    FilledArguments(const ArgumentFill& fill, size_t n, const Argument& argument)
        : m_fixed(fill.kind == ArgumentFill::Kind::Params ? fill.parameters - 1 : n) {
        m_list = clr::newObjectArray(fill.parameters);
        for (size_t i = 0; i < m_fixed; ++i)
            clr::setElement(m_list, i, argument(i));
        if (fill.kind == ArgumentFill::Kind::Params) {
            m_packed = newArray(fill.element, n - m_fixed);
            for (size_t i = m_fixed; i < n; ++i)
                setValue(m_packed, i - m_fixed, argument(i));
            clr::setElement(m_list, m_fixed, reinterpret_cast<MonoObject*>(m_packed));
        } else {
            MonoObject* missing = missingValue();
            for (size_t i = n; i < fill.parameters; ++i)
                clr::setElement(m_list, i, missing);
        }
    }
    FilledArguments(const FilledArguments&) = delete;
    FilledArguments& operator=(const FilledArguments&) = delete;

    /// The list the member is invoked with.
    MonoArray* list() const noexcept { return m_list; }
    /// Argument i of the call as the member left it: its place in the list, or in the params array.
    MonoObject* after(size_t i) const {
        return i < m_fixed ? clr::element(m_list, i) : getValue(m_packed, i - m_fixed);
    }

private:
    static MonoArray* newArray(MonoClass* element, size_t n);
    static void setValue(MonoArray* array, size_t i, MonoObject* value);
    static MonoObject* getValue(MonoArray* array, size_t i);
    static MonoObject* missingValue();

    size_t m_fixed;
    MonoArray* m_list = nullptr;
    MonoArray* m_packed = nullptr;
};

}  // namespace broker
