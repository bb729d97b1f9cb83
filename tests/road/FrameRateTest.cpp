// Frame rates from host ticks: the standard table, rates outside it, and
// sequences that report no usable tick count.
#include "FrameRatePair.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

constexpr std::int64_t kTicksPerSecond = 254016000000;  // the editor's tick rate

struct RateCase {
    const char* label;
    std::int64_t ticksPerFrame;
    std::int64_t numerator;
    std::int64_t denominator;
};

class StandardRate : public testing::TestWithParam<RateCase> {};

TEST_P(StandardRate, GivesDenominatorThenNumerator) {
    const RateCase& c = GetParam();
    auto [denominator, numerator] = pndw::GetFramerate(kTicksPerSecond, c.ticksPerFrame);
    EXPECT_EQ(numerator, c.numerator);
    EXPECT_EQ(denominator, c.denominator);
}

// Every row of the table, with the tick count the editor uses for it.
INSTANTIATE_TEST_SUITE_P(
    Table, StandardRate,
    testing::Values(RateCase{"fps10", kTicksPerSecond / 10, 10, 1},
                    RateCase{"fps15", kTicksPerSecond / 15, 15, 1},
                    RateCase{"fps23_976", kTicksPerSecond / 24000 * 1001, 24000, 1001},
                    RateCase{"fps24", kTicksPerSecond / 24, 24, 1},
                    RateCase{"fps25", kTicksPerSecond / 25, 25, 1},
                    RateCase{"fps29_97", kTicksPerSecond / 30000 * 1001, 30000, 1001},
                    RateCase{"fps30", kTicksPerSecond / 30, 30, 1},
                    RateCase{"fps47_952", kTicksPerSecond / 48000 * 1001, 48000, 1001},
                    RateCase{"fps48", kTicksPerSecond / 48, 48, 1},
                    RateCase{"fps50", kTicksPerSecond / 50, 50, 1},
                    RateCase{"fps59_94", kTicksPerSecond / 60000 * 1001, 60000, 1001},
                    RateCase{"fps60", kTicksPerSecond / 60, 60, 1},
                    // Outside the table: 1001 over the truncated quotient.
                    RateCase{"fps12", kTicksPerSecond / 12, 12012, 1001},
                    RateCase{"fps1", kTicksPerSecond, 1001, 1001},
                    RateCase{"oneTickOff29_97", kTicksPerSecond / 30000 * 1001 + 1, 29999, 1001}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.label; });

TEST(FrameRatePair, TicksPerFrameDividesFirst) {
    // 10 / 4 * 3 = 6 with the division first, not 30 / 4 = 7.
    EXPECT_EQ((pndw::FrameRatePair{4, 3}.GetTicksPerFrame(10)), 6);
    EXPECT_EQ((pndw::FrameRatePair{30000, 1001}.GetTicksPerFrame(kTicksPerSecond)), 8475667200);
}

TEST(GetFramerate, RefusesSequencesWithoutATickCount) {
    for (std::int64_t ticksPerFrame : {std::int64_t{0}, std::int64_t{-1}}) {
        EXPECT_THROW(pndw::GetFramerate(kTicksPerSecond, ticksPerFrame), std::runtime_error) << ticksPerFrame;
    }
    EXPECT_THROW(pndw::GetFramerate(0, 1000), std::runtime_error);
}

// The slowest rate with a numerator is one frame per 1001 seconds; anything
// slower would truncate to 0 frames per 1001 seconds.
TEST(GetFramerate, RefusesRatesWhoseNumeratorTruncatesToZero) {
    struct Case {
        std::int64_t ticksPerFrame;
        bool refused;
    };
    for (const Case& c : {Case{kTicksPerSecond * 1001, false}, Case{kTicksPerSecond * 1001 + 1, true},
                          Case{kTicksPerSecond * 2000, true}, Case{kTicksPerSecond * 1000000, true}}) {
        if (c.refused) {
            EXPECT_THROW(pndw::GetFramerate(kTicksPerSecond, c.ticksPerFrame), std::runtime_error) << c.ticksPerFrame;
        } else {
            EXPECT_EQ(pndw::GetFramerate(kTicksPerSecond, c.ticksPerFrame), std::make_pair(std::int64_t{1001}, std::int64_t{1}));
        }
    }
}

}  // namespace
