// gorix shell in this process: kept values, calls on them, enumeration arguments, a line that fails
// without ending the session, an event of a kept object, and every identifier freed at the end.
#include <gtest/gtest.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <regex>
#include <thread>
#include "Session.h"
#include "support/LiveGuard.h"
#include "support/Runtime.h"

namespace {

using gorix::cli::Session;

/// What a session printed on standard output and standard error, and how it ended.
struct Ran {
    int status;
    std::string out, err;
};

Ran runScript(const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    int status = 0;
    try {
        status = Session::run(in, "script", std::cout, std::cerr);
    } catch (...) {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        throw;
    }
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    // A reference number differs from run to run.
    return {status, std::regex_replace(out.str(), std::regex("ref:[1-9][0-9]*"), "ref:N"), err.str()};
}

class SessionTest : public test::LiveGuard {
protected:
    gxhost::Runtime& runtime = test::runtime();
    // The default agent holds an identifier of its own from its first use on.
    const int64_t identifiersBefore = (runtime.defaultAgent(), runtime.liveObjectIds());
    void TearDown() override {
        EXPECT_EQ(runtime.liveObjectIds(), identifiersBefore);
        LiveGuard::TearDown();
    }
};

TEST_F(SessionTest, KeptValuesServeLaterLinesAndAreFreedWhenReplacedOrAtTheEnd) {
    const Ran ran = runScript(R"(# kept values
$sb = new System.Text.StringBuilder str:ab

call $sb Append str:x
$n = call $sb Length
$n
call System.Math Max $n i32:1
$sb = new System.Text.StringBuilder str:second
$s = call $sb ToString
call System.String Concat $s $s
call $sb Nope
call System.Convert ToInt32 'enum:System.IO.FileAccess.Read|Write'
call System.Convert ToInt32 enum:System.IO.FileMode.Nope
$w = new System.IO.FileSystemWatcher -a System
call $w NotifyFilter enum:System.IO.NotifyFilters.FileName|DirectoryName
call $w NotifyFilter
free $s
$s
)");
    EXPECT_EQ(ran.out, "ref:N  (System.Text.StringBuilder: abx)\n"
                       "i32:3\n"
                       "i32:3\n"
                       "str:secondsecond\n"
                       "i32:3\n"
                       "i32:3\n")
        << ran.err;
    EXPECT_NE(ran.err.find("gorix: System.Text.StringBuilder has no public instance method, property or field Nope\n"
                           "script:11: failed (status 1): call $sb Nope\n"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("Nope is not a member of System.IO.FileMode"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("script:18: failed (status 2): $s\n"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.status, 2);
}

TEST_F(SessionTest, LinesThatAreNoCommandsFailAlone) {
    const Ran ran = runScript("$x = members System.String\n$x = \ncal System.Math Max\n'open\ncall System.Math Max i32:1 i32:2\n");
    EXPECT_EQ(ran.out, "i32:2\n");
    for (const char* expected : {"only new and call give a value to keep in $x", "$x = needs a command",
                                 "did you mean 'call'?", "a quote ' is not closed"})
        EXPECT_NE(ran.err.find(expected), std::string::npos) << expected << " in " << ran.err;
    EXPECT_EQ(ran.status, 2);
}

/// A session that sets a FileSystemWatcher up on a new folder, watches one Created event with the
/// arguments expanded, and ends; files keep coming in the folder until it is done.
Ran watchAFolder(std::string& folder) {
    char name[] = "/tmp/gorix-session-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    folder = name;
    std::atomic<bool> done{false};
    std::thread creator([&] {
        for (int i = 0; !done && i < 200; ++i) {
            std::ofstream(folder + "/f" + std::to_string(i)) << "x";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const Ran ran = runScript("$w = new System.IO.FileSystemWatcher -a System\ncall $w Path str:" + folder +
                              "\ncall $w EnableRaisingEvents bool:true\nwatch $w Created --count 1 --expand\n");
    done = true;
    creator.join();
    std::system(("rm -rf " + folder).c_str());
    return ran;
}

// The watcher is set up by earlier lines, then watched: the delivery shows its arguments' properties.
TEST(SessionEvents, AnEventOfAKeptObjectWithItsArgumentsExpanded) {
    gxhost::Runtime& runtime = test::runtime();
    runtime.defaultAgent();
    std::string folder;
    watchAFolder(folder);  // the domain's first delivery remembers the host's event descriptor
    test::LiveCounts counts;
    const int64_t identifiersBefore = runtime.liveObjectIds();
    const Ran ran = watchAFolder(folder);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.rfind("event 1 cookie 1: ref:N  (System.IO.FileSystemWatcher: ", 0), 0u) << ran.out;
    EXPECT_NE(ran.out.find("(System.IO.FileSystemEventArgs: "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\n  argument 1: Path = str:" + folder + "\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\n  argument 2: ChangeType = i32:1\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\n  argument 2: Name = str:f"), std::string::npos) << ran.out;
    EXPECT_EQ(runtime.liveObjectIds(), identifiersBefore);
}

TEST(SessionWords, QuotesAndBackslashesKeepBlanks) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"call System.Math Max i32:1  i32:2", {"call", "System.Math", "Max", "i32:1", "i32:2"}},
        {"call X Y 'str:a b' \"str:c d\"", {"call", "X", "Y", "str:a b", "str:c d"}},
        {"call X Y str:a\\ b 'it''s'", {"call", "X", "Y", "str:a b", "its"}},
        {"call X Y \"a\\\"b\" ''", {"call", "X", "Y", "a\"b", ""}},
        {"   ", {}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(Session::words(line), words) << line;
    EXPECT_THROW(Session::words("call 'x"), std::invalid_argument);
}

}  // namespace
