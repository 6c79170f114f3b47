// Reads and writes of host data, which is byte-packed, and the failure for host data that cannot be read.
#pragma once
#include "gorix/Unaligned.h"
#include <cstring>
#include <string>
#include "errors/DNError.h"

namespace convert {

using gorix::loadUnaligned;
using gorix::storeUnaligned;

/// Host data that cannot be converted without reading memory the host never gave: DNError Conversion
/// with a message naming what was missing.
[[noreturn]] inline void invalidHostData(const char* what) {
    throw errors::DNError(errors::Conversion, std::string("Invalid host data: ") + what);
}

}  // namespace convert
