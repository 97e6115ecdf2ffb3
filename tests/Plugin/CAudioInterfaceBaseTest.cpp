// The channel layout and the sample rate that the instance tells its
// editors: what an editor reports before any answer, the answers with and
// without the instance as data provider, the sequence numbers of the sample
// rate, and the import of the host's channel labels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Core/CStringArray.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "Plugin/UIParamLinkSupport.h"
#include "Plugin/WrapperParamSupport.h"

using linktest::EditorLink;
using linktest::historyOf;
using linktest::kToAudio;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using wrappertest::CTestAudioWrapper;
using wrappertest::makeBoundWrapper;
using wrappertest::errorLines;

namespace {

// The layout an editor reports.
struct Layout {
    std::uint32_t internal, groups, inputs, outputs, sidechain;
    double rate;
    bool operator==(const Layout&) const = default;
};

Layout layoutOf(const CAudioInterfaceClient* client) {
    return Layout{client->getInternalChannelCount(), client->getGroupCount(),        client->getInputChannelCount(),
                  client->getOutputChannelCount(),   client->getSidechainChannelCount(), client->getSampleRate()};
}

// Queues bytes for one editor as the audio side would.
void deliver(EditorLink& e, const MessageBytes& bytes) {
    CByteBuffer buffer = bytes.buffer();
    e.connector->getBaseConnector()->sendToClient(e.client->getClientId(), buffer);
    e.tick();
}

const char* const kLayoutEvents[] = {"update-internal-channel-count", "update-group-count",
                                     "update-io-channel-counts", "update-sample-rate"};

}  // namespace

TEST(CAudioInterfaceLayout, DefaultsUntilAnsweredAndAnswersWithoutAProvider) {
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");  // the instance sets itself as provider later
    EditorLink e(w);
    EXPECT_EQ(layoutOf(e.client), (Layout{2, 2, 2, 2, 0, 44100.0}));
    // The four requests follow the history request, each naming the client.
    const std::vector<std::string> requests = {"request-internal-channel-count", "request-group-count",
                                               "request-io-channel-counts", "request-sample-rate"};
    const auto sent = e.recorder.messages();
    ASSERT_GE(sent.size(), 5u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(sent[i + 1].name, requests[i]);
        EXPECT_EQ(sent[i + 1].payload, MessageBytes().u32(0).bytes());
    }
    for (const char* event : kLayoutEvents) EXPECT_EQ(e.clientEvents(event), 0);

    e.tick();
    EXPECT_EQ(e.recorder.last(kToEditor, "update-internal-channel-count").payload, MessageBytes().u32(1).bytes());
    EXPECT_EQ(e.recorder.last(kToEditor, "update-group-count").payload, MessageBytes().u32(1).bytes());
    EXPECT_EQ(e.recorder.last(kToEditor, "update-io-channel-counts").payload, MessageBytes().u32(1).u32(1).u32(0).bytes());
    EXPECT_EQ(e.recorder.last(kToEditor, "update-sample-rate").payload, MessageBytes().u32(1).f64(44100.0).bytes());
    EXPECT_EQ(layoutOf(e.client), (Layout{1, 1, 1, 1, 0, 44100.0}));
    for (const char* event : kLayoutEvents) EXPECT_EQ(e.clientEvents(event), 1) << event;

    // Nothing to import the labels into.
    const linktest::History history = historyOf(w.interfaceBase);
    EXPECT_EQ(errorLines(e.client->runEvent(CString("import-channel-labels"))), "");
    EXPECT_EQ(e.recorder.count(kToAudio, "import-channel-labels"), 1);
    EXPECT_EQ(historyOf(w.interfaceBase), history);
}

TEST(CAudioInterfaceLayout, AnswersComeFromTheProvider) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    paramlink::RecordingProvider provider;
    w->interfaceBase->setDataProvider(&provider);
    EditorLink e(*w);
    e.tick();
    EXPECT_EQ(layoutOf(e.client), (Layout{6, 3, 5, 4, 1, 88200.0}));
    EXPECT_EQ(e.recorder.last(kToEditor, "update-io-channel-counts").payload, MessageBytes().u32(5).u32(4).u32(1).bytes());
    EXPECT_TRUE(e.send(message("import-channel-labels")));
    EXPECT_EQ(provider.imports, 1);
    w->interfaceBase->setDataProvider(w.get());
}

TEST(CAudioInterfaceLayout, SampleRatesCarryIncreasingNumbers) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    w->setSampleRate(48000.0);
    EditorLink a(*w);
    EditorLink b(*w);
    a.tick();
    b.tick();
    // The init answers took n and n + 1.
    const std::uint32_t n = a.client->getSampleRateSequence();
    EXPECT_EQ(b.client->getSampleRateSequence(), n + 1);
    a.recorder.clear();
    b.recorder.clear();

    // Two requests of a, the host's change between them: the answers take
    // n + 2 and n + 4, the broadcast n + 3.
    a.client->requestSampleRate();
    w->setSampleRate(96000.0);
    a.client->requestSampleRate();
    a.tick();
    b.tick();
    std::vector<std::vector<std::uint8_t>> received;
    for (const linktest::LinkMessage& m : a.recorder.messages())
        if (m.direction == kToEditor) received.push_back(m.payload);
    EXPECT_EQ(received, (std::vector<std::vector<std::uint8_t>>{MessageBytes().u32(n + 2).f64(48000.0).bytes(),
                                                                MessageBytes().u32(n + 3).f64(96000.0).bytes(),
                                                                MessageBytes().u32(n + 4).f64(96000.0).bytes()}));
    // The change reached every editor.
    EXPECT_EQ(b.recorder.messages().size(), 1u);
    EXPECT_EQ(b.recorder.last(kToEditor, "update-sample-rate").payload, MessageBytes().u32(n + 3).f64(96000.0).bytes());
    EXPECT_EQ(a.client->getSampleRate(), 96000.0);
    EXPECT_EQ(b.client->getSampleRate(), 96000.0);
    EXPECT_EQ(b.clientEvents("update-sample-rate"), 2);
}

