// Copies of layers made from several threads at once, as the editor's
// prepare threads make them. Runs in the AddressSanitizer program and in the
// ThreadSanitizer one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "Other/CImageLayer.h"

using namespace imagetest;

namespace {

CImageLayer* randomLayer(std::int32_t width, std::int32_t height, std::int32_t channels, std::uint32_t seed) {
    LayerFields f;
    f.width = width;
    f.height = height;
    f.channels = channels;
    f.originX = std::int32_t(seed % 7) - 3;
    f.fillValue = -1;
    Bytes raw(std::size_t(width) * height * channels);
    for (std::uint8_t& b : raw) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return makeLayer(f, raw);
}

// Reads every byte of a copy, as the drawing does (a race on the copy's
// making would show here).
std::uint32_t touch(const CImageLayerData* data) {
    std::uint32_t sum = std::uint32_t(data->width) + std::uint32_t(data->height);
    const std::uint8_t* block = data->blockData();
    for (std::uint32_t i = 0; i < data->blockSize(); ++i) sum += block[i];
    return sum;
}

}  // namespace

TEST(CImageLayerScaledThreads, TwoThreadsAskingForOneNewScaleShareOneCopy) {
    for (int round = 0; round < 40; ++round) {
        COwnedPtr<CImageLayer> layer(randomLayer(48, 40, 2, std::uint32_t(round)));
        std::atomic<int> ready{0};
        CImageLayerData* results[2] = {};
        std::uint32_t sums[2] = {};
        auto ask = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            results[i] = layer->getScaledData(1.5);
            sums[i] = touch(results[i]);
        };
        std::thread a(ask, 0), b(ask, 1);
        a.join();
        b.join();
        ASSERT_EQ(layer->scaledCopies.count(), 1) << "round " << round;
        EXPECT_EQ(results[0], layer->scaledCopies.at(0));
        EXPECT_EQ(results[1], layer->scaledCopies.at(0));
        EXPECT_EQ(sums[0], sums[1]);
    }
}

TEST(CImageLayerScaledThreads, EightThreadsOverManyLayers) {
    constexpr int kLayers = 300, kThreads = 8;
    const double scales[3] = {1.0, 1.5, 3.0};
    std::vector<COwnedPtr<CImageLayer>> layers;
    for (int i = 0; i < kLayers; ++i)
        layers.emplace_back(randomLayer(6 + i % 29, 5 + (i * 7) % 23, i % 3 == 2 ? 4 : 1 + i % 2, std::uint32_t(i)));
    const std::int32_t freeBefore = CImageLayer::freeWorkspaceCount();

    // Each thread walks every layer and scale from its own starting point.
    std::vector<std::vector<CImageLayerData*>> seen(kThreads, std::vector<CImageLayerData*>(kLayers * 3));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            for (int k = 0; k < kLayers * 3; ++k) {
                const int item = (k + t * 37) % (kLayers * 3);
                CImageLayerData* copy = layers[std::size_t(item / 3)]->getScaledData(scales[item % 3]);
                touch(copy);
                seen[std::size_t(t)][std::size_t(item)] = copy;
            }
        });
    for (std::thread& thread : threads) thread.join();

    for (int i = 0; i < kLayers; ++i) {
        const CImageLayer& layer = *layers[std::size_t(i)];
        ASSERT_EQ(layer.scaledCopies.count(), 3) << "layer " << i;
        for (int s = 0; s < 3; ++s) {
            CImageLayerData* cached = nullptr;
            for (CImageLayer* copy : layer.scaledCopies)
                if (copy->scale == scales[s]) cached = copy;
            ASSERT_NE(cached, nullptr) << "layer " << i << " scale " << scales[s];
            for (int t = 0; t < kThreads; ++t)
                EXPECT_EQ(seen[std::size_t(t)][std::size_t(i * 3 + s)], cached) << "layer " << i << " thread " << t;
        }
    }
    // A workspace is added only when every one on the list is in use: never
    // more than resizes ran at once.
    const std::int32_t freeAfter = CImageLayer::freeWorkspaceCount();
    EXPECT_GE(freeAfter, 1);
    EXPECT_LE(freeAfter, std::max(freeBefore, kThreads));
}
