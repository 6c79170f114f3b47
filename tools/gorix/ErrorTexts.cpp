// Texts for error codes: the host owns these; the bridge sends only the code.
#include "ErrorTexts.h"

namespace gorix {

std::string errorText(int32_t code) {
    switch (code) {
    case 1: return "no type was given";
    case 1000: return "an event sink could not be generated";
    case 1055: return "type not found";
    case 1058: return "property or field not found";
    case 1172: return ".NET failure";
    case 1173: return "value cannot be converted to host data";
    case 1316: return "method not found";
    case 1325: return "event not found";
    default: return "error " + std::to_string(code);
    }
}

}  // namespace gorix
