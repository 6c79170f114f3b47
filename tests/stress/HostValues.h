// Shared pieces of the stress cases: the descriptors, failure tallies, f64 array blocks, the suspend mode.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "gorix/gxrt.h"

namespace stress {

/// The descriptors every thread uses (gxrt counts their references atomically).
struct Descriptors {
    gxrt::TypeRef i32 = gxrt::Types::I32();
    gxrt::TypeRef f64 = gxrt::Types::F64();
    gxrt::TypeRef f64Array = gxrt::Types::Array(gxrt::Types::F64());
    gxrt::TypeRef string = gxrt::Types::String();
    gxrt::TypeRef refnum = gxrt::Types::Refnum();
};

/// Failures from any thread: counted, the first few kept with what was expected.
class Failures {
public:
    void add(const std::string& what) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_first.size() < 10)
            m_first.push_back(what);
        ++m_count;
    }
    int64_t count() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count;
    }
    std::string summary() const {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string text;
        for (const auto& f : m_first)
            text += f + "\n";
        return text;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_first;
    int64_t m_count = 0;
};

/// A one-dimensional f64 array handle as the host lays it out (count, then packed elements).
inline gorix::GXHandle newF64Array(const std::vector<double>& values) {
    const int32_t count = static_cast<int32_t>(values.size());
    gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(4 + 8 * values.size()));
    std::memcpy(*h, &count, 4);
    std::memcpy(*h + 4, values.data(), 8 * values.size());
    return h;
}

/// The elements of such a handle; empty when the handle is null or its block does not fit its count.
inline std::vector<double> readF64Array(gorix::GXHandle h) {
    auto size = gxrt::Memory::HandleSize(h);
    int32_t count = 0;
    if (!size || *size < 4)
        return {};
    std::memcpy(&count, *h, 4);
    if (count < 0 || *size != 4 + 8 * static_cast<size_t>(count))
        return {};
    std::vector<double> values(static_cast<size_t>(count));
    std::memcpy(values.data(), *h + 4, 8 * values.size());
    return values;
}

/// How two f64 sequences differ ("" when they are equal): their counts, or the first unequal element.
inline std::string difference(const std::vector<double>& actual, const std::vector<double>& expected) {
    char text[96] = "";
    if (actual.size() != expected.size()) {
        std::snprintf(text, sizeof text, "%zu elements, expected %zu", actual.size(), expected.size());
    } else {
        for (size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] != expected[i]) {
                std::snprintf(text, sizeof text, "element %zu is %.17g, expected %.17g", i, actual[i], expected[i]);
                break;
            }
        }
    }
    return text;
}

/// The runtime's thread suspend mode as the environment chooses it, for the figures a case prints.
inline const char* suspendMode() {
    const char* mode = std::getenv("MONO_THREADS_SUSPEND");
    return mode && *mode ? mode : "default";
}

}  // namespace stress
