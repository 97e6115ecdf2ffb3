// The editor's side of the message link fed changed messages: the shipped
// editor, opened off screen on an instance, records what the audio side
// sends it while it opens and while a user works (knobs set, an undo step
// and its undo, a sine for the meters); then copies of those messages with
// bytes changed (numbers that no instance sends, values that are not
// numbers, cut and grown payloads) reach it, and it paints after every few.
// Under the sanitizers of the test build (halt on the first report) the
// test passes when nothing crashes and nothing undefined happens, and the
// editor opens again on the instance afterwards. The changes come from a
// fixed seed: every run feeds the same messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Core/AppDataTestSupport.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "EditorSnapshot.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceUni.h"
#include "UI/CParamBridge.h"

namespace {

using editorsnapshot::EditorSnapshot;
using Bytes = std::vector<std::uint8_t>;

// Every message the audio side sent the editor, whole.
class SessionRecorder : public CParamInterfaceObserver {
public:
    void onLinkMessage(Direction direction, std::int32_t, const std::uint8_t* bytes, std::uint32_t size) override {
        if (direction == kToEditor) messages.emplace_back(bytes, bytes + size);
    }
    std::vector<Bytes> messages;
};

// Where a message's payload starts (after its name).
std::size_t payloadStart(const Bytes& message) {
    if (message.size() < 4) return message.size();
    std::uint32_t n = 0;
    std::memcpy(&n, message.data(), 4);
    return n > message.size() - 4 ? message.size() : 4 + std::size_t(n);
}

// Numbers at the ends of what a u32, an i32 or a length can say, and those
// the link's limits stand on.
constexpr std::uint32_t kWords[] = {0,          1,          2,          0x7F,       0x80,      0xFF,
                                    0x7FFF,     0xFFFF,     61440,      61441,      0x7FFFFFF, 1000000000,
                                    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 9999,      10000};
const double kReals[] = {std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         1e300,
                         -1e300,
                         1e9,
                         -1.0,
                         0.0,
                         std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::max()};

// One changed copy of a message: mostly in its payload, so that its
// handler runs; now and then in its name.
Bytes changed(const Bytes& original, std::mt19937& rng) {
    Bytes m = original;
    auto pick = [&](std::size_t n) { return std::size_t(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng)); };
    const std::size_t start = pick(10) == 0 ? 0 : payloadStart(m);
    const int edits = 1 + int(pick(3));
    for (int e = 0; e < edits; ++e) {
        const std::size_t span = m.size() > start ? m.size() - start : 0;
        switch (pick(6)) {
            case 0:  // flipped bits
                if (span > 0) m[start + pick(span)] ^= std::uint8_t(1u << pick(8));
                break;
            case 1:  // a word of the edges
                if (span >= 4) {
                    const std::uint32_t w = kWords[pick(std::size(kWords))];
                    std::memcpy(&m[start + pick(span - 3)], &w, 4);
                }
                break;
            case 2:  // a real that no parameter holds
                if (span >= 8) {
                    const double r = kReals[pick(std::size(kReals))];
                    std::memcpy(&m[start + pick(span - 7)], &r, 8);
                }
                break;
            case 3:  // cut short
                if (span > 0) m.resize(start + pick(span));
                break;
            case 4:  // bytes of its own again, further on
                if (span > 0) {
                    const std::size_t from = start + pick(span);
                    const std::size_t count = 1 + pick(std::min<std::size_t>(64, m.size() - from));
                    const Bytes piece(m.begin() + std::ptrdiff_t(from), m.begin() + std::ptrdiff_t(from + count));
                    m.insert(m.begin() + std::ptrdiff_t(start + pick(span)), piece.begin(), piece.end());
                }
                break;
            default:  // random bytes
                if (span > 0) m[start + pick(span)] = std::uint8_t(pick(256));
                break;
        }
    }
    return m;
}

void collectBridges(CObject* object, std::vector<CParamBridge*>& out) {
    if (auto* bridge = dynamic_cast<CParamBridge*>(object)) out.push_back(bridge);
    for (int i = 0; i < object->getChildCount(); ++i) collectBridges(object->getChild(i), out);
}

class EditorLinkFuzzTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(appData.ok()); }
    apptest::CTempAppData appData;
};

TEST_F(EditorLinkFuzzTest, ChangedMessagesOfARecordedSessionNeitherCrashTheEditorNorStopIt) {
    SessionRecorder session;
    EditorSnapshot shot;
    shot.setLinkObserver(&session);
    ASSERT_EQ(shot.open(1.0), "");

    // The session. The editor's first answers ran while it opened: every
    // bridge subscribes again (as a new value of its "param" does) and the
    // history is asked for again. Then knobs are set, one undo step is made
    // and undone, and a sine plays that the meters show.
    auto* client = dynamic_cast<CParamInterfaceClient*>(shot.root()->findObject(CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    std::vector<CParamBridge*> bridges;
    collectBridges(shot.root(), bridges);
    ASSERT_GE(bridges.size(), 8u);
    for (CParamBridge* bridge : bridges) {
        const CString param = bridge->getAttrStr(CString("param"));
        CError::logAndDestroy(bridge->setAttribute(CString("param"), param, true));
    }
    client->requestUndoHistory();
    shot.render(false);
    for (const char* bridge : {"ui.depth-bridge", "ui.freq-bridge", "ui.feedback-bridge"})
        ASSERT_EQ(shot.setValue(bridge, 0.3), "") << bridge;
    auto* depth = dynamic_cast<CParamBridge*>(shot.root()->findObject(CString("ui.depth-bridge")));
    ASSERT_NE(depth, nullptr);
    depth->beginUndo(0, false, -1, nullptr, false);
    ASSERT_EQ(shot.setValue("ui.depth-bridge", 0.7), "");
    depth->submitUndo();
    shot.render();
    ASSERT_EQ(client->getUndoHistoryPos(), 1);
    client->setUndoHistoryPos(0);
    for (int i = 0; i < 4; ++i) {
        shot.feedSine(-6.0, 0.1);
        shot.render(false);
    }
    const std::vector<Bytes> recorded = session.messages;
    ASSERT_GE(recorded.size(), 20u);
    int vizData = 0;
    for (const Bytes& m : recorded) vizData += m.size() > 12 && std::memcmp(m.data() + 4, "viz-data", 8) == 0;
    EXPECT_GT(vizData, 0) << "no meter readings were recorded";

    auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(
        shot.root()->findObject(CString("ui.interface-client-connector")));
    ASSERT_TRUE(connector && connector->getBaseConnector());
    connector->setObserver(nullptr);
    CParamInterfaceBaseConnectorUni* base = connector->getBaseConnector();

    std::mt19937 rng(0x0DA115u);
    constexpr int kMessages = 5000;
    constexpr int kPerFrame = 20;
    for (int i = 0; i < kMessages; ++i) {
        const Bytes& original = recorded[std::uniform_int_distribution<std::size_t>(0, recorded.size() - 1)(rng)];
        const Bytes m = changed(original, rng);
        base->sendToClient(connector->getClientId(), m.data(), std::uint32_t(m.size()));
        if (i % kPerFrame == kPerFrame - 1) shot.render(false);
    }
    EXPECT_TRUE(shot.render());

    // The editor opens again on the instance and edits it.
    shot.setLinkObserver(nullptr);
    ASSERT_EQ(shot.open(1.0), "");
    EXPECT_EQ(shot.setValue("ui.depth-bridge", 0.4), "");
    EXPECT_TRUE(shot.render());
}

}  // namespace
