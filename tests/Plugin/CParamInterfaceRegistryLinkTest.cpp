// Editors working on the shipped instance's parameter registries through the
// message link: subscriptions and their lists, the program and preset
// commands, requests and their failures, A/B and the default preset, answers
// that arrive after a subscription ended, presets from outside that do not
// read, and the lists sent again after a client's queue overflowed.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "Plugin/ChorusLinkTestSupport.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using choruslink::kFactorySounds;
using choruslink::Sound;
using linktest::EditorLink;
using linktest::History;
using linktest::historyOf;
using linktest::kToAudio;
using linktest::kToEditor;
using msgbytes::MessageBytes;
using msgbytes::message;
using wrappertest::snapshotOf;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

const char* const kMaster = "plugin.param-registry";
const char* const kIo = "plugin.param-registry-io";
const char* const kParamInterfaceRegistryLinkStart = "Undo history start";
const char* const kParamInterfaceRegistryLinkUpdate = "update-registry";
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// The factory bank (resources/bank/FactoryROM.txt): names of the presets.
const char* const kNames[10] = {
    "Onds:Default",        "Onds:Subtle Doubler",  "Onds:Wide Stereo",   "Onds:Slow Lush",     "Onds:Fast Vibrato",
    "Onds:Resonant Sweep", "Onds:Hollow Feedback", "Onds:Dark Ensemble", "Onds:Twelve String", "Onds:Deep Space"};

std::vector<std::string> factoryNames() { return std::vector<std::string>(kNames, kNames + 10); }

// One list as a registry subscriber receives it.
struct List {
    bool factory;
    std::string id;
    std::vector<std::string> names;
    std::int32_t current;
    bool operator==(const List&) const = default;
};

std::vector<std::uint8_t> paramInterfaceRegistryLinkBytesOf(CWriteSeqBuffer& out) {
    CByteBuffer bytes;
    out.getData(bytes);
    return msgbytes::toVector(bytes);
}
std::vector<std::uint8_t> paramInterfaceRegistryLinkBytesOf(const CAudioPreset& preset) {
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(preset.save(out)), "");
    return paramInterfaceRegistryLinkBytesOf(out);
}
std::vector<std::uint8_t> paramInterfaceRegistryLinkBytesOf(const CAudioPresetBank& bank) {
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(bank.save(out)), "");
    return paramInterfaceRegistryLinkBytesOf(out);
}

// The payload of an "update-registry" as written by hand.
MessageBytes listBytes(std::uint32_t listenId, const List& list) {
    MessageBytes out;
    out.u32(listenId).u32(list.factory ? 1 : 0).str(list.id).u32(std::uint32_t(list.current));
    out.u32(std::uint32_t(list.names.size()));
    for (const std::string& name : list.names) out.str(name);
    return out;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Records what a registry subscription delivers.
class ParamInterfaceRegistryLinkRecordingListener : public CParamInterfaceRegistryListener {
public:
    explicit ParamInterfaceRegistryLinkRecordingListener(linktest::LinkRecorder* recorder = nullptr) : mRecorder(recorder) {}

    void onRegistryListen() override {
        ++listens;
        if (mRecorder) sentBeforeListen = mRecorder->count(kToAudio, "listen-registry");
    }
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                          std::int32_t current) override {
        List list{factory, toStd(registryId), {}, current};
        for (const CString* name : names) list.names.push_back(toStd(*name));
        lists.push_back(list);
    }
    CError* onPresetData(std::uint32_t tag, const CAudioPreset& preset) override {
        presets.emplace_back(tag, preset);
        return nullptr;
    }
    CError* onBankData(std::uint32_t tag, const CAudioPresetBank& bank) override {
        banks.emplace_back(tag, paramInterfaceRegistryLinkBytesOf(bank));
        return nullptr;
    }
    // The last session list (an empty one when none came).
    List lastSession() const {
        for (auto it = lists.rbegin(); it != lists.rend(); ++it)
            if (!it->factory) return *it;
        return List{};
    }
    int sessionCount() const {
        int n = 0;
        for (const List& list : lists) n += !list.factory;
        return n;
    }
    int received() const { return int(lists.size() + presets.size() + banks.size()); }

    int listens = 0;
    int sentBeforeListen = -1;
    std::vector<List> lists;
    std::vector<std::pair<std::uint32_t, CAudioPreset>> presets;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> banks;

private:
    linktest::LinkRecorder* mRecorder;
};

