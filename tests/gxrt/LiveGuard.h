// Test fixture base that fails a test which leaves gxrt holding more (or less) than before.
#pragma once

#include <gtest/gtest.h>

#include "gorix/gxrtTesting.h"

/// Snapshots the live counts at set-up and compares at tear-down; disarms every fault.
class LiveGuard : public ::testing::Test {
protected:
    void SetUp() override { m_before = gxrt::live(); }
    void TearDown() override {
        gxrt::Faults::ClearAll();
        EXPECT_EQ(gxrt::live(), m_before);
    }

private:
    gxrt::Live m_before;
};
