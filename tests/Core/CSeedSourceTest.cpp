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
            for (int i = 0; i < kTakes; ++i) taken[t].push_back(CSeedSource::take());
        });
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (auto& values : taken) all.insert(values.begin(), values.end());
    EXPECT_EQ(all.size(), std::size_t(kThreads * kTakes));
    // The counter rises by one per take.
    EXPECT_EQ(*all.rbegin() - *all.begin(), std::uint64_t(kThreads * kTakes - 1));
    CSeedSource::release();
}

TEST(CSeedSource, StartsFromAMixedValue) {
    CSeedSource::init();
    const std::uint64_t first = CSeedSource::take();
    CSeedSource::release();
    // Nothing to compare across loads here; the mix is not a small count.
    EXPECT_GT(first, std::uint64_t(1) << 20);
}

}  // namespace