// Keeps the log lines written while it is installed.
class LogLines : public CConsole {
public:
    LogLines() : mPrevious(setLogConsole(this)) {}
    ~LogLines() override { setLogConsole(mPrevious); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    bool has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

class RegistryLinkTest : public choruslink::ChorusLinkTest {
protected:
    void SetUp() override {
        ChorusLinkTest::SetUp();
        if (HasFatalFailure()) return;
        master = w->paramRegistry;
        ASSERT_NE(master, nullptr);
        ASSERT_EQ(toStd(master->getFullName()), kMaster);
    }

    // Subscribes and fetches the first lists.
    std::uint32_t subscribe(EditorLink& e, const char* name, ParamInterfaceRegistryLinkRecordingListener& listener) {
        std::uint32_t id = 0;
        e.client->listenRegistry(CString(name), &listener, &id);
        e.tick();
        return id;
    }
    // The session list as the master holds it.
    List sessionList() {
        CStringArray names;
        std::int32_t current = 0;
        master->getPresetNames(false, names, &current);
        List list{false, "Onds", {}, current};
        for (const CString* name : names) list.names.push_back(toStd(*name));
        return list;
    }
    // A factory preset as an editor fetches it.
    CAudioPreset fetchFactory(EditorLink& e, ParamInterfaceRegistryLinkRecordingListener& listener, std::uint32_t id, std::int32_t index) {
        e.client->requestPreset(id, 100 + std::uint32_t(index), true, index, kAll);
        e.tick();
        EXPECT_FALSE(listener.presets.empty());
        if (listener.presets.empty()) return CAudioPreset();
        CAudioPreset preset = listener.presets.back().second;
        listener.presets.clear();
        return preset;
    }

    CAudioParamRegistry* master = nullptr;
};

}  // namespace

TEST_F(RegistryLinkTest, SubscribingSendsTheListsOnce) {
    EditorLink e(*w);
    e.tick();
    e.recorder.clear();

    // The master: the session list with the current program, then the
    // Factory ROM list; onRegistryListen right after the request went out.
    ParamInterfaceRegistryLinkRecordingListener onMaster(&e.recorder);
    std::uint32_t id = 0;
    e.client->listenRegistry(CString(kMaster), &onMaster, &id);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(onMaster.listens, 1);
    EXPECT_EQ(onMaster.sentBeforeListen, 1);
    EXPECT_EQ(e.recorder.last(kToAudio, "listen-registry").payload, MessageBytes().str(kMaster).u32(1).bytes());
    EXPECT_TRUE(onMaster.lists.empty());
    e.tick();
    const List session{false, "Onds", factoryNames(), 0};
    const List factory{true, "Onds", factoryNames(), -1};
    EXPECT_EQ(onMaster.lists, (std::vector<List>{session, factory}));
    const auto received = e.recorder.messages();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].payload, listBytes(1, session).bytes());
    EXPECT_EQ(received[2].payload, listBytes(1, factory).bytes());

    // Another registry: one list, empty, with -1.
    ParamInterfaceRegistryLinkRecordingListener onIo;
    EXPECT_EQ(subscribe(e, kIo, onIo), 2u);
    EXPECT_EQ(onIo.lists, (std::vector<List>{List{false, "Onio", {}, -1}}));
    EXPECT_EQ(e.recorder.last(kToEditor, kParamInterfaceRegistryLinkUpdate).payload, MessageBytes().u32(2).u32(0).str("Onio").u32(kAll).u32(0).bytes());

    // The same listen id again: nothing.
    e.recorder.clear();
    EXPECT_TRUE(e.send(message("listen-registry", MessageBytes().str(kMaster).u32(1))));
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate), 0);
    EXPECT_EQ(base->getRegistryListenerCount(), 2);
    EXPECT_EQ(onMaster.listens, 1);

    // Ending a subscription, and ending one that does not exist.
    e.client->unlistenRegistry(2);
    e.client->unlistenRegistry(2);
    e.client->unlistenRegistry(77);
    EXPECT_EQ(e.recorder.count(kToAudio, "unlisten-registry"), 1);
    EXPECT_EQ(base->getRegistryListenerCount(), 1);
    EXPECT_EQ(e.client->getRegistrySubscriptionCount(), 1);
}

TEST_F(RegistryLinkTest, UnknownListenIdsAndRegistries) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener none;
    const std::uint32_t id = subscribe(e, "plugin.no-such-registry", none);
    EXPECT_EQ(e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate), 0);

    struct Case {
        std::uint32_t listenId;
        const char* error;
    };
    const Case cases[] = {
        {id, "Param registry object '1' is NULL."},
        {42, "No param registry object '42' found."},
        {0xFFFF0001u, "No param registry object '-65535' found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CAudioParamRegistry* registry = reinterpret_cast<CAudioParamRegistry*>(1);
        EXPECT_EQ(firstLine(errorLines(base->getRegistry(c.listenId, &registry))), c.error);
        EXPECT_EQ(registry, nullptr);
        // Commands with the id fail and change nothing.
        const auto before = snapshotOf(master);
        EXPECT_FALSE(e.send(message("activate-factory-preset", MessageBytes().u32(c.listenId).u32(3))));
        EXPECT_FALSE(e.send(message("set-current-program", MessageBytes().u32(c.listenId).u32(3))));
        EXPECT_EQ(snapshotOf(master), before);
        EXPECT_EQ(master->getCurrentProgram(), 0);
    }
    // A payload that ends early.
    ParamInterfaceRegistryLinkRecordingListener onMaster;
    const std::uint32_t good = subscribe(e, kMaster, onMaster);
    EXPECT_FALSE(e.send(message("set-current-program", MessageBytes().u32(good))));
    EXPECT_FALSE(e.send(message("rename-preset", MessageBytes().u32(good).u32(0).u32(50).raw("Bri"))));
    EXPECT_EQ(master->getCurrentProgram(), 0);
    EXPECT_EQ(toStd(master->getProgramName(0)), kNames[0]);
}

