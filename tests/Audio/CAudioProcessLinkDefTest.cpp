/*
 * Checks how a process-link definition parses its "src", "dst", "state-id" and "bypass-state-id"
 * attributes. Each end is written as a process name with an optional "/port"; the port accepts
 * decimal and several hex prefixes. The make helper builds through the shared factory under the
 * type "audio:process-link" and returns any error through the optional pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "AudioGraphTestSupport.h"

using graphtest::GraphFixture;
using prmtest::makeObject;
using prmtest::takeMessage;

namespace {

class CAudioProcessLinkDefTest : public GraphFixture {
protected:
    CAudioProcessLinkDef* make(prmtest::Attrs attrs, CError** error = nullptr) {
        return dynamic_cast<CAudioProcessLinkDef*>(makeObject(shared, "audio:process-link", "link", attrs, error));
    }
};

}  // namespace

TEST_F(CAudioProcessLinkDefTest, EndsOfALink) {
    const struct {
        const char* src;
        const char* dst;
        const char* srcName;
        int srcPort;
        const char* dstName;
        int dstPort;
    } cases[] = {
        {"modChorus", "*", "modChorus", 0, "*", 0},
        {"*", "modDryMix/1", "*", 0, "modDryMix", 1},
        {"mod/0x10", "modMeterIODiff/1", "mod", 16, "modMeterIODiff", 1},
        {"a/#f", "b/$A", "a", 15, "b", 10},
        {"a/-0", "b/007", "a", 0, "b", 7},
    };
    for (const auto& c : cases) {
        CAudioProcessLinkDef* link = make({{"src", c.src}, {"dst", c.dst}});
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(graphtest::narrowText(link->sourceProcess), c.srcName) << c.src;
        EXPECT_EQ(link->sourcePort, c.srcPort) << c.src;
        EXPECT_EQ(graphtest::narrowText(link->destProcess), c.dstName) << c.dst;
        EXPECT_EQ(link->destPort, c.dstPort) << c.dst;
        // With no state-id a link has -1 and an empty bypass list.
        EXPECT_EQ(link->stateId, -1);
        EXPECT_TRUE(link->bypassStateIds.isEmpty());
    }
}

TEST_F(CAudioProcessLinkDefTest, InvalidEndsFail) {
    const struct {
        const char* src;
        const char* dst;
        const char* message;
    } cases[] = {
        {nullptr, nullptr, "No 'src' attribute defined."},
        {nullptr, "b", "No 'src' attribute defined."},
        {"a", nullptr, "No 'dst' attribute defined."},
        {"modChorus/", "b", "Invalid port in the 'src' attribute value 'modChorus/' specified."},
        {"/2", "b", "Invalid process in the 'src' attribute value '/2' specified."},
        {"a/1/2", "b", "Invalid port in the 'src' attribute value 'a/1/2' specified."},
        {"a/0x", "b", "Invalid port in the 'src' attribute value 'a/0x' specified."},
        {"a/-1", "b", "Invalid port in the 'src' attribute value 'a/-1' specified."},
        {"a", "b/x", "Invalid port in the 'dst' attribute value 'b/x' specified."},
        {"a", "/1", "Invalid process in the 'dst' attribute value '/1' specified."},
    };
    for (const auto& c : cases) {
        CError* error = nullptr;
        // Only the attributes that are non-null are passed, so a missing attribute is truly
        // absent.
        if (c.src && c.dst) make({{"src", c.src}, {"dst", c.dst}}, &error);
        else if (c.src) make({{"src", c.src}}, &error);
        else if (c.dst) make({{"dst", c.dst}}, &error);
        else make({}, &error);
        EXPECT_EQ(takeMessage(error), c.message) << (c.src ? c.src : "-") << " " << (c.dst ? c.dst : "-");
    }

    // The port is stored before the name is found empty.
    CError* error = nullptr;
    CAudioProcessLinkDef* link = make({{"src", "/2"}, {"dst", "b"}}, &error);
    EXPECT_EQ(takeMessage(error), "Invalid process in the 'src' attribute value '/2' specified.");
    // The object is still returned, and its port of 2 is set although the name is refused.
    EXPECT_EQ(link->sourcePort, 2);
}

TEST_F(CAudioProcessLinkDefTest, StateAndBypassIds) {
    const struct {
        const char* text;
        int stateId;
    } states[] = {{"", -1}, {"-1", -1}, {"x", -1}, {"0x3", 3}, {"4", 4}};
    for (const auto& c : states) {
        CAudioProcessLinkDef* link = make({{"src", "a"}, {"dst", "b"}, {"state-id", c.text}});
        EXPECT_EQ(link->stateId, c.stateId) << c.text;
    }
    CError* error = nullptr;
    // A state id below -1 is reported.
    make({{"src", "a"}, {"dst", "b"}, {"state-id", "-2"}}, &error);
    EXPECT_EQ(takeMessage(error), "Invalid state identifier '-2' specified.");

    // Ids are split on whitespace, runs of spaces included; "x" and "-1" are dropped, and the
    // repeated 3 is kept in order.
    CAudioProcessLinkDef* link = make({{"src", "a"}, {"dst", "b"}, {"bypass-state-id", "3  x 5 -1 3"}});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(link->bypassStateIds.begin(), link->bypassStateIds.end()),
              (std::vector<std::int32_t>{3, 5, 3}));
}
