/*
 * Checks that a BusList keeps added buses in the order they were added and answers null outside
 * its range. It also checks that a Bus reports its media type, direction, bus type, flags and a
 * channel count taken from its speaker arrangement through getInfo.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/COwnedPtr.h"
#include "Platform/VST3/BusList.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

TEST(VST3BusList, HoldsBusesInIndexOrder) {
    BusList list(kAudio, kInput);
    EXPECT_EQ(list.at(0), nullptr);
    Bus* in = list.add(ownedCreate<Bus>(u"Audio In", kAudio, kMain, int32(BusInfo::kDefaultActive)));
    Bus* side = list.add(ownedCreate<Bus>(u"Sidechain", kAudio, kAux, 0));
    // A null bus is refused and not counted, as the count of 2 below shows.
    EXPECT_EQ(list.add(nullptr), nullptr);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0), in);
    EXPECT_EQ(list.at(1), side);
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST(VST3BusList, BusInfoFollowsTheArrangement) {
    Bus bus(u"Audio Out", kAudio, kMain, BusInfo::kDefaultActive);
    bus.setArrangement(SpeakerArr::k51);
    BusInfo info;
    bus.getInfo(info, kOutput);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kOutput);
    // The 5.1 arrangement has six speakers, so the channel count is 6.
    EXPECT_EQ(info.channelCount, 6);
    EXPECT_EQ(std::u16string(info.name), u"Audio Out");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, uint32(BusInfo::kDefaultActive));

    bus.setArrangement(SpeakerArr::kMono);
    EXPECT_EQ(bus.getChannelCount(), 1);

    std::u16string longName(200, u'x');
    Bus named(longName.c_str(), kEvent, kMain, 0);
    // A 200-unit name is kept only up to its first 127 units.
    EXPECT_EQ(std::u16string(named.getName()).size(), 127u);
}

}  // namespace
