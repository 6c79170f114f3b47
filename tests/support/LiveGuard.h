// The leak check of every suite that touches host data: gxrt's live counts back where they started.
#pragma once

#include <gtest/gtest.h>
#include <optional>

#include "gorix/gxrt.h"
#include "gorix/gxrtTesting.h"

namespace test {

/// Snapshots gxrt's live counts (handles, pointers, paths, cookies, variants, descriptor references)
/// when made; checks them, after disarming every injected fault, when checked or destroyed.
class LiveCounts {
public:
    LiveCounts() : m_before(gxrt::live()) {}
    ~LiveCounts() {
        if (!m_checked)
            check();
    }
    LiveCounts(const LiveCounts&) = delete;
    LiveCounts& operator=(const LiveCounts&) = delete;

    /// Fails the test when a count differs from the snapshot.
    void check() {
        m_checked = true;
        gxrt::Faults::ClearAll();
        EXPECT_EQ(gxrt::live(), m_before);
    }
    const gxrt::Live& before() const noexcept { return m_before; }

private:
    gxrt::Live m_before;
    bool m_checked = false;
};

/// A fixture base holding one LiveCounts for each test: set up first, checked last. A fixture that
/// frees what its tests left (identifiers, cookies) in its own TearDown calls this one after.
class LiveGuard : public ::testing::Test {
protected:
    void SetUp() override { m_counts.emplace(); }
    void TearDown() override {
        m_counts->check();
        m_counts.reset();
    }
    const gxrt::Live& liveBefore() const { return m_counts->before(); }

private:
    std::optional<LiveCounts> m_counts;
};

}  // namespace test
