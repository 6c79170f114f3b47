// The gorix commands (new, call, gac, types, members, watch, shell) as one command line reads them, for
// the program's own command line and for each line of a session alike.
#pragma once
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>
#include "Kept.h"
#include "Watch.h"
#include "gorix/gxhost.h"

namespace gorix::cli {

/// Exit statuses: 1 the bridge failed, or the type or member is not there; 2 the command line is wrong.
inline constexpr int kFailed = 1, kUsage = 2;

/// One command line: read (parse), then carried out (run). Results go to standard output, counts,
/// notes and failures to standard error.
class Commands {
public:
    /// kept: the session's values, which "$name" words name (null outside a session).
    explicit Commands(Kept* kept = nullptr);
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    /// Reads the words after "gorix". The exit status when the line is done with already (help and
    /// version printed, a mistake reported); nothing when run should follow.
    std::optional<int> parse(std::vector<std::string> words);
    /// Carries out what parse read; the exit status. With keepAs (a session's "$name = COMMAND") the
    /// result of new or call is kept under that name instead of printed.
    int run(const std::string& keepAs = "");
    /// The demonstration of the bare command: each line shown, then run as gorix runs it.
    static int demonstrate();

private:
    int dispatch(const std::string& keepAs);
    int callMember(const std::string& keepAs);
    int createObject(const std::string& keepAs);
    int usage(const std::string& what) const;
    std::string chosen() const;

    Kept* m_kept;
    CLI::App m_app{"gorix: use .NET objects through the Korrand.Gorix bridge (no command: a short demonstration)"};
    CLI::App *m_new, *m_call, *m_gac, *m_types, *m_members, *m_watch, *m_shell;
    std::string m_type, m_assembly = "mscorlib", m_member, m_pattern, m_browsed, m_memberAssembly = "mscorlib";
    std::string m_script;
    std::optional<std::string> m_path;
    std::vector<std::string> m_args;
    bool m_instance = false, m_json = false;
    int32_t m_classFlags = 0;
    WatchRequest m_watched;
};

}  // namespace gorix::cli
