// Shared fixture of the event suites: Button objects, subscriptions, and the check that a test leaves
// nothing behind (gxrt's live counts, the bridge's native blocks).
#pragma once
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include "gorix/gxrt.h"
#include "gorix/gxrtTesting.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace test {

class EventTest : public test::LiveGuard {
protected:
    void SetUp() override {
        // The host frees the identifier that came with a cookie when the cookie goes, through the
        // agent of the cookie's domain.
        gxrt::Cookies::SetReleaseHook([](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
            runtime().getAgentForDomain(info.domainId).freeInstance(info.objectId);
        });
        LiveGuard::SetUp();
        m_blocks = gxhost::Catalogue::liveBlocks();
    }
    void TearDown() override {
        gxrt::Faults::ClearAll();
        for (gxhost::Id id : m_objects)
            agent().freeInstance(id);
        for (gorix::MagicCookie_t c : takeWritten())
            EXPECT_TRUE(gxrt::Cookies::Release(c));
        LiveGuard::TearDown();
        EXPECT_EQ(gxhost::Catalogue::liveBlocks(), m_blocks) << "event records or type-name texts left";
        gxrt::Cookies::SetReleaseHook({});
    }

    static const gxhost::Agent& agent() { return runtime().defaultAgent(); }

    /// A new object of a fixture type, freed at the end of the test.
    gxhost::Id make(const std::string& type = "Fixtures.Button") {
        std::vector<gxhost::Id> none;
        m_objects.push_back(agent().createInstance("Events", std::nullopt, type, {}, none));
        return m_objects.back();
    }
    static gxhost::Object object(gxhost::Id id) { return agent().getInstance(id); }
    /// Calls a method of the object.
    static gxhost::Object call(gxhost::Id id, const std::string& method, const std::vector<gxhost::Arg>& args = {}) {
        return runtime().call(object(id), method, args);
    }
    static gxhost::Object fixture(const std::string& method, const std::vector<gxhost::Arg>& args = {}) {
        return runtime().callStatic("Events", "Fixtures.Make", method, args);
    }

    /// Subscribes to an event of the object (0: a static event of Fixtures.Button).
    static gxhost::EventSubscription subscribe(gxhost::Id id, const std::string& event, gxhost::EventCallback callback,
                                               gxhost::EventOptions options = {}) {
        return agent().subscribe("Events", std::nullopt, "Fixtures.Button", id, event, std::move(callback), options);
    }

    /// Writes a new value into a record and remembers the host's cookie for release after the raise.
    void writeBack(gxhost::EventDelivery& delivery, gorix::GXEParamInfo& record, const gxhost::Object& value) {
        gorix::MagicCookie_t cookie = delivery.write(record, runtime().newObjectId(value));
        std::lock_guard<std::mutex> hold(m_lock);
        m_written.push_back(cookie);
    }
    /// The same for a value written through the agent of another domain, from host data.
    void writeBack(gxhost::EventDelivery&, gorix::GXEParamInfo& record, int32_t value, const gxhost::Agent& through,
                   const gxrt::TypeRef& td) {
        gxhost::Id id = through.convertToDNType(&value, td.get());
        through.convertToGXType(id, record.datum, record.typeDesc, true);
        gorix::MagicCookie_t cookie = gxrt::Events::Datum(record);
        std::lock_guard<std::mutex> hold(m_lock);
        m_written.push_back(cookie);
    }
    std::vector<gorix::MagicCookie_t> takeWritten() {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::move(m_written);
    }

    /// "Type:text" of the value a record holds ("null" for none), read through the record's descriptor.
    static std::string describe(const gxhost::EventDelivery& delivery, const gorix::GXEParamInfo& record) {
        gxhost::Id id = delivery.read(record);
        if (!id)
            return std::string(record.typeName) + ":null";
        gxhost::Object value = runtime().target(id);
        agent().freeInstance(id);
        return std::string(record.typeName) + ":" + value.toString();
    }

private:
    gxhost::LiveBlocks m_blocks;
    std::vector<gxhost::Id> m_objects;
    std::mutex m_lock;
    std::vector<gorix::MagicCookie_t> m_written;
};

}  // namespace test
