// Binding of host functions seen from outside: child processes that reach each discovery outcome and
// each fatal exit, checked by their exact standard error line, their output and their exit code.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Runs a program of the build's bin folder with the arguments and collects what it printed.
Outcome run(const std::string& program, const std::vector<std::string>& args) {
    std::string base = ::testing::TempDir() + "/binding_" + std::to_string(getpid());
    std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = std::string(GORIX_BIN_DIR) + "/" + program;
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return outcome;
}

const std::string kPartial = std::string(GORIX_BIN_DIR) + "/libpartial_host.so";
const std::string kNotGorix = "Fatal Error: GORIX.LIB was not called from a Gorix process.\n";
const std::string kNoBstr = "Fatal Error: GORIX.LIB could not locate \"BSTRToGXStr\".\n";

struct Case {
    const char* name;
    const char* program;
    const char* mode;
    bool withPartial;
    int exitCode;
    std::string out, err;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Binding : public ::testing::TestWithParam<Case> {};

TEST_P(Binding, ChildSeesTheExpectedModule) {
    const Case& c = GetParam();
    std::vector<std::string> args{c.mode};
    if (c.withPartial)
        args.push_back(kPartial);
    Outcome outcome = run(c.program, args);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, Binding,
    ::testing::Values(
        // No host module anywhere: the first host function called ends the process.
        Case{"NoHostModule", "host_probe", "none", false, 1, "", kNotGorix},
        // A global library exporting the marker is not the executable and not libgxrt.so.
        Case{"MarkerOnlyInALibrary", "host_probe", "global", true, 1, "", kNotGorix},
        // The named module serves what it has; BSTRToGXStr, absent, is looked up only when called.
        Case{"NamedModuleLacksFunction", "host_probe", "named", true, 1, "disposed partial 1 program 0\n", kNoBstr},
        // A bound function stays bound after the name is withdrawn; unbound ones go back to discovery.
        Case{"NullModuleReturnsToDiscovery", "host_probe", "reset", true, 1, "disposed partial 2 program 0\n",
             kNotGorix},
        // An executable exporting AZNewHandle (no gGXRTVersion) is the host module itself.
        Case{"ExecutableIsHost", "host_probe_exports", "program", false, 0, "disposed program 1\n", ""},
        // A named module wins over an executable that is a host runtime.
        Case{"NamedModuleWinsOverExecutable", "host_probe_exports", "named", true, 1,
             "disposed partial 1 program 0\n", kNoBstr}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
