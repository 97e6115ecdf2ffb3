/*
 * Checks the seed source from two sides: that take hands out distinct values when several threads
 * call it at once, and that mix spreads small changes in any of its four inputs across many output
 * bits. Each test calls init before its first take and release after its last. The counter is
 * expected to rise by one per take, so N takes must cover exactly N consecutive values.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Core/CSeedSource.h"

namespace {

TEST(CSeedSource, EveryTakeIsDistinctAcrossThreads) {
    CSeedSource::init();
    constexpr int kThreads = 4, kTakes = 2000;
    std::vector<std::vector<std::uint64_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes only its own vector, so the vectors need no lock; take is the
            // only shared call.
            for (int i = 0; i < kTakes; ++i) taken[t].push_back(CSeedSource::take());
        });
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (auto& values : taken) all.insert(values.begin(), values.end());
    // A set drops duplicates, so 4 × 2000 = 8000 entries means no value was handed out twice.
    EXPECT_EQ(all.size(), std::size_t(kThreads * kTakes));
    // The counter rises by one per take.
    EXPECT_EQ(*all.rbegin() - *all.begin(), std::uint64_t(kThreads * kTakes - 1));
    CSeedSource::release();
}

// Loads a microsecond or a second apart, or with the anchor or the stack
// elsewhere, start from values that differ in about half of their 64 bits.
TEST(CSeedSource, StartsFromAWellMixedValue) {
    struct Start {
        std::uint64_t seconds, microseconds;
        std::uintptr_t anchor, stack;
    };
    const Start base{1700000000, 500000, 0x602000000010, 0x7ffc12345670};
    const struct {
        const char* what;
        Start other;
    } cases[] = {
        {"a microsecond later", {1700000000, 500001, 0x602000000010, 0x7ffc12345670}},
        {"a second later", {1700000001, 500000, 0x602000000010, 0x7ffc12345670}},
        {"across a second", {1700000001, 0, 0x602000000010, 0x7ffc12345670}},
        {"anchor 16 bytes on", {1700000000, 500000, 0x602000000020, 0x7ffc12345670}},
        {"stack 16 bytes on", {1700000000, 500000, 0x602000000010, 0x7ffc12345680}},
    };
    const std::uint64_t from = CSeedSource::mix(base.seconds, base.microseconds, base.anchor, base.stack);
    for (const auto& c : cases) {
        const Start& o = c.other;
        const std::uint64_t to = CSeedSource::mix(o.seconds, o.microseconds, o.anchor, o.stack);
        // The popcount of the XOR counts the differing bits; out of 64, the band of 20 to 44 lies
        // around the 32 expected of a well-mixed result.
        const int differing = __builtin_popcountll(from ^ to);
        EXPECT_GE(differing, 20) << c.what;
        EXPECT_LE(differing, 44) << c.what;
    }

    // init starts the counter from such a value.
    CSeedSource::init();
    const std::uint64_t first = CSeedSource::take();
    CSeedSource::release();
    // A first value above 2^20 shows the counter did not start from zero or another small number.
    EXPECT_GT(first, std::uint64_t(1) << 20);
}

}  // namespace
