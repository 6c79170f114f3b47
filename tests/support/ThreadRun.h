// What a fixture's run on many managed threads reports, read and checked the same way by every test.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <sstream>
#include <string>

namespace test {

/// The fixture's text "calls bad collections": every call came back right, the host's counter (read once
/// the run has reported) counted exactly the calls the fixture made, and collections ran meanwhile.
/// badWhat names a bad call in a failure.
template <class Counter>
void expectCleanRunOfThreads(const std::string& report, const Counter& counted, const char* badWhat) {
    std::istringstream in(report);
    int64_t total = 0, bad = 0, collections = 0;
    in >> total >> bad >> collections;
    EXPECT_GT(total, 0) << report;
    EXPECT_EQ(bad, 0) << badWhat;
    EXPECT_EQ(static_cast<int64_t>(counted.load()), total);
    EXPECT_GT(collections, 0) << "no collection ran during the calls";
}

}  // namespace test
