// Cookies: lookup, ownership by the host-frees flag, release hook, concurrent use.
#include <set>
#include <thread>
#include <vector>

#include "support/LiveGuard.h"

// Runs cookies through their life: allocated for a domain and object id, looked up, and released
// by whichever side owns them. The host-frees flag given at allocation decides that side, and the
// wrong side is turned away with the cookie left intact. Every test releases what it allocated,
// and the fixture removes the release hook after each test.
class CookieTest : public test::LiveGuard {
protected:
    void TearDown() override {
        // A test's hook captures its locals by reference, and those are gone by now. Removing it
        // first keeps later releases from calling into them.
        gxrt::Cookies::SetReleaseHook({});
        LiveGuard::TearDown();
    }
};

TEST_F(CookieTest, LooksUpTheObjectUntilReleased) {
    gorix::MagicCookie_t c = 0;
    ASSERT_EQ(gxrt::DNAllocCookieForObject(7, 0x1234, 0, &c), 0);
    EXPECT_NE(c, 0u);
    int32_t dom = -1, obj = -1;
    ASSERT_EQ(gxrt::DNGetClassInstanceFromCookie(c, &dom, &obj), 0);
    EXPECT_EQ(obj, 0x1234);
    EXPECT_EQ(dom, 7);
    EXPECT_EQ(gxrt::DNReleaseCookie(c), 0);
    EXPECT_EQ(gxrt::DNGetClassInstanceFromCookie(c, &dom, &obj), gxrt::status::kNotFound);
    // The failed lookup overwrites the earlier 0x1234 with 0, so a caller cannot go on using a
    // stale object id.
    EXPECT_EQ(obj, 0);
    EXPECT_EQ(gxrt::DNReleaseCookie(c), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::DNReleaseCookie(0), gxrt::status::kNotFound);
}

TEST_F(CookieTest, HostFreesFlagDecidesWhoReleases) {
    gorix::MagicCookie_t hostOwned = 0, libraryOwned = 0;
    ASSERT_EQ(gxrt::DNAllocCookieForObject(1, 10, 1, &hostOwned), 0);
    ASSERT_EQ(gxrt::DNAllocCookieForObject(1, 11, 0, &libraryOwned), 0);
    // DNReleaseCookie takes only cookies with flag 0, Cookies::Release only those with flag 1. A
    // refusal leaves the cookie in place, as the lookup below shows.
    EXPECT_EQ(gxrt::DNReleaseCookie(hostOwned), gxrt::status::kNotOwner);
    EXPECT_FALSE(gxrt::Cookies::Release(libraryOwned));
    ASSERT_TRUE(gxrt::Cookies::Find(hostOwned));
    EXPECT_TRUE(gxrt::Cookies::Find(hostOwned)->hostFrees);
    EXPECT_TRUE(gxrt::Cookies::Release(hostOwned));
    EXPECT_EQ(gxrt::DNReleaseCookie(libraryOwned), 0);
}

TEST_F(CookieTest, ReleaseHookSeesTheObjectToFree) {
    std::vector<int32_t> freed;
    gxrt::Cookies::SetReleaseHook(
        [&](gorix::MagicCookie_t, const gxrt::CookieInfo& info) { freed.push_back(info.objectId); });
    gorix::MagicCookie_t a = 0, b = 0;
    ASSERT_EQ(gxrt::DNAllocCookieForObject(1, 21, 0, &a), 0);
    ASSERT_EQ(gxrt::DNAllocCookieForObject(1, 22, 1, &b), 0);
    // Each cookie goes through its own owner's call, and the hook must see both objects in release
    // order.
    EXPECT_EQ(gxrt::DNReleaseCookie(a), 0);
    EXPECT_TRUE(gxrt::Cookies::Release(b));
    EXPECT_EQ(freed, (std::vector<int32_t>{21, 22}));
}

TEST_F(CookieTest, RefusesToNameNothing) {
    // Starts at 99 to show that a refused allocation writes 0 and does not leave the variable
    // alone.
    gorix::MagicCookie_t c = 99;
    EXPECT_EQ(gxrt::DNAllocCookieForObject(1, 0, 0, &c), gxrt::status::kBadArgument);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(gxrt::DNAllocCookieForObject(1, 5, 0, nullptr), gxrt::status::kBadArgument);
}

TEST_F(CookieTest, ThreadsGetDistinctCookies) {
    constexpr int kThreads = 8, kEach = 500;
    std::vector<std::vector<gorix::MagicCookie_t>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                gorix::MagicCookie_t c = 0;
                // Each thread touches only its own vector, so no lock is needed. Object ids run
                // from t * 500 + 1, because 0 is refused.
                if (gxrt::DNAllocCookieForObject(1, t * kEach + i + 1, 0, &c) == 0) made[t].push_back(c);
                if (i % 2 == 1) {  // release every other one while others allocate
                    gxrt::DNReleaseCookie(made[t].back());
                    made[t].pop_back();
                }
            }
        });
    for (auto& th : threads) th.join();
    std::set<gorix::MagicCookie_t> all;
    for (auto& v : made)
        for (auto c : v) EXPECT_TRUE(all.insert(c).second) << "cookie handed out twice: " << c;
    // Of 500 cookies per thread the odd turns release 250, which leaves 8 * 250 = 2000.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach / 2));
    for (auto c : all) EXPECT_EQ(gxrt::DNReleaseCookie(c), 0);
}