// Program switches and renaming, seen by two editors: every list change
// reaches both, the causing one included.
TEST_F(RegistryLinkTest, ProgramsAndRenaming) {
    EditorLink a(*w);
    EditorLink b(*w);
    ParamInterfaceRegistryLinkRecordingListener onA, onB;
    const std::uint32_t idA = subscribe(a, kMaster, onA);
    const std::uint32_t idB = subscribe(b, kMaster, onB);
    EXPECT_EQ(idB, 65537u);
    // Program 0 gets a history of its own: the factory preset fills it, as
    // its own program (renamed) no longer is that preset.
    master->renamePreset(1, CString("Other"), nullptr);
    a.client->activateFactoryPreset(idA, 1);
    const History program0{1, {kParamInterfaceRegistryLinkStart, "ROM preset activate"}};
    EXPECT_EQ(historyOf(base), program0);

    std::vector<std::string> names = factoryNames();
    names[0] = kNames[1];
    names[1] = "Onds:Other";
    struct Case {
        const char* what;
        std::function<void()> act;
        bool changes;          // new session lists for every editor
        std::int32_t current;  // the current program afterwards
        bool switches;         // the program changed: its own history (empty) comes
        const char* history;   // a new history entry, or null
    };
    std::vector<std::string> renamed = names;
    const Case cases[] = {
        {"the current program", [&] { b.client->setCurrentProgram(idB, 0); }, false, 0, false, nullptr},
        {"a negative program", [&] { b.client->setCurrentProgram(idB, -1); }, false, 0, false, nullptr},
        {"a program past the end", [&] { b.client->setCurrentProgram(idB, 10); }, false, 0, false, nullptr},
        {"program 2", [&] { b.client->setCurrentProgram(idB, 2); }, true, 2, true, nullptr},
        {"renaming the current program",
         [&] {
             b.client->renamePreset(idB, 2, CString("Bright"));
             renamed[2] = "Onds:Bright";
         },
         true, 2, false, "Program name change"},
        {"renaming another program",
         [&] {
             a.client->renamePreset(idA, 7, CString("Dark"));
             renamed[7] = "Onds:Dark";
         },
         true, 2, false, nullptr},
        {"renaming past the end", [&] { a.client->renamePreset(idA, 10, CString("None")); }, false, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.tick();
        b.tick();
        a.recorder.clear();
        b.recorder.clear();
        const History before = historyOf(base);
        const auto values = snapshotOf(master);
        c.act();
        a.tick();
        b.tick();
        EXPECT_EQ(master->getCurrentProgram(), c.current);
        if (!c.changes) {
            EXPECT_EQ(snapshotOf(master), values);
        }
        // (A switch may notify more than once; the last list counts.)
        for (EditorLink* e : {&a, &b}) EXPECT_EQ(e->recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate) > 0, c.changes);
        const List expected{false, "Onds", renamed, c.current};
        EXPECT_EQ(onA.lastSession(), expected);
        EXPECT_EQ(onB.lastSession(), expected);
        EXPECT_EQ(sessionList(), expected);
        // A switch brings the new program's own history (none yet here).
        History after = c.switches ? History{0, {kParamInterfaceRegistryLinkStart}} : before;
        if (c.history) {
            after.names.push_back(c.history);
            after.position += 1;
        }
        EXPECT_EQ(historyOf(base), after);
        EXPECT_EQ(historyOf(a.client), after);
        EXPECT_EQ(historyOf(b.client), after);
    }

    // Program 2 came with its own (empty) history and its own values;
    // going back brings program 0's history and the values it was left with.
    b.client->setCurrentProgram(idB, 0);
    a.tick();
    b.tick();
    EXPECT_EQ(historyOf(base), program0);
    EXPECT_EQ(historyOf(a.client), program0);
    EXPECT_EQ(historyOf(b.client), program0);
    expectSound(kFactorySounds[1]);
    b.client->setCurrentProgram(idB, 2);
    a.tick();
    expectSound(kFactorySounds[2]);
    EXPECT_EQ(historyOf(a.client), (History{1, {kParamInterfaceRegistryLinkStart, "Program name change"}}));
}

