// The error codes of the library as a C++ enumeration (from ErrorCodes.def).
#pragma once
#include <cstdint>

namespace errors {

enum ErrorCode : int32_t {
#define GORIX_ERROR(name, code, condition) name = code,
#include "errors/ErrorCodes.def"
#undef GORIX_ERROR
};

}  // namespace errors
