// Leak check of the catalogue tests: the bridge's live blocks at the end equal those at the start.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "gorix/gxhost.h"

namespace test {

/// Fails the test when a block of any family allocated during its life is still live at its end.
class LiveCheck {
public:
    LiveCheck() : m_start(gxhost::Catalogue::liveBlocks()) {}
    ~LiveCheck() {
        gxhost::LiveBlocks end = gxhost::Catalogue::liveBlocks();
        EXPECT_EQ(end.cRuntime, m_start.cRuntime) << "C-runtime blocks";
        EXPECT_EQ(end.ansiStrings, m_start.ansiStrings) << "catalogue strings";
        EXPECT_EQ(end.globalHeap, m_start.globalHeap) << "global-heap blocks";
        EXPECT_EQ(end.bstrs, m_start.bstrs) << "BSTRs";
    }
    LiveCheck(const LiveCheck&) = delete;
    LiveCheck& operator=(const LiveCheck&) = delete;

private:
    gxhost::LiveBlocks m_start;
};

/// "Type: message" of the platform failure a bridge error carries (its first carrier).
inline std::string failure(const gxhost::Error& e) {
    std::vector<gxhost::Carrier> chain = gxhost::Runtime::start().carriers(e.error());
    if (chain.empty())
        return "(no carrier) " + e.text();
    return chain[0].type.value_or("") + ": " + chain[0].message.value_or("");
}

/// Text of a catalogue string, "<null>" for null.
inline std::string text(const char* s) {
    return s ? std::string(s) : std::string("<null>");
}

}  // namespace test