TEST_F(RegistryLinkTest, ActivatingPresets) {
    EditorLink a(*w);
    EditorLink b(*w);
    ParamInterfaceRegistryLinkRecordingListener onA, onB;
    const std::uint32_t idA = subscribe(a, kMaster, onA);
    const std::uint32_t idB = subscribe(b, kMaster, onB);

    // A factory preset whose own program the user changed (renamed):
    // values, history, and the current program takes its name.
    master->renamePreset(4, CString("Other"), nullptr);
    a.client->activateFactoryPreset(idA, 4);
    a.tick();
    b.tick();
    expectSound(kFactorySounds[4]);
    EXPECT_EQ(historyOf(base).names.back(), "ROM preset activate");
    std::vector<std::string> names = factoryNames();
    names[0] = kNames[4];
    names[4] = "Onds:Other";
    EXPECT_EQ(onA.lastSession(), (List{false, "Onds", names, 0}));
    EXPECT_EQ(onB.lastSession(), (List{false, "Onds", names, 0}));
    // Indices outside the Factory ROM change nothing.
    const History afterFactory = historyOf(base);
    a.client->activateFactoryPreset(idA, 10);
    a.client->activateFactoryPreset(idA, -1);
    EXPECT_EQ(historyOf(base), afterFactory);
    expectSound(kFactorySounds[4]);

    // A preset of another registry: refused, nothing changes.
    CAudioPreset lush = fetchFactory(a, onA, idA, 3);
    EXPECT_EQ(toStd(lush.name), kNames[3]);
    CAudioPreset foreign = lush;
    foreign.name = "Onio:Slow Lush";
    const auto before = snapshotOf(master);
    const int sessionLists = onB.sessionCount();
    EXPECT_FALSE(a.client->activatePreset(idA, foreign, kAll));
    foreign.name = "Slow Lush";
    EXPECT_FALSE(a.client->activatePreset(idA, foreign, kAll));
    a.tick();
    b.tick();
    EXPECT_EQ(snapshotOf(master), before);
    EXPECT_EQ(historyOf(base), afterFactory);
    EXPECT_EQ(onB.sessionCount(), sessionLists);

    // All groups, then one group, named by the group-names parameter.
    EXPECT_TRUE(a.client->activatePreset(idA, lush, kAll));
    expectSound(kFactorySounds[3]);
    EXPECT_EQ(historyOf(base).names.back(), "Master preset activate");
    wrappertest::writeTexts(w->collector()->getParam(CString("plugin.modMain.io-params.group-names")),
                            {"Guitar", "Bass", "Keys"});
    EXPECT_TRUE(b.client->activatePreset(idB, lush, 1));
    EXPECT_EQ(historyOf(base).names.back(), "Master preset activate (Bass)");
    a.tick();
    b.tick();
    names[0] = kNames[3];
    EXPECT_EQ(onB.lastSession(), (List{false, "Onds", names, 0}));
}

TEST_F(RegistryLinkTest, RequestsAnswerWithTheirTag) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);

    // The current program with the values as they are now: activating the
    // answer later brings them back.
    wrappertest::writeNumbers(depth, {0.0125});
    wrappertest::writeNumbers(freq, {2.5});
    e.client->requestPreset(id, 0xDEADBEEF, false, -1, kAll);
    EXPECT_EQ(e.recorder.last(kToAudio, "request-preset").payload,
              MessageBytes().u32(id).u32(0xDEADBEEF).u32(0).u32(kAll).u32(kAll).bytes());
    e.tick();
    ASSERT_EQ(on.presets.size(), 1u);
    EXPECT_EQ(on.presets[0].first, 0xDEADBEEFu);
    const CAudioPreset now = on.presets[0].second;
    EXPECT_EQ(toStd(now.name), kNames[0]);
    wrappertest::writeNumbers(depth, {0.02});
    wrappertest::writeNumbers(freq, {0.2});
    EXPECT_TRUE(e.client->activatePreset(id, now, kAll));
    expectSound(Sound{0.0125, 2.5});

    // The Factory ROM as embedded, and one of its presets.
    CAudioPresetBank embedded;
    ASSERT_EQ(errorLines(embedded.loadFile(CString("FactoryROM.cbf"))), "");
    embedded.name = "Factory ROM";
    e.client->requestBank(id, 7, true);
    e.client->requestPreset(id, 8, true, 9, kAll);
    e.tick();
    ASSERT_EQ(on.banks.size(), 1u);
    EXPECT_EQ(on.banks[0].first, 7u);
    EXPECT_EQ(on.banks[0].second, paramInterfaceRegistryLinkBytesOf(embedded));
    const auto answer = e.recorder.last(kToEditor, "registry-data").payload;
    ASSERT_EQ(on.presets.size(), 2u);
    EXPECT_EQ(on.presets[1].first, 8u);
    EXPECT_EQ(paramInterfaceRegistryLinkBytesOf(on.presets[1].second), paramInterfaceRegistryLinkBytesOf(embedded.presets[9]));
    MessageBytes head = MessageBytes().u32(id).u32(8).u32(1);
    ASSERT_GT(answer.size(), head.size());
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + std::ptrdiff_t(head.size())), head.bytes());

    // The session bank holds the current values in the current program.
    e.client->requestBank(id, 9, false);
    e.tick();
    ASSERT_EQ(on.banks.size(), 2u);
    CAudioPresetBank session;
    CMemoryReader reader(on.banks[1].second.data(), std::int32_t(on.banks[1].second.size()));
    ASSERT_EQ(errorLines(session.load(reader)), "");
    ASSERT_EQ(session.presets.count(), 10);
    EXPECT_EQ(paramInterfaceRegistryLinkBytesOf(session.presets[0]), paramInterfaceRegistryLinkBytesOf(now));
    for (int i = 1; i < 10; ++i) EXPECT_EQ(toStd(session.presets[i].name), kNames[i]);
}

