// Binding of the host runtime functions: discovery of the host module, look-up by name, fatal exit.
#include "native/HostRuntime.h"
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace native {

namespace {

/// One binding record: the address (null until bound) and the exact export name.
struct Record {
    std::atomic<void*> address{nullptr};
    const char* name;
};

#define GORIX_HOST_RECORD(name, result, params, args) {nullptr, #name},
Record g_table[] = {GORIX_HOST_FUNCTIONS(GORIX_HOST_RECORD)};
#undef GORIX_HOST_RECORD
static_assert(sizeof g_table / sizeof g_table[0] == gorix::kHostFunctionCount, "one record per host function");

std::atomic<void*> g_module{nullptr};

/// Where to look a name up; the main program answers only for symbols that lie in the program itself.
struct Module {
    void* handle = nullptr;
    bool mainProgram = false;
};

/// True when the address lies in the main executable rather than in one of its libraries
/// (dlsym on the program's handle also searches every library loaded globally).
bool inMainProgram(void* symbol) {
    Dl_info found{}, program{};
    auto* programHeaders = reinterpret_cast<void*>(getauxval(AT_PHDR));
    return symbol && programHeaders && dladdr(symbol, &found) && dladdr(programHeaders, &program) &&
           found.dli_fbase == program.dli_fbase;
}

void* lookup(const Module& module, const char* name) {
    void* symbol = dlsym(module.handle, name);
    if (module.mainProgram && !inMainProgram(symbol))
        return nullptr;
    return symbol;
}

/// The host module: the one the host named, else the executable when it is the host runtime itself,
/// else libgxrt.so when something already loaded it. Nothing is loaded here; the result is not kept.
Module discover() {
    if (void* named = g_module.load(std::memory_order_acquire))
        return {named, false};
    Module program{dlopen(nullptr, RTLD_LAZY), true};
    if (program.handle && (lookup(program, "gGXRTVersion") || lookup(program, "AZNewHandle")))
        return program;
    // The reference taken here keeps the module loaded while its functions stay bound.
    return {dlopen("libgxrt.so", RTLD_NOLOAD | RTLD_LAZY), false};
}

[[noreturn]] void fatal(const std::string& text) {
    std::string line = "Fatal Error: " + text + "\n";
    // One write, so the line is not interleaved with other output; nothing after it runs.
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    _exit(1);
}

}  // namespace

void* bound(Slot slot) {
    Record& record = g_table[static_cast<int>(slot)];
    if (void* address = record.address.load(std::memory_order_acquire))
        return address;
    // Two threads binding at once each look the name up and store the same address.
    Module module = discover();
    if (!module.handle)
        fatal("GORIX.LIB was not called from a Gorix process.");
    void* address = lookup(module, record.name);
    if (!address)
        fatal(std::string("GORIX.LIB could not locate \"") + record.name + "\".");
    record.address.store(address, std::memory_order_release);
    return address;
}

void setModule(void* module) noexcept {
    g_module.store(module, std::memory_order_release);
}

}  // namespace native
