// Child process for the binding tests: starts the bridge without the reference host runtime and makes
// the engine call host functions, so that the binding's fatal exits can be observed from outside.
//
// Usage: probe MODE [PARTIAL_MODULE]. Prints one line per step that returned; a fatal exit prints
// nothing more. Built twice: host_probe exports nothing, host_probe_exports exports AZNewHandle
// and DSDisposeHandle from the executable itself.
#include <dlfcn.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include "gorix/gxhost.h"

#ifdef PROBE_EXPORTS
namespace {
std::atomic<int> g_programDisposed{0};
}
extern "C" __attribute__((visibility("default"))) int32_t AZNewHandle(uint32_t) {
    return 0;
}
extern "C" __attribute__((visibility("default"))) int32_t DSDisposeHandle(gorix::GXHandle) {
    ++g_programDisposed;
    return 0;
}
static int programDisposed() {
    return g_programDisposed;
}
#else
static int programDisposed() {
    return 0;
}
#endif

namespace {
gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

void* engineSymbol(const char* name) {
    std::string path = std::string(GORIX_BIN_DIR) + "/libKorrand.Gorix.so";
    void* engine = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    return engine ? dlsym(engine, name) : nullptr;
}

void setModule(void* module) {
    reinterpret_cast<void* (*)(void*)>(engineSymbol("SetGXRTModule"))(module);
}

/// ExtractErrorMsg(null, &h) with a placeholder handle: the engine disposes it through DSDisposeHandle.
void disposeThroughEngine() {
    static uint8_t* block = nullptr;
    auto handle = reinterpret_cast<gorix::LStrHandle>(&block);
    runtime().extractErrorMsg(gxhost::Object(), &handle);
}

/// ExtractErrorMsg of an error with a message: the engine writes it through BSTRToGXStr.
void writeThroughEngine() {
    gorix::LStrHandle handle = nullptr;
    runtime().extractErrorMsg(runtime().newError(5, std::string("M")), &handle);
}

int partialDisposed(void* partial) {
    return reinterpret_cast<int (*)()>(dlsym(partial, "PartialDisposed"))();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    void* partial = argc > 2 ? dlopen(argv[2], RTLD_NOW | (mode == "global" ? RTLD_GLOBAL : RTLD_LOCAL)) : nullptr;
    if (argc > 2 && !partial)
        return 3;
    runtime();
    if (mode == "none" || mode == "global") {
        disposeThroughEngine();
        std::printf("disposed\n");
    } else if (mode == "named") {
        setModule(partial);
        disposeThroughEngine();
        std::printf("disposed partial %d program %d\n", partialDisposed(partial), programDisposed());
        std::fflush(stdout);
        writeThroughEngine();
        std::printf("written\n");
    } else if (mode == "reset") {
        setModule(partial);
        disposeThroughEngine();
        setModule(nullptr);
        disposeThroughEngine();
        std::printf("disposed partial %d program %d\n", partialDisposed(partial), programDisposed());
        std::fflush(stdout);
        writeThroughEngine();
        std::printf("written\n");
    } else if (mode == "program") {
        disposeThroughEngine();
        std::printf("disposed program %d\n", programDisposed());
    } else {
        return 2;
    }
    return 0;
}