// A request that the registry cannot serve is answered as failed: the editor
// logs it with the listen id and tag, and no listener hears of it.
TEST_F(RegistryLinkTest, FailedRequestsAreAnswered) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener onMaster, onIo, onNone;
    const std::uint32_t master_ = subscribe(e, kMaster, onMaster);
    const std::uint32_t io = subscribe(e, kIo, onIo);
    const std::uint32_t none = subscribe(e, "plugin.nothing", onNone);
    struct Case {
        const char* what;
        std::function<void()> request;
        std::uint32_t listenId, tag;
        const char* error;
    };
    const Case cases[] = {
        {"a bank of a registry that is not the master", [&] { e.client->requestBank(io, 31, false); }, io, 31,
         "Acquiring bank in a non-master registry is an error."},
        {"a factory preset past the end", [&] { e.client->requestPreset(master_, 32, true, 10, kAll); }, master_, 32,
         "Invalid preset index 10 specified."},
        {"a session preset past the end", [&] { e.client->requestPreset(master_, 33, false, 12, kAll); }, master_, 33,
         "Invalid preset index 12 specified."},
        {"a subscription without registry", [&] { e.client->requestPreset(none, 34, false, -1, kAll); }, none, 34,
         "Param registry object '3' is NULL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        c.request();
        e.tick();
        const auto answer = e.recorder.last(kToEditor, "registry-data");
        linktest::PayloadReader reader(answer.payload);
        EXPECT_EQ(reader.u32(), c.listenId);
        EXPECT_EQ(reader.u32(), c.tag);
        EXPECT_EQ(reader.u32(), 2u);
        EXPECT_EQ(firstLine(reader.str()), c.error);
        EXPECT_TRUE(reader.ok && reader.atEnd());
        EXPECT_TRUE(log.has("Registry request " + std::to_string(c.tag) + " of listen id " +
                            std::to_string(c.listenId) + " failed."));
        EXPECT_TRUE(log.has(c.error));
    }
    for (ParamInterfaceRegistryLinkRecordingListener* on : {&onMaster, &onIo, &onNone}) {
        EXPECT_TRUE(on->presets.empty());
        EXPECT_TRUE(on->banks.empty());
    }
    // A non-master registry answers a preset from the current values.
    e.client->requestPreset(io, 35, false, 5, kAll);
    e.tick();
    ASSERT_EQ(onIo.presets.size(), 1u);
    EXPECT_EQ(toStd(onIo.presets[0].second.name).substr(0, 5), "Onio:");
}

TEST_F(RegistryLinkTest, DefaultPresetAndAB) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);

    // The default preset: set, then activated from another state. The
    // factory presets below fill program 0 (their own programs renamed).
    master->renamePreset(8, CString("Other 8"), nullptr);
    master->renamePreset(9, CString("Other 9"), nullptr);
    const CAudioPreset sweep = fetchFactory(e, on, id, 5);
    e.client->activateFactoryPreset(id, 8);
    e.tick();
    e.recorder.clear();
    e.client->setDefaultPreset(id, sweep);
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate), 0);
    expectSound(kFactorySounds[8]);
    e.client->activateDefaultPreset(id);
    e.tick();
    expectSound(kFactorySounds[5]);
    EXPECT_EQ(historyOf(base).names.back(), "Master reset");
    // The reset preset name renames the program; the editor follows.
    EXPECT_EQ(on.lastSession().names.at(0), kNames[5]);
    EXPECT_EQ(on.lastSession(), sessionList());

    // A/B: the first exchange keeps A and makes B equal to it.
    const History a0 = historyOf(base);
    e.client->exchangeShadowPreset(id);
    expectSound(kFactorySounds[5]);
    EXPECT_EQ(historyOf(base), a0);
    // A changes; two exchanges go to B (A as it was) and back.
    e.client->activateFactoryPreset(id, 9);
    const History a1 = historyOf(base);
    e.client->exchangeShadowPreset(id);
    expectSound(kFactorySounds[5]);
    EXPECT_EQ(historyOf(base), a0);
    e.client->exchangeShadowPreset(id);
    expectSound(kFactorySounds[9]);
    EXPECT_EQ(historyOf(base), a1);
    e.tick();
    EXPECT_EQ(historyOf(e.client), a1);

    // Copying A to B sends nothing; the next exchange keeps the values.
    e.tick();
    e.recorder.clear();
    e.client->updateShadowPreset(id);
    e.tick();
    EXPECT_EQ(e.recorder.names(kToEditor), std::vector<std::string>{});
    e.client->exchangeShadowPreset(id);
    expectSound(kFactorySounds[9]);
    EXPECT_EQ(historyOf(base), a1);
}

