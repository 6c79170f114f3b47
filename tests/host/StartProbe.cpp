// Start-up of the host SDK, one process per scenario: what comes before Runtime::start, a folder
// without the bridge, a repeated start with other options, and a start that fails once Mono is up.
// Each step is checked here; the process exits 0 when every step threw (or did not) as expected, and
// a crash of the runtime fails the CTest test by its exit status.
//
// Usage: sdk_start_probe refused | failed | lookups
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include "gorix/gxhost.h"

namespace {

int g_failures = 0;

gxhost::Options in(const std::string& dir) {
    gxhost::Options options;
    options.bridgeDir = dir;
    return options;
}

/// Runs the step; expected empty: it must not throw; else it must throw an Error whose what() holds it.
void step(const char* label, const std::function<void()>& body, const std::string& expected) {
    std::string outcome = "no error";
    try {
        body();
    } catch (const gxhost::Error& e) {
        outcome = e.what();
    } catch (const std::exception& e) {
        outcome = std::string("not a gxhost::Error: ") + e.what();
    }
    const bool ok = expected.empty() ? outcome == "no error" : outcome.find(expected) != std::string::npos;
    std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", label, outcome.c_str());
    g_failures += ok ? 0 : 1;
}

/// A folder whose two files have the bridge's names but are not the bridge.
std::string fakeBridge() {
    char dir[] = "/tmp/gorix-fake-bridge-XXXXXX";
    if (!mkdtemp(dir))
        return "/nonexistent";
    std::ofstream(std::string(dir) + "/Korrand.Gorix.dll") << "not an assembly";
    std::ofstream(std::string(dir) + "/libKorrand.Gorix.so") << "not a library";
    return dir;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string bin = GORIX_BIN_DIR;
    if (mode == "refused") {
        step("a call before start", [] { gxhost::Catalogue::type("System.Int32"); }, "Runtime::start() first");
        step("a folder without the bridge", [] { gxhost::Runtime::start(in("/nonexistent")); },
             "no bridge in /nonexistent: Korrand.Gorix.dll is missing");
        step("then the right folder", [&] { gxhost::Runtime::start(in(bin)); }, "");
        step("again, spelt otherwise", [&] { gxhost::Runtime::start(in(bin + "/./")); }, "");
        step("again, empty options", [] { gxhost::Runtime::start(); }, "");
        step("another folder", [] { gxhost::Runtime::start(in("/tmp")); },
             "already runs with the bridge folder " + bin + " and cannot start again with /tmp");
        step("another configuration file", [&] {
            gxhost::Options options = in(bin);
            options.configFile = "/tmp/other.config";
            gxhost::Runtime::start(options);
        }, "cannot start again with /tmp/other.config");
        step("a call afterwards", [] { gxhost::Catalogue::type("System.Int32"); }, "");
    } else if (mode == "failed") {
        const std::string fake = fakeBridge();
        const std::string reason = "cannot load " + fake + "/Korrand.Gorix.dll";
        step("a bridge that does not load", [&] { gxhost::Runtime::start(in(fake)); }, reason);
        step("the same start again", [&] { gxhost::Runtime::start(in(fake)); }, "cannot start again in this process");
        step("the right folder afterwards", [&] { gxhost::Runtime::start(in(bin)); }, reason);
        step("a call afterwards", [] { gxhost::Catalogue::type("System.Int32"); }, "Runtime::start() first");
        unlink((fake + "/Korrand.Gorix.dll").c_str());
        unlink((fake + "/libKorrand.Gorix.so").c_str());
        rmdir(fake.c_str());
    } else if (mode == "lookups") {
        // First calls of a fresh process, before any agent exists.
        step("start", [&] { gxhost::Runtime::start(in(bin)); }, "");
        step("an assembly outside the search path, by its path", [&] {
            gxhost::Catalogue::assembly("Relocated", bin + "/aside/Relocated.dll");
        }, "");
        step("a simple name of the assembly cache", [] { gxhost::Catalogue::assembly("System.Xml"); }, "");
        step("a type in it", [] { gxhost::Catalogue::type("system.xml", std::nullopt, "System.Xml.XmlDocument"); }, "");
        step("a static call in it", [] {
            gxhost::Runtime::start().callStatic("System.Xml", "System.Xml.XmlConvert", "ToString", {true});
        }, "");
        step("an assembly that does not load", [] { gxhost::Catalogue::assembly("No.Such.Assembly"); },
             "the assembly No.Such.Assembly did not load: ");
    } else {
        std::fprintf(stderr, "usage: sdk_start_probe refused | failed | lookups\n");
        return 2;
    }
    return g_failures == 0 ? 0 : 1;
}
