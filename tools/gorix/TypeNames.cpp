// Type names in call form by a small recursive reader of the platform's full names; edit distance; globs.
#include "TypeNames.h"
#include <fnmatch.h>
#include <algorithm>
#include <cctype>

namespace gorix::cli {

namespace {

/// Skips an assembly qualification up to (not past) the ']' that closes it, giving its simple name.
std::string assemblyUpToClose(std::string_view s, size_t& at) {
    while (at < s.size() && (s[at] == ',' || s[at] == ' '))
        ++at;
    const size_t start = at;
    int depth = 0;
    for (; at < s.size(); ++at) {
        if (s[at] == '[')
            ++depth;
        else if (s[at] == ']' && depth-- == 0)
            break;
    }
    std::string_view qualification = s.substr(start, at - start);
    std::string_view simple = qualification.substr(0, qualification.find(','));
    while (!simple.empty() && simple.back() == ' ')
        simple.remove_suffix(1);
    return std::string(simple);
}

std::string readType(std::string_view s, size_t& at) {
    size_t start = at;
    while (at < s.size() && s[at] != '[' && s[at] != ']' && s[at] != ',')
        ++at;
    std::string name(s.substr(start, at - start));
    // Generic arguments: "[[T, asm],[U, asm]]" (full names) or "[T,U]" (the platform's short text).
    if (at + 1 < s.size() && s[at] == '[' && s[at + 1] != ']' && s[at + 1] != ',') {
        ++at;
        std::vector<std::string> args;
        while (at < s.size() && s[at] != ']') {
            if (s[at] == ',' || s[at] == ' ') {
                ++at;
                continue;
            }
            if (s[at] == '[') {
                ++at;
                std::string arg = readType(s, at);
                const std::string assembly = assemblyUpToClose(s, at);
                if (!assembly.empty() && assembly != "mscorlib")
                    arg += ", " + assembly;
                args.push_back(std::move(arg));
                ++at;
            } else {
                args.push_back(readType(s, at));
            }
        }
        ++at;
        std::string list;
        for (const std::string& arg : args)
            list += (list.empty() ? "" : "],[") + arg;
        name += "[[" + list + "]]";
    }
    // Array ranks ("[]", "[,]"), pointers and by-reference marks.
    while (at < s.size() && (s[at] == '[' || s[at] == '*' || s[at] == '&')) {
        if (s[at] != '[') {
            name += s[at++];
            continue;
        }
        size_t close = s.find(']', at);
        if (close == std::string_view::npos)
            break;
        name += std::string(s.substr(at, close - at + 1));
        at = close + 1;
    }
    return name;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Levenshtein distance in a single row: before each update row[j] still belongs to the previous
// character of a, and diagonal keeps the value row[j - 1] had there. "cat" to "cut" is 1; two
// swapped letters cost 2.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string callTypeName(std::string_view name) {
    size_t at = 0;
    std::string out = readType(name, at);
    return at >= name.size() ? out : out + std::string(name.substr(at));
}

std::string closest(std::string_view word, const std::vector<std::string>& candidates) {
    std::string best;
    // With the strict comparison below, 3 admits at most two edits, and the earliest of equally
    // close candidates wins.
    size_t bestDistance = 3;
    for (const std::string& candidate : candidates) {
        // An empty word is a prefix of every candidate, so it is kept out of this case-sensitive
        // test.
        if (!word.empty() && candidate.rfind(word, 0) == 0)
            return candidate;
        size_t distance = editDistance(lower(word), lower(candidate));
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

bool matches(std::string_view name, std::string_view pattern) {
    // A glob must cover the whole name: "int*" does not match "System.Int32", while plain "int"
    // does. An empty pattern matches every name.
    if (pattern.find_first_of("*?[") != std::string_view::npos)
        return fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
    return lower(name).find(lower(pattern)) != std::string::npos;
}

}  // namespace gorix::cli