TEST_F(RegistryLinkTest, AnswersAfterTheSubscriptionEndedAreIgnored) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);
    const int seen = on.received();
    e.client->requestPreset(id, 1, false, -1, kAll);
    e.client->requestBank(id, 2, true);
    master->setCurrentProgram(3, nullptr);
    e.client->unlistenRegistry(id);
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, "registry-data"), 2);
    const int lists = e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate);
    EXPECT_GT(lists, 2);
    EXPECT_EQ(on.received(), seen);
    // The audio side keeps nothing of it.
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
    master->setCurrentProgram(4, nullptr);
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate), lists);
}

TEST_F(RegistryLinkTest, AClosingEditorEndsItsSubscriptions) {
    auto e = std::make_unique<EditorLink>(*w);
    ParamInterfaceRegistryLinkRecordingListener on1, on2;
    subscribe(*e, kMaster, on1);
    subscribe(*e, kIo, on2);
    EXPECT_EQ(base->getRegistryListenerCount(), 2);
    e.reset();
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
    master->setCurrentProgram(1, nullptr);

    // An instance that goes while an editor is subscribed: nothing more
    // arrives, and the editor's own teardown finds no audio side.
    e = std::make_unique<EditorLink>(*w);
    ParamInterfaceRegistryLinkRecordingListener on3;
    const std::uint32_t id = subscribe(*e, kMaster, on3);
    const int lists = int(on3.lists.size());
    w.reset();
    e->tick();
    EXPECT_EQ(int(on3.lists.size()), lists);
    e->client->setCurrentProgram(id, 2);
    e->client->requestBank(id, 1, true);
    e->tick();
    EXPECT_EQ(on3.received(), lists);
    e.reset();
}

// After its queue overflowed, an editor gets the current lists of its
// subscriptions again.
TEST_F(RegistryLinkTest, ListsAreSentAgainAfterAnOverflow) {
    auto* connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(base->getBaseConnector());
    ASSERT_NE(connector, nullptr);
    // Room for the state sent again after the overflow (history, parameters,
    // lists), not for 40 activations' updates.
    connector->setClientBudget(4096);
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener onMaster, onIo;
    subscribe(e, kMaster, onMaster);
    subscribe(e, kIo, onIo);
    e.recorder.clear();
    onMaster.lists.clear();
    onIo.lists.clear();

    for (int i = 0; i < 40; ++i) master->activateFactoryPreset(1 + i % 9);
    const List current = sessionList();
    EXPECT_EQ(current.names[0], kNames[1 + 39 % 9]);
    e.tick();
    // Messages were dropped...
    EXPECT_LT(e.recorder.count(kToEditor, kParamInterfaceRegistryLinkUpdate), 40);
    // ...and the lists came again, after what was kept.
    ASSERT_GE(onMaster.lists.size(), 2u);
    EXPECT_EQ(onMaster.lists[onMaster.lists.size() - 2], current);
    EXPECT_EQ(onMaster.lists.back(), (List{true, "Onds", factoryNames(), -1}));
    EXPECT_EQ(onIo.lists, (std::vector<List>{List{false, "Onio", {}, -1}}));
    EXPECT_EQ(historyOf(e.client), historyOf(base));
}

