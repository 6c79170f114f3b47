# gorix_error_codes(DEF CS_OUT HEADER_OUT): writes the managed ErrorCodes class and the public C++ header
# of the codes and their texts from the X-macro table of codes.
function(gorix_error_codes def out header)
  file(STRINGS ${def} lines REGEX "^GORIX_ERROR\\(")
  set(body "// Generated from src/errors/ErrorCodes.def: every error code the library raises.\nnamespace Korrand.Gorix\n{\n    /// Codes the host shows as its own; the host owns their texts.\n    public static class ErrorCodes\n    {\n")
  set(enum "")
  set(rows "")
  foreach(line ${lines})
    string(REGEX REPLACE "^GORIX_ERROR\\(([A-Za-z]+), ([0-9]+), \"(.*)\"\\)$" "        /// \\3\n        public const int \\1 = \\2;\n" entry "${line}")
    string(APPEND body "${entry}")
    string(REGEX REPLACE "^GORIX_ERROR\\(([A-Za-z]+), ([0-9]+), \"(.*)\"\\)$" "    kError\\1 = \\2,  ///< \\3\n" entry "${line}")
    string(APPEND enum "${entry}")
    string(REGEX REPLACE "^GORIX_ERROR\\(([A-Za-z]+), ([0-9]+), \"(.*)\"\\)$" "    {\\2, \"\\1\", \"\\3\"},\n" entry "${line}")
    string(APPEND rows "${entry}")
  endforeach()
  string(APPEND body "    }\n}\n")
  file(WRITE ${out}.tmp "${body}")
  configure_file(${out}.tmp ${out} COPYONLY)

  file(WRITE ${header}.tmp
"// Generated from src/errors/ErrorCodes.def: the codes of the bridge's errors and the text of each.
#pragma once
#include <cstdint>

namespace gorix {

/// The codes of the bridge's errors (DNError.ErrorCode). A refusal of the host runtime itself arrives
/// as its nonzero status, a code outside this table.
enum ErrorCode : int32_t {
${enum}};

/// One row of the table: the code, its name and the text a host shows when an error has no message.
struct ErrorCodeInfo {
    int32_t code;
    const char* name;
    const char* text;
};

/// Every code of the bridge, in ascending order.
inline constexpr ErrorCodeInfo kErrorCodes[] = {
${rows}};

/// The text of a code of the table (static storage); nullptr for a code outside it.
constexpr const char* errorCodeText(int32_t code) noexcept {
    for (const ErrorCodeInfo& row : kErrorCodes)
        if (row.code == code)
            return row.text;
    return nullptr;
}

}  // namespace gorix
")
  configure_file(${header}.tmp ${header} COPYONLY)
endfunction()
