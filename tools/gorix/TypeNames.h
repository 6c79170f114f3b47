// Type names as the command line prints them, and its small text matchers (suggestions, patterns).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace gorix::cli {

/// A type name as a reader writes it: the arity marks of generic types dropped and their arguments in
/// angle brackets without their assemblies ("System.Collections.Generic.List`1[[System.Int32, mscorlib,
/// ...]]" is "System.Collections.Generic.List<System.Int32>"); array and by-reference marks kept.
std::string shortTypeName(std::string_view name);

/// The candidate closest to a mistyped word (a prefix of it, or at most two edits away), or "" for none.
std::string closest(std::string_view word, const std::vector<std::string>& candidates);

/// Whether a name matches a pattern, ignoring letter case: a glob when the pattern holds * ? or [,
/// else a part of the name.
bool matches(std::string_view name, std::string_view pattern);

}  // namespace gorix::cli