// A bank larger than the editor's queue reaches the editor that asked for
// it, once; a bank beyond the largest message the link queues is answered
// as failed, so the request never goes unanswered.
TEST_F(RegistryLinkTest, ABankLargerThanTheQueueIsAnswered) {
    auto* connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(base->getBaseConnector());
    ASSERT_NE(connector, nullptr);
    CAudioPresetBank embedded;
    ASSERT_EQ(errorLines(embedded.loadFile(CString("FactoryROM.cbf"))), "");
    embedded.name = "Factory ROM";
    const std::size_t bankBytes = paramInterfaceRegistryLinkBytesOf(embedded).size();
    // Room for the lists and the history, not for the bank.
    connector->setClientBudget(4096);
    ASSERT_GT(bankBytes, 4096u);
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);

    e.client->requestBank(id, 5, true);
    e.tick();
    ASSERT_EQ(on.banks.size(), 1u);
    EXPECT_EQ(on.banks[0].first, 5u);
    EXPECT_EQ(on.banks[0].second, paramInterfaceRegistryLinkBytesOf(embedded));
    EXPECT_EQ(e.recorder.count(kToEditor, "registry-data"), 1);
    e.tick();
    EXPECT_EQ(e.recorder.count(kToEditor, "registry-data"), 1);
    EXPECT_EQ(on.banks.size(), 1u);

    connector->setClientLimit(std::uint32_t(bankBytes / 2));
    LogLines log;
    e.client->requestBank(id, 6, true);
    e.tick();
    EXPECT_EQ(on.banks.size(), 1u);
    const auto answer = e.recorder.last(kToEditor, "registry-data");
    linktest::PayloadReader reader(answer.payload);
    EXPECT_EQ(reader.u32(), id);
    EXPECT_EQ(reader.u32(), 6u);
    EXPECT_EQ(reader.u32(), 2u);
    EXPECT_NE(reader.str().find("could not be queued"), std::string::npos);
    EXPECT_TRUE(log.has("Registry request 6 of listen id " + std::to_string(id) + " failed."));
    connector->setClientLimit(CParamInterfaceBaseConnectorUni::kDefaultClientLimit);
}

// A list whose current program is not one of its names (only a fault on
// the audio side sends one) reaches the subscriber with none current, and
// the log says so.
TEST_F(RegistryLinkTest, ACurrentProgramOutsideTheListIsTakenAsNone) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);
    const std::vector<std::string> names = {"A", "B", "C"};
    struct Case {
        std::int32_t sent, received;
        bool logged;
    };
    const Case cases[] = {{2, 2, false}, {-1, -1, false}, {3, -1, true}, {0x7FFFFFFF, -1, true}, {-2, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        LogLines log;
        on.lists.clear();
        CByteBuffer bytes = message(kParamInterfaceRegistryLinkUpdate, listBytes(id, List{false, "Onds", names, c.sent})).buffer();
        e.connector->queueBaseData(bytes);
        ASSERT_EQ(on.lists.size(), 1u);
        EXPECT_EQ(on.lists[0], (List{false, "Onds", names, c.received}));
        EXPECT_EQ(log.has("outside the 3 names"), c.logged);
    }
}

// ---------------------------------------------------------------------------
// Presets from outside
// ---------------------------------------------------------------------------

namespace {

// A preset record written by hand: name, count, entries (key, bytes).
struct RawPreset {
    std::string name;
    std::uint32_t count;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
    MessageBytes bytes() const {
        MessageBytes out;
        out.str(name).u32(count);
        for (const auto& [key, value] : entries)
            out.str(key).u32(std::uint32_t(value.size())).raw(std::string(value.begin(), value.end()));
        return out;
    }
};

RawPreset rawOf(const CAudioPreset& preset) {
    RawPreset raw{toStd(preset.name), std::uint32_t(preset.entries.count()), {}};
    for (auto& entry : preset.entries)
        raw.entries.emplace_back(
            toStd(entry.key), std::vector<std::uint8_t>(entry.value.data(), entry.value.data() + entry.value.size()));
    return raw;
}

}  // namespace

