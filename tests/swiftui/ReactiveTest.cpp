// The reactive part of the view layer without a window: the timer publisher
// starts with its first subscriber and stops with its last, fires at its
// interval on the main loop; the spring comes to rest; values compare by
// type and value; the system version is read from the environment.

#include "appkit/Application.h"
#include "swiftui/Combine.h"
#include "swiftui/View.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "../support/MainLoop.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testtools::Spin;

} // namespace

TEST(TimerPublisherTest, ConnectsWithTheFirstSubscriberAndStopsWithTheLast)
{
    auto timer = swiftui::TimerPublisher::publish(40ms, 0ms);
    EXPECT_FALSE(timer->isRunning());
    std::vector<std::chrono::steady_clock::time_point> a, b;
    // Taken before the subscription starts the timer: taken after, a slow
    // machine's delay in between made the first tick look early.
    const auto start = std::chrono::steady_clock::now();
    auto first = timer->sink([&](swiftui::TimerPublisher::Date) { a.push_back(std::chrono::steady_clock::now()); });
    EXPECT_TRUE(timer->isRunning());
    // Each step waits for the ticks it needs, however long a busy machine
    // takes to bring them.
    ASSERT_TRUE(testtools::SpinUntil([&] { return a.size() >= 2; }));
    auto second = timer->sink([&](swiftui::TimerPublisher::Date) { b.push_back(std::chrono::steady_clock::now()); });
    ASSERT_TRUE(testtools::SpinUntil([&] { return !b.empty(); }));
    first.cancel();
    EXPECT_TRUE(timer->isRunning());
    const std::size_t aAtCancel = a.size();
    const std::size_t bBefore = b.size();
    ASSERT_TRUE(testtools::SpinUntil([&] { return b.size() >= bBefore + 2; }));  // the second still hears it
    EXPECT_EQ(a.size(), aAtCancel);  // a cancelled subscriber hears nothing more
    second.cancel();
    EXPECT_FALSE(timer->isRunning());
    const std::size_t bAtCancel = b.size();
    Spin(100ms);
    EXPECT_EQ(b.size(), bAtCancel);
    // A busy machine may let ticks go by, never bring one early: the first
    // comes one interval in, each next at least most of an interval later.
    EXPECT_GE(a.front() - start, 38ms);
    for (std::size_t i = 1; i < a.size(); ++i)
        EXPECT_GE(a[i] - a[i - 1], 30ms);
}

TEST(TimerPublisherTest, ASubscriberThatCancelsItselfOnTheFirstTickStopsTheTimer)
{
    auto timer = swiftui::TimerPublisher::publish(20ms, 0ms);
    int ticks = 0;
    swiftui::AnyCancellable subscription;
    subscription = timer->sink([&](swiftui::TimerPublisher::Date) {
        ++ticks;
        subscription.cancel();
    });
    ASSERT_TRUE(testtools::SpinUntil([&] { return ticks >= 1; }));
    Spin(100ms);  // five more intervals: none may come
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isRunning());
}

TEST(TimerPublisherTest, APublisherMayGoBeforeItsSubscriptions)
{
    swiftui::AnyCancellable subscription;
    {
        auto timer = swiftui::TimerPublisher::publish(10ms, 0ms);
        subscription = timer->sink([](swiftui::TimerPublisher::Date) {});
    }
    Spin(40ms);
    subscription.cancel();  // nothing left to tell
}

TEST(SpringTest, StartsAtRestOvershootsLittleAndSettles)
{
    const auto spring = swiftui::Animation::spring(0.55, 0.825, 0);
    EXPECT_EQ(spring.value(0), 0);
    double peak = 0;
    for (double t = 0; t < 2; t += 0.005)
        peak = std::max(peak, spring.value(t));
    EXPECT_GT(peak, 1.0);    // underdamped: a little past the end
    EXPECT_LT(peak, 1.02);   // 0.825 of critical damping: very little
    EXPECT_NEAR(spring.value(spring.settleTime()), 1.0, 0.002);
    EXPECT_GT(spring.settleTime(), 0.5);
    EXPECT_LT(spring.settleTime(), 1.0);
    // Half-way in under a fifth of a second.
    EXPECT_GT(spring.value(0.2), 0.5);
    const auto critical = swiftui::Animation::spring(0.5, 1.0, 0);
    for (double t = 0; t < 2; t += 0.01)
        EXPECT_LE(critical.value(t), 1.0 + 1e-9);
}

TEST(AnyEquatableTest, ComparesByTypeAndValue)
{
    using swiftui::AnyEquatable;
    EXPECT_TRUE(AnyEquatable(3) == AnyEquatable(3));
    EXPECT_FALSE(AnyEquatable(3) == AnyEquatable(4));
    EXPECT_FALSE(AnyEquatable(3) == AnyEquatable(3L));
    EXPECT_FALSE(AnyEquatable(std::string("a")) == AnyEquatable());
    EXPECT_TRUE(AnyEquatable() == AnyEquatable());
}

TEST(ProcessInfoTest, TheSystemVersionComesFromTheEnvironment)
{
    struct Case {
        const char* value;  // nullptr: unset
        int major, minor, patch;
        bool atLeast1015;
    };
    const Case cases[] = {
        {nullptr, 13, 0, 0, true},     {"10.14.6", 10, 14, 6, false}, {"10.15.0", 10, 15, 0, true},
        {"10.15", 10, 15, 0, true},    {"10.12", 10, 12, 0, false},   {"11.0.1", 11, 0, 1, true},
        {"9.99.99", 9, 99, 99, false}, {"", 13, 0, 0, true},          {"10.14.6.1", 13, 0, 0, true},
        {"-1.2", 13, 0, 0, true},      {"10", 13, 0, 0, true},        {"10.14 ", 13, 0, 0, true},
        {"99999.1", 13, 0, 0, true},
    };
    const char* saved = std::getenv("GLARVEX_SYSTEM_VERSION");
    const std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("GLARVEX_SYSTEM_VERSION", c.value, 1);
        else
            unsetenv("GLARVEX_SYSTEM_VERSION");
        const auto v = appkit::ProcessInfo::operatingSystemVersion();
        EXPECT_EQ(v.majorVersion, c.major);
        EXPECT_EQ(v.minorVersion, c.minor);
        EXPECT_EQ(v.patchVersion, c.patch);
        EXPECT_EQ(appkit::ProcessInfo::isOperatingSystemAtLeastVersion({10, 15, 0}), c.atLeast1015);
    }
    saved ? setenv("GLARVEX_SYSTEM_VERSION", keep.c_str(), 1) : unsetenv("GLARVEX_SYSTEM_VERSION");
}
