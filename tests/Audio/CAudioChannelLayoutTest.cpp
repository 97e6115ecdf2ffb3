/*
 * Tests CAudioChannelLayout::assign. It copies the descriptions into descs, splits each packed id
 * into a channel and a sub-port, and fills a table indexed by packed id that points at each desc.
 * It bumps the change counter only when something a reader sees changes. Layouts past kMaxChannels
 * are clipped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Audio/CAudioChannelLayout.h"

namespace {

// The whole desc is zeroed first, so fields not set here, such as block and subPort, start out
// equal in every copy.
CAudioChannelDesc chanDesc(std::int32_t id, std::uint32_t group, std::uint32_t latency) {
    CAudioChannelDesc d;
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    d.id = id;
    d.group = group;
    d.latency = latency;
    return d;
}

class CAudioChannelLayoutTest : public ::testing::Test {
protected:
    std::uint32_t counter = 0;
    CAudioChannelLayout layout;
    // The layout reports a change by incrementing the counter it points to.
    void SetUp() override { layout.changeCounter = &counter; }
};

}  // namespace

TEST_F(CAudioChannelLayoutTest, AssignUnpacksIdsAndFillsTheTable) {
    EXPECT_EQ(layout.sampleRate, 1.0);
    EXPECT_EQ(layout.count, 0u);
    // The low four bits of a packed id are the channel and the rest the sub-port. For example, 19
    // gives channel 19 & 15 = 3 on sub-port 1.
    const CAudioChannelDesc chanDescs[] = {chanDesc(0, 1, 0), chanDesc(3, 1, 8), chanDesc(16, 2, 0), chanDesc(19, 2, 8)};
    CAudioChannelLayout::assign(&layout, chanDescs, 4, 48000.0);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(layout.sampleRate, 48000.0);
    ASSERT_EQ(layout.count, 4u);
    const std::int32_t channel[] = {0, 3, 0, 3};
    const std::int32_t subPort[] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(layout.descs[k].id, channel[k]);
        EXPECT_EQ(layout.descs[k].subPort, subPort[k]);
        EXPECT_EQ(layout.descs[k].group, chanDescs[k].group);
        EXPECT_EQ(layout.descs[k].latency, chanDescs[k].latency);
        EXPECT_EQ(layout.table[chanDescs[k].id], &layout.descs[k]);
    }
    // No description has packed id 1, so its table entry stays null.
    EXPECT_EQ(layout.table[1], nullptr);
}

TEST_F(CAudioChannelLayoutTest, OnlyAnEffectiveChangeBumpsTheReader) {
    CAudioChannelDesc chanDescs[] = {chanDesc(0, 1, 0), chanDesc(17, 1, 4)};
    CAudioChannelLayout::assign(&layout, chanDescs, 2, 44100.0);
    ASSERT_EQ(counter, 1u);
    // A block on desc 0 shows that reassigning leaves block pointers untouched.
    double block[4] = {};
    layout.descs[0].block = block;

    struct Case {
        const char* what;
        void (*change)(CAudioChannelDesc* chanDescs, std::uint32_t& count, double& rate);
        bool bumps;
    };
    const Case cases[] = {
        {"identical", [](CAudioChannelDesc*, std::uint32_t&, double&) {}, false},
        {"group", [](CAudioChannelDesc* s, std::uint32_t&, double&) { s[1].group = 2; }, true},
        {"latency", [](CAudioChannelDesc* s, std::uint32_t&, double&) { s[0].latency = 1; }, true},
        {"sub-port", [](CAudioChannelDesc* s, std::uint32_t&, double&) { s[1].id = 1; }, true},
        {"count", [](CAudioChannelDesc*, std::uint32_t& n, double&) { n = 1; }, true},
        {"rate", [](CAudioChannelDesc*, std::uint32_t&, double& r) { r = 48000.0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioChannelDesc changed[] = {chanDescs[0], chanDescs[1]};
        std::uint32_t count = 2;
        double rate = 44100.0;
        // Each case changes a fresh copy of the two descriptions, or the count, or the rate.
        c.change(changed, count, rate);
        const std::uint32_t before = counter;
        CAudioChannelLayout::assign(&layout, changed, count, rate);
        EXPECT_EQ(counter, before + (c.bumps ? 1u : 0u));
        // Blocks stay where they are.
        EXPECT_EQ(layout.descs[0].block, block);
        // Restores the original layout so each case starts from the same state. This assign bumps
        // the counter again for the changing cases, which is why before is read afresh each time.
        CAudioChannelLayout::assign(&layout, chanDescs, 2, 44100.0);
    }
    // The table keeps entries of ids that are gone.
    const CAudioChannelDesc one[] = {chanDesc(0, 1, 0)};
    // Shrinking to one channel leaves table[17] pointing at the now-unused descs[1].
    CAudioChannelLayout::assign(&layout, one, 1, 44100.0);
    EXPECT_EQ(layout.table[17], &layout.descs[1]);
}

TEST_F(CAudioChannelLayoutTest, OversizedLayoutsStayInsideTheirArrays) {
    CAudioChannelDesc chanDescs[40];
    for (int k = 0; k < 40; ++k) chanDescs[k] = chanDesc(k, 0, 0);
    // Forty descriptions are clipped to kMaxChannels.
    CAudioChannelLayout::assign(&layout, chanDescs, 40, 44100.0);
    EXPECT_EQ(layout.count, CAudioChannelLayout::kMaxChannels);
    const CAudioChannelDesc outside[] = {chanDesc(40, 0, 0)};
    CAudioChannelLayout::assign(&layout, outside, 1, 44100.0);
    // Packed id 40 is kept inside the arrays as channel 40 & 15 = 8.
    EXPECT_EQ(layout.descs[0].id, 40 & 15);
}