// Presets that a preset file or a host's state could hold and that do not
// read, or belong to another product, change nothing: not the values, the
// history, the session bank nor the default values.
TEST_F(RegistryLinkTest, BadPresetsChangeNothing) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);
    // A known default preset first (Dark Ensemble), then another state.
    const CAudioPreset dark = fetchFactory(e, on, id, 7);
    e.client->setDefaultPreset(id, dark);
    const CAudioPreset lush = fetchFactory(e, on, id, 3);
    e.client->activateFactoryPreset(id, 1);
    e.tick();

    const RawPreset good = rawOf(lush);
    ASSERT_GE(good.entries.size(), 2u);
    const std::vector<std::uint8_t> goodBytes = good.bytes().bytes();
    auto patched = [&](std::function<void(RawPreset&)> change) {
        RawPreset raw = good;
        change(raw);
        return raw.bytes().bytes();
    };
    auto cut = [&](std::size_t n) {
        return std::vector<std::uint8_t>(goodBytes.begin(), goodBytes.begin() + std::ptrdiff_t(n));
    };
    // The offset of the first entry's byte count.
    const std::size_t firstSize = 4 + good.name.size() + 4 + 4 + good.entries[0].first.size();
    auto withU32 = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> bytes = goodBytes;
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> preset;
    };
    const Case cases[] = {
        {"no bytes", {}},
        {"a cut name", cut(6)},
        {"no entry count", cut(4 + good.name.size() + 2)},
        {"a cut entry", cut(firstSize + 6)},
        {"the last byte missing", cut(goodBytes.size() - 1)},
        {"a huge entry count", patched([](RawPreset& r) { r.count = 0x7FFFFFFF; })},
        {"one entry more than written", patched([](RawPreset& r) { r.count += 1; })},
        {"a huge name length", withU32(0, 0xFFFFFFF0u)},
        {"a name length at the string limit", withU32(0, 61441)},
        {"a huge key length", withU32(4 + good.name.size() + 4, 0x7FFFFFFF)},
        {"a huge entry size", withU32(firstSize, 0xFFFFFFF0u)},
        {"an entry of another format", patched([](RawPreset& r) {
             for (auto& [key, value] : r.entries)
                 if (key == "modChorus.depth") value = {1, 2, 3};
         })},
        {"another product's preset", patched([](RawPreset& r) { r.name = "Xmpl:Slow Lush"; })},
        {"a preset without registry id", patched([](RawPreset& r) { r.name = "Slow Lush"; })},
    };
    const auto values = snapshotOf(master);
    const History history = historyOf(base);
    CWriteSeqBuffer bankOut;
    ASSERT_EQ(errorLines(master->sessionBank->save(bankOut)), "");
    const std::vector<std::uint8_t> bank = paramInterfaceRegistryLinkBytesOf(bankOut);
    const int lists = on.sessionCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes(c.preset.begin(), c.preset.end());
        EXPECT_FALSE(e.send(message("activate-preset", MessageBytes().u32(id).u32(kAll).raw(bytes))));
        EXPECT_FALSE(e.send(message("activate-preset", MessageBytes().u32(id).u32(0).raw(bytes))));
        e.send(message("set-default-preset", MessageBytes().u32(id).raw(bytes)));
        EXPECT_EQ(snapshotOf(master), values);
        EXPECT_EQ(historyOf(base), history);
        CWriteSeqBuffer now;
        ASSERT_EQ(errorLines(master->sessionBank->save(now)), "");
        EXPECT_EQ(paramInterfaceRegistryLinkBytesOf(now), bank);
    }
    e.tick();
    EXPECT_EQ(on.sessionCount(), lists);
    // The well-formed preset itself is taken; the defaults are still the
    // preset set first.
    EXPECT_TRUE(e.send(
        message("activate-preset", MessageBytes().u32(id).u32(kAll).raw(std::string(goodBytes.begin(), goodBytes.end())))));
    expectSound(kFactorySounds[3]);
    e.client->activateDefaultPreset(id);
    expectSound(kFactorySounds[7]);
}

// Mutated presets under the sanitizers: each one is either taken or
// refused without a trace, and nothing crashes.
TEST_F(RegistryLinkTest, MutatedPresetsNeverCrash) {
    EditorLink e(*w);
    ParamInterfaceRegistryLinkRecordingListener on;
    const std::uint32_t id = subscribe(e, kMaster, on);
    const CAudioPreset lush = fetchFactory(e, on, id, 3);
    const std::vector<std::uint8_t> original = paramInterfaceRegistryLinkBytesOf(lush);
    const std::string originalText(original.begin(), original.end());

    std::mt19937 random(20240611u);
    auto pick = [&](std::size_t n) { return std::size_t(random() % (n ? n : 1)); };
    const std::uint32_t numbers[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 61440, 61441, 0x10000};
    int refused = 0, taken = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int edits = 1 + int(random() % 4);
        for (int k = 0; k < edits && !bytes.empty(); ++k) {
            switch (random() % 5) {
                case 0:
                    bytes[pick(bytes.size())] ^= std::uint8_t(1u << (random() % 8));
                    break;
                case 1:
                    bytes[pick(bytes.size())] = std::uint8_t(random());
                    break;
                case 2: {
                    const std::uint32_t v = numbers[pick(std::size(numbers))];
                    const std::size_t at = pick(bytes.size() > 4 ? bytes.size() - 4 : 1);
                    for (int i = 0; i < 4 && at + std::size_t(i) < bytes.size(); ++i)
                        bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
                    break;
                }
                case 3:
                    bytes.resize(pick(bytes.size()));
                    break;
                default:
                    bytes.insert(bytes.begin() + std::ptrdiff_t(pick(bytes.size())), std::uint8_t(random()));
                    break;
            }
        }
        const std::string text(bytes.begin(), bytes.end());
        const auto before = snapshotOf(master);
        const std::uint32_t group = random() % 2 ? kAll : std::uint32_t(random() % 9);
        if (e.send(message("activate-preset", MessageBytes().u32(id).u32(group).raw(text)))) {
            ++taken;
            // Back to the known state for the next round.
            ASSERT_TRUE(e.send(message("activate-preset", MessageBytes().u32(id).u32(kAll).raw(originalText))));
        } else {
            ++refused;
            ASSERT_EQ(snapshotOf(master), before) << "round " << round;
        }
        e.send(message("set-default-preset", MessageBytes().u32(id).raw(text)));
        if (round % 100 == 0) e.tick();
    }
    e.tick();
    EXPECT_GT(refused, 1000);
    RecordProperty("taken", taken);
}
