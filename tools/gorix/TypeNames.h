// Type names as the command line prints them, and its small text matchers (suggestions, patterns).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace gorix::cli {

/// A type name as a call writes it: the platform's full name with each generic argument in double
/// brackets by its own such name, qualified by its assembly's simple name outside the core library
/// ("System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=...]]" is
/// "System.Collections.Generic.List`1[[System.Int32]]", an argument of System.Xml "[[System.Xml.XmlNode,
/// System.Xml]]"); the platform's short text of a type over generic parameters ("IEnumerable`1[T]") the
/// same way; array, pointer and by-reference marks kept.
std::string callTypeName(std::string_view name);

/// The candidate closest to a mistyped word (a prefix of it, or at most two edits away), or "" for none.
std::string closest(std::string_view word, const std::vector<std::string>& candidates);

/// Whether a name matches a pattern, ignoring letter case: a glob when the pattern holds * ? or [,
/// else a part of the name.
bool matches(std::string_view name, std::string_view pattern);

}  // namespace gorix::cli
