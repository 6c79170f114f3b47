// `gorix shell`: commands one a line, with values kept under names between them.
#pragma once
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace gorix::cli {

/// A session reads commands one a line: the words of a gorix command line (quoted with ' or " where
/// they hold blanks), "$NAME = COMMAND" to keep the result of new or call, "$NAME" to show a kept
/// value, "free $NAME", and "exit". Blank lines and lines whose first word starts with # are skipped.
/// A line that fails prints its failure and the session goes on. Every kept identifier is freed when
/// its name is kept again, freed, or the session ends.
class Session {
public:
    /// Reads the lines until the input ends (or "exit"); a prompt goes to out before each line when the
    /// input is a terminal. A failure is followed by "NAME:LINE: failed (status S): LINE" when name is not
    /// empty. The exit
    /// status: 0 when every line succeeded, else the highest status a line gave.
    static int run(std::istream& in, const std::string& name, std::ostream& out, std::ostream& notes);
    /// The same over a file; 2 when it cannot be read.
    static int runFile(const std::string& path, std::ostream& out, std::ostream& notes);
    /// A line's words: blanks separate them, quotes ('...' or "...") keep blanks inside one, and a
    /// backslash keeps the next character outside single quotes. std::invalid_argument for an unclosed
    /// quote.
    static std::vector<std::string> words(const std::string& line);
};

}  // namespace gorix::cli