TEST(CAudioInterfaceLayout, AnEditorKeepsTheNewestSampleRate) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    EditorLink e(*w);
    e.tick();
    struct Case {
        std::uint32_t sequence;
        double rate;
        bool accepted;
    };
    const Case cases[] = {
        {7, 22050.0, true},
        {6, 11025.0, false},
        {7, 32000.0, true},  // an equal number is accepted
        {0x80000000u, 8000.0, false},  // below 7 as a signed number
        {9, 64000.0, true},
    };
    double rate = e.client->getSampleRate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        const int events = e.clientEvents("update-sample-rate");
        deliver(e, message("update-sample-rate", MessageBytes().u32(c.sequence).f64(c.rate)));
        if (c.accepted) rate = c.rate;
        EXPECT_EQ(e.client->getSampleRate(), rate);
        EXPECT_EQ(e.clientEvents("update-sample-rate"), events + (c.accepted ? 1 : 0));
    }
}

TEST(CAudioInterfaceLayout, ImportingChannelLabelsIsOneUndoableChange) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CStringArray labels;
    labels.addCopy("Kick");
    labels.addCopy("Snare");
    w->setChannelLabels(labels, CStringArray());
    // Names of the user's own, which the import replaces.
    wrappertest::writeTexts(w->inChannelNamesParam, {"Guitar", "Bass"});
    EditorLink e(*w);
    e.tick();
    const linktest::History before = historyOf(w->interfaceBase);
    EXPECT_EQ(errorLines(e.client->runEvent(CString("import-channel-labels"))), "");
    EXPECT_EQ(e.recorder.last(kToAudio, "import-channel-labels").payload, std::vector<std::uint8_t>());
    EXPECT_EQ(wrappertest::textsOf(w->inChannelNamesParam), (std::vector<std::string>{"Kick", "Snare"}));
    const linktest::History after = historyOf(w->interfaceBase);
    ASSERT_EQ(after.names.size(), before.names.size() + 1);
    EXPECT_EQ(after.names.back(), "Channel label import");
    e.tick();
    EXPECT_EQ(historyOf(e.client), after);
}

// Counts beyond what an instance has (a bus holds at most 16 channels, the
// inputs are the main bus's and then the sidechain's, there are at most 8
// channel groups) come only from a fault on the audio side: the editor
// refuses them with a log line and keeps what it had, while every count up
// to the limits is taken.
TEST(CAudioInterfaceLayout, CountsBeyondWhatAnInstanceHasAreRefused) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    EditorLink e(*w);
    e.tick();
    const Layout before = layoutOf(e.client);
    struct Case {
        const char* what;
        MessageBytes message;
        bool taken;
        Layout after;
    };
    const Layout b = before;
    const Case cases[] = {
        {"16 + 16 inputs, 16 outputs", message("update-io-channel-counts", MessageBytes().u32(32).u32(16).u32(16)), true,
         Layout{b.internal, b.groups, 32, 16, 16, b.rate}},
        {"no channels at all", message("update-io-channel-counts", MessageBytes().u32(0).u32(0).u32(0)), true,
         Layout{b.internal, b.groups, 0, 0, 0, b.rate}},
        {"a million inputs", message("update-io-channel-counts", MessageBytes().u32(1000000).u32(2).u32(0)), false, {}},
        {"17 main inputs", message("update-io-channel-counts", MessageBytes().u32(17).u32(2).u32(0)), false, {}},
        {"2^31 - 1 outputs", message("update-io-channel-counts", MessageBytes().u32(2).u32(0x7FFFFFFF).u32(0)), false, {}},
        {"17 sidechain channels", message("update-io-channel-counts", MessageBytes().u32(33).u32(2).u32(17)), false, {}},
        {"more sidechain channels than inputs", message("update-io-channel-counts", MessageBytes().u32(1).u32(2).u32(2)),
         false, {}},
        {"16 internal channels", message("update-internal-channel-count", MessageBytes().u32(16)), true,
         Layout{16, b.groups, b.inputs, b.outputs, b.sidechain, b.rate}},
        {"17 internal channels", message("update-internal-channel-count", MessageBytes().u32(17)), false, {}},
        {"8 groups", message("update-group-count", MessageBytes().u32(8)), true,
         Layout{b.internal, 8, b.inputs, b.outputs, b.sidechain, b.rate}},
        {"2^32 - 1 groups", message("update-group-count", MessageBytes().u32(0xFFFFFFFF)), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the instance's own layout.
        deliver(e, message("update-io-channel-counts", MessageBytes().u32(b.inputs).u32(b.outputs).u32(b.sidechain)));
        deliver(e, message("update-internal-channel-count", MessageBytes().u32(b.internal)));
        deliver(e, message("update-group-count", MessageBytes().u32(b.groups)));
        ASSERT_EQ(layoutOf(e.client), before);
        int events[3] = {};
        for (int i = 0; i < 3; ++i) events[i] = e.clientEvents(kLayoutEvents[i]);
        uiparamlink::LogLines log;
        deliver(e, c.message);
        EXPECT_EQ(layoutOf(e.client), c.taken ? c.after : before);
        EXPECT_EQ(log.count("Refused"), c.taken ? 0 : 1);
        int fired = 0;
        for (int i = 0; i < 3; ++i) fired += e.clientEvents(kLayoutEvents[i]) - events[i];
        EXPECT_EQ(fired, c.taken ? 1 : 0);
    }
}
