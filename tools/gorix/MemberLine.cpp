// MemberLine: a member's text and JSON from the same parts.
#include "MemberLine.h"
#include "Json.h"

namespace gorix::cli {

std::string MemberLine::text() const {
    std::string s = isStatic ? "static " : "";
    if (type)
        s += *type + " ";
    s += name;
    if (!typeParameters.empty()) {
        s += "[[";
        for (size_t i = 0; i < typeParameters.size(); ++i)
            s += (i ? "],[" : "") + typeParameters[i];
        s += "]]";
    }
    if (parameters) {
        s += "(";
        for (size_t i = 0; i < parameters->size(); ++i) {
            const MemberParameter& p = (*parameters)[i];
            s += (i ? ", " : "") + (p.mode.empty() ? "" : p.mode + " ") + p.type + " " + p.name;
        }
        return s + ")";
    }
    if (field)
        return s + (writable ? "  (field)" : "  (read-only field)");
    return s + " {" + (readable ? " get;" : "") + (writable ? " set;" : "") + " }";
}

std::string MemberLine::json(const std::string& group) const {
    std::string s = "{\"group\":" + jsonString(group) + ",\"name\":" + jsonString(name) +
                    ",\"static\":" + (isStatic ? "true" : "false");
    if (type)
        s += ",\"type\":" + jsonString(*type);
    if (!typeParameters.empty()) {
        s += ",\"typeParameters\":[";
        for (size_t i = 0; i < typeParameters.size(); ++i)
            s += (i ? "," : "") + jsonString(typeParameters[i]);
        s += "]";
    }
    if (parameters) {
        s += ",\"parameters\":[";
        for (size_t i = 0; i < parameters->size(); ++i) {
            const MemberParameter& p = (*parameters)[i];
            s += std::string(i ? "," : "") + "{\"mode\":" + jsonString(p.mode) + ",\"type\":" + jsonString(p.type) +
                 ",\"name\":" + jsonString(p.name) + "}";
        }
        s += "]";
    } else {
        s += std::string(",\"readable\":") + (readable ? "true" : "false") + ",\"writable\":" +
             (writable ? "true" : "false") + ",\"field\":" + (field ? "true" : "false");
    }
    return s + "}";
}

}  // namespace gorix::cli
