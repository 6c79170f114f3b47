// One member of a type as `gorix members` lists it: as a line of text or as one JSON object.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace gorix::cli {

/// A parameter: how it passes ("", "ref", "out", "in", with "[optional] " or "[lcid] " before), its
/// type as calls write it, and its name.
struct MemberParameter {
    std::string mode, type, name;
};

/// A constructor, method, generic method, operator, property, field or event.
struct MemberLine {
    std::string name;
    bool isStatic = false;
    std::optional<std::string> type;          ///< a method's or event's result, a property's or field's type
    std::vector<std::string> typeParameters;  ///< a generic method's
    std::optional<std::vector<MemberParameter>> parameters;  ///< none for a property or field
    bool readable = false, writable = false, field = false;  ///< a property's or field's access

    /// "static R Name[[T]](ref A a, B b)", "R Name { get; set; }", "R Name  (read-only field)".
    std::string text() const;
    /// {"group":GROUP,"name":...,"static":...,"type":...,"typeParameters":[...],"parameters":[{"mode":...,
    /// "type":...,"name":...}],"readable":...,"writable":...}, the keys that apply.
    std::string json(const std::string& group) const;
};

}  // namespace gorix::cli
