#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessPreparer.h"
#include "AudioGraphTestSupport.h"
#include "AudioProcessTestSupport.h"

using graphtest::events;
using graphtest::GraphFixture;
using graphtest::LogCapture;
using graphtest::narrowText;
using graphtest::takeErrorLines;

namespace {

int countOf(const std::string& event) {
    int n = 0;
    for (const std::string& e : events())
        if (e == event) ++n;
    return n;
}

// A composite built from a fixture definition between a source of ones and
// a recording sink.
class CAudioProcessTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        if (HasFatalFailure()) return;
        source = new TestSource(&poolSet);
        source->setBlockLength(64);
        source->signal = {[](std::int64_t) { return 1.0; }};
        source->setOutputs({{0, 0, 0}});
        sink = new TestSink(&poolSet);
    }
    void TearDown() override {
        if (composite) composite->unlink();
        if (source) source->unlink();
        delete slot;
        delete source;
        delete sink;
        env->preparer.clear();
        GraphFixture::TearDown();
    }

    CAudioProcess* make(const char* defPath, const char* processPath) {
        path = CString(processPath);
        EXPECT_EQ(takeErrorLines(build(&slot, defPath, path)), "");
        composite = dynamic_cast<CAudioProcess*>(slot);
        if (composite) {
            source->addOutputLink(composite, 0, 0);
            composite->addOutputLink(sink, 0, 0);
        }
        return composite;
    }
    // One block: the audio side takes the parameter changes, the source, the
    // composite and the sink run. The last sample that reached the sink.
    double runBlock() {
        collector->processChanges();
        source->process();
        composite->process();
        sink->process();
        if (sink->seen.empty() || sink->seen[0].samples.empty()) return -1.0;
        return sink->seen[0].samples.back();
    }
    std::vector<std::string> sequencePaths(const CAudioProcess& p) {
        std::vector<std::string> paths;
        for (const CAudioProcessBase* child : p.sequence()) paths.push_back(narrowText(child->path()));
        return paths;
    }
    CAudioProcess::CChild* entry(const CAudioProcess& p, const char* name) {
        CAudioProcess::CChild* found = p.findEntry(CString(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    TestSource* source = nullptr;
    TestSink* sink = nullptr;
    CAudioProcessBase* slot = nullptr;
    CAudioProcess* composite = nullptr;
    CString path;
};

}  // namespace

TEST_F(CAudioProcessTest, AutomaticChainAndOppositeBypassStatesRewireAtTheNextBlock) {
    CAudioProcess* main = make("audio.modMain", "plugin.modMain");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->children().count(), 4);
    for (const CAudioProcess::CChild* child : main->children()) EXPECT_EQ(child->process, nullptr);

    // input -> A (x2) -> junction -> Wet (LP x3 -> Chorus x5) -> B (x7).
    EXPECT_EQ(runBlock(), 210.0);
    EXPECT_EQ(sequencePaths(*main),
              (std::vector<std::string>{"plugin.modMain.modA", "plugin.modMain.modWet", "plugin.modMain.modB"}));
    CAudioProcess::CChild* a = entry(*main, "modA");
    CAudioProcess::CChild* junction = entry(*main, "junction");
    CAudioProcess::CChild* wetEntry = entry(*main, "modWet");
    ASSERT_TRUE(a && junction && wetEntry);
    EXPECT_TRUE(junction->isNode);
    EXPECT_EQ(junction->process, nullptr);
    ASSERT_EQ(junction->inputRefs.count(), 1);
    EXPECT_EQ(junction->inputRefs[0].source, a);
    ASSERT_EQ(wetEntry->inputRefs.count(), 1);
    EXPECT_EQ(wetEntry->inputRefs[0].source, a);  // through the junction
    EXPECT_EQ(main->holdCount(nullptr), 1u);

    auto* wet = dynamic_cast<CAudioProcess*>(wetEntry->process);
    ASSERT_NE(wet, nullptr);
    EXPECT_EQ(sequencePaths(*wet), (std::vector<std::string>{"plugin.modMain.modWet.modLP",
                                                              "plugin.modMain.modWet.modChorus"}));
    const CAudioProcessBase* chorus = entry(*wet, "modChorus")->process;
    const int wetRebuilds = wet->rebuildCount();
    const int mainRebuilds = main->rebuildCount();

    // The parameter changes; nothing moves before the next block.
    param("plugin.modMain.wetcut-disable")->setValue(0, nullptr, nullptr, 1.0);
    const CAudioProcessBase* lowPass = entry(*wet, "modLP")->process;
    EXPECT_NE(lowPass, nullptr);
    EXPECT_EQ(runBlock(), 70.0);  // the block that follows is already rewired
    // Out of the graph, its process kept aside (not freed) for its return.
    EXPECT_EQ(entry(*wet, "modLP")->process, nullptr);
    EXPECT_EQ(entry(*wet, "modLP")->parked, lowPass);
    EXPECT_EQ(countOf("delete plugin.modMain.modWet.modLP"), 0);
    EXPECT_EQ(entry(*wet, "modChorus")->process, chorus);  // kept, not rebuilt
    EXPECT_EQ(sequencePaths(*wet), (std::vector<std::string>{"plugin.modMain.modWet.modChorus"}));
    EXPECT_EQ(wet->rebuildCount(), wetRebuilds + 1);
    EXPECT_EQ(main->rebuildCount(), mainRebuilds);
    EXPECT_EQ(runBlock(), 70.0);
    EXPECT_EQ(wet->rebuildCount(), wetRebuilds + 1);
    // Rewritten, and moved within the engaged range (1 +- 0.1): the states'
    // results stand, and so does the wiring.
    setParam("plugin.modMain.wetcut-disable", 1.0);
    EXPECT_EQ(runBlock(), 70.0);
    setParam("plugin.modMain.wetcut-disable", 0.95);
    EXPECT_EQ(runBlock(), 70.0);
    EXPECT_EQ(wet->rebuildCount(), wetRebuilds + 1);

    // Back: the low-pass takes the process it had, renewed, and builds none.
    setParam("plugin.modMain.wetcut-disable", 0.0);
    EXPECT_EQ(runBlock(), 210.0);
    EXPECT_EQ(countOf("init plugin.modMain.modWet.modLP"), 1);
    EXPECT_EQ(entry(*wet, "modLP")->process, lowPass);
    EXPECT_EQ(entry(*wet, "modLP")->parked, nullptr);
    EXPECT_EQ(entry(*wet, "modChorus")->process, chorus);
    EXPECT_EQ(sequencePaths(*wet), (std::vector<std::string>{"plugin.modMain.modWet.modLP",
                                                              "plugin.modMain.modWet.modChorus"}));
}

// A composite that is the first child of another has its blocks handed on
// and its children run by the parent while it has nothing else to do. That
// follows its rewiring: every block each live leaf runs once, the output
// takes the current wiring, and every reference the hand-ons add to the
// input block is given back.
TEST_F(CAudioProcessTest, FirstChildCompositeFollowsItsRewiring) {
    CAudioProcess* main = make("audio.pairFirst", "plugin.pairFirst");
    ASSERT_NE(main, nullptr);
    source->keep = true;
    EXPECT_EQ(runBlock(), 56.0);
    auto* pair = dynamic_cast<CAudioProcess*>(entry(*main, "modPair")->process);
    ASSERT_NE(pair, nullptr);
    auto leaf = [&](const char* name) { return dynamic_cast<graphtest::GraphLeaf*>(entry(*pair, name)->process); };

    // Input 1: through L (x3) and R (x5) summed, then B (x7); or R only.
    const struct {
        double disable;
        double expected;
        bool left;
    } steps[] = {{0.0, 56.0, true}, {1.0, 35.0, false}, {0.0, 56.0, true}, {1.0, 35.0, false}};
    for (const auto& step : steps) {
        setParam("plugin.pairFirst.wetcut-disable", step.disable);
        for (int b = 0; b < 3; ++b) {
            graphtest::GraphLeaf* left = leaf("modL");
            const int leftBlocks = left ? left->blocks : 0;
            const int rightBlocks = leaf("modR")->blocks;
            EXPECT_EQ(runBlock(), step.expected) << step.disable << " block " << b;
            left = leaf("modL");
            EXPECT_EQ(left != nullptr, step.left);
            if (left && b > 0) {
                EXPECT_EQ(left->blocks, leftBlocks + 1);
            }
            EXPECT_EQ(leaf("modR")->blocks, rightBlocks + 1);
            EXPECT_EQ(pair->blockLength(), 64u);
            ASSERT_EQ(source->kept.size(), 1u);
            EXPECT_EQ(CAudioBlockPool::refCount(source->kept[0]), 1u) << step.disable << " block " << b;
        }
    }
}

// On the audio thread of an instance that builds ahead, in real time, a
// child joins with a process built off the audio thread. While none is
// ready the wiring stays as it is. A child that left comes back at once with
// the process it had, renewed: nothing is built, nothing waits.
TEST_F(CAudioProcessTest, InRealTimeChildrenJoinWithProcessesBuiltAhead) {
    env->preparer.enable();
    CAudioProcess* main = make("audio.modMain", "plugin.modMain");
    ASSERT_NE(main, nullptr);
    setParam("plugin.modMain.wetcut-disable", 1.0);
    auto runRealtime = [this] {
        CAudioProcessPreparer::CRealtimeScope realtime(true);
        return runBlock();
    };
    EXPECT_EQ(runRealtime(), 70.0);  // the first rebuild, without the low-pass
    EXPECT_EQ(env->preparer.spareCount(), 1);  // the low-pass, for its first join

    setParam("plugin.modMain.wetcut-disable", 0.0);
    EXPECT_EQ(runRealtime(), 70.0);
    EXPECT_EQ(runRealtime(), 70.0);
    EXPECT_EQ(countOf("init plugin.modMain.modWet.modLP"), 0);
    env->preparer.prepare();  // the main thread's turn
    EXPECT_EQ(countOf("init plugin.modMain.modWet.modLP"), 1);
    EXPECT_EQ(runRealtime(), 210.0);

    // Out and back, twice, with no main thread.
    for (int round = 0; round < 2; ++round) {
        setParam("plugin.modMain.wetcut-disable", 1.0);
        EXPECT_EQ(runRealtime(), 70.0);
        setParam("plugin.modMain.wetcut-disable", 0.0);
        EXPECT_EQ(runRealtime(), 210.0);
    }
    EXPECT_EQ(countOf("init plugin.modMain.modWet.modLP"), 1);
}

// A child that never took part, whose process the main thread never built:
// in real time the wiring waits, and a second of audio later (44.1 kHz in
// blocks of 64 samples: 690 blocks) the child is built in place after all.
TEST_F(CAudioProcessTest, InRealTimeAChildNotBuiltAheadJoinsAfterASecond) {
    env->preparer.enable();
    CAudioProcess* main = make("audio.modMain", "plugin.modMain");
    ASSERT_NE(main, nullptr);
    setParam("plugin.modMain.wetcut-disable", 1.0);
    auto runRealtime = [this] {
        CAudioProcessPreparer::CRealtimeScope realtime(true);
        return runBlock();
    };
    EXPECT_EQ(runRealtime(), 70.0);
    setParam("plugin.modMain.wetcut-disable", 0.0);
    int waited = 0;
    while (waited < 2000 && runRealtime() == 70.0) ++waited;
    EXPECT_EQ(waited, 690);
    EXPECT_EQ(countOf("init plugin.modMain.modWet.modLP"), 1);
    EXPECT_EQ(runBlock(), 210.0);
}

TEST_F(CAudioProcessTest, ChildrenThatCannotBeOrderedAreLoggedAndDoNotRun) {
    LogCapture log;
    CAudioProcess* p = make("audio.seqCycle", "plugin.seq");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(runBlock(), 1.0);
    EXPECT_EQ(log.count("process seq err // plugin.seq"), 1);
    EXPECT_EQ(sequencePaths(*p), (std::vector<std::string>{"plugin.seq.modZ"}));
    // X and Y are fed and live, but neither is ready before the other.
    auto* x = dynamic_cast<graphtest::GraphLeaf*>(entry(*p, "modX")->process);
    auto* y = dynamic_cast<graphtest::GraphLeaf*>(entry(*p, "modY")->process);
    ASSERT_TRUE(x && y);
    EXPECT_EQ(p->liveCount(), 4);
    source->keep = true;
    runBlock();
    EXPECT_EQ(x->blocks, 0);
    EXPECT_EQ(y->blocks, 0);
    // The input block handed to X is given back all the same.
    ASSERT_EQ(source->kept.size(), 1u);
    EXPECT_EQ(CAudioBlockPool::refCount(source->kept[0]), 1u);
    EXPECT_EQ(log.count("process seq err"), 1);  // once per rebuild
}

TEST_F(CAudioProcessTest, WalksOverRingsEnd) {
    CAudioProcess* p = make("audio.unfedRing", "plugin.ring");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(runBlock(), 1.0);
    for (const char* name : {"modX", "modY", "modP"}) {
        const CAudioProcess::CChild* child = entry(*p, name);
        EXPECT_EQ(child->process, nullptr) << name;
        EXPECT_TRUE(child->inputRefs.isEmpty()) << name;
        EXPECT_EQ(p->holdCount(child), 0u) << name;
    }
    // Z reads the input through the ring of nodes.
    const CAudioProcess::CChild* z = entry(*p, "modZ");
    ASSERT_EQ(z->inputRefs.count(), 1);
    EXPECT_EQ(z->inputRefs[0].source, nullptr);
    EXPECT_EQ(sequencePaths(*p), (std::vector<std::string>{"plugin.ring.modZ"}));
}

TEST_F(CAudioProcessTest, ChildThatFailsToBuildIsLeftOutAndLoggedOnce) {
    LogCapture log;
    CAudioProcess* p = make("audio.failChain", "plugin.fail");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->findEntry(CString("modProto")), nullptr);  // a prototype is not added
    EXPECT_EQ(runBlock(), 6.0);                             // A (x2) -> C (x3)
    EXPECT_EQ(log.count("Test leaf 'modBad' refuses to start."), 1);
    EXPECT_EQ(log.count("process seq err"), 0);

    CAudioProcess::CChild* bad = entry(*p, "modBad");
    CAudioProcess::CChild* c = entry(*p, "modC");
    ASSERT_TRUE(bad && c);
    EXPECT_TRUE(bad->buildFailed);
    EXPECT_EQ(bad->process, nullptr);
    EXPECT_EQ(p->holdCount(bad), 0u);
    ASSERT_EQ(c->inputRefs.count(), 1);
    EXPECT_EQ(c->inputRefs[0].source, entry(*p, "modA"));
    for (const CAudioProcess::CLinkRef& ref : p->outputRefs()) EXPECT_NE(ref.source, bad);
    EXPECT_EQ(sequencePaths(*p), (std::vector<std::string>{"plugin.fail.modA", "plugin.fail.modC"}));
    // Out of the automatic chain: never built.
    EXPECT_EQ(entry(*p, "modAside")->process, nullptr);

    // A later rebuild (a child removed) neither retries nor logs again.
    const int builds = countOf("init plugin.fail.modBad");
    p->removeProcess(CString("modAside"));
    EXPECT_EQ(runBlock(), 6.0);
    EXPECT_EQ(p->findEntry(CString("modAside")), nullptr);
    EXPECT_EQ(p->children().count(), 3);
    EXPECT_EQ(countOf("init plugin.fail.modBad"), builds);
    EXPECT_EQ(log.count("refuses to start"), 1);
}

TEST_F(CAudioProcessTest, NodesAreJunctions) {
    CAudioProcess* first = make("audio.nodeFirst", "plugin.first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(runBlock(), 1.0);
    const CAudioProcess::CChild* node = entry(*first, "node");
    const CAudioProcess::CChild* a = entry(*first, "modA");
    ASSERT_EQ(node->inputRefs.count(), 1);
    EXPECT_EQ(node->inputRefs[0].source, nullptr);
    ASSERT_EQ(a->inputRefs.count(), 1);
    EXPECT_EQ(a->inputRefs[0].source, nullptr);  // from the input, through the node
    EXPECT_EQ(sequencePaths(*first), (std::vector<std::string>{"plugin.first.modA"}));
}

TEST_F(CAudioProcessTest, LinksThroughNodesReadPortZeroAndEqualLinksCount) {
    CAudioProcess* p = make("audio.nodeLinks", "plugin.links");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(runBlock(), 1.0);
    const CAudioProcess::CChild* a = entry(*p, "modA");
    const CAudioProcess::CChild* b = entry(*p, "modB");
    // Input -> node -> output makes no reference into the output.
    ASSERT_EQ(p->outputRefs().count(), 1);
    EXPECT_EQ(p->outputRefs()[0].source, b);
    EXPECT_EQ(p->outputRefs()[0].count, 2);  // two equal links, one connection
    EXPECT_EQ(p->holdCount(nullptr), 1u);
    // A/1 -> nodeA -> B: B reads A at port 0.
    const CAudioProcess::CChild* nodeA = entry(*p, "nodeA");
    ASSERT_EQ(nodeA->inputRefs.count(), 1);
    EXPECT_EQ(nodeA->inputRefs[0].sourcePort, 1u);
    ASSERT_EQ(b->inputRefs.count(), 1);
    EXPECT_EQ(b->inputRefs[0].source, a);
    EXPECT_EQ(b->inputRefs[0].sourcePort, 0u);
    EXPECT_EQ(sequencePaths(*p), (std::vector<std::string>{"plugin.links.modA", "plugin.links.modB"}));
}

TEST_F(CAudioProcessTest, LinkStatesSelectTheWiring) {
    CAudioProcess* p = make("audio.linkStates", "plugin.states");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->linkStates().count(), 1);
    // The selector has no value yet: no state, no link, an empty sequence;
    // the output is fed from the composite's input.
    EXPECT_EQ(runBlock(), 1.0);
    EXPECT_EQ(p->liveCount(), 0);
    EXPECT_TRUE(p->sequence().isEmpty());

    // With a description the selector takes its default, 0.
    auto* info = def<CAudioParamDef>("audio.modMain.wetcut-disable");
    ASSERT_NE(info, nullptr);
    CAudioParamWriteContext context;
    param("plugin.route")->setInfo(&info->info, nullptr, context);
    EXPECT_EQ(runBlock(), 2.0);
    setParam("plugin.route", 1.0);
    EXPECT_EQ(runBlock(), 3.0);
    EXPECT_EQ(entry(*p, "modA")->process, nullptr);
    EXPECT_EQ(sequencePaths(*p), (std::vector<std::string>{"plugin.states.modB"}));
}

TEST_F(CAudioProcessTest, InitErrors) {
    CAudioProcess* p = make("audio.nodeFirst", "plugin.first");
    ASSERT_NE(p, nullptr);
    const std::string dupe = takeErrorLines(p->addProcess(def("audio.nodeFirst.modA"), CString("modA")));
    EXPECT_EQ(dupe.substr(0, dupe.find('\n')), "Duplicate audio process name 'modA'.");
    EXPECT_NE(dupe.find("plugin.first"), std::string::npos);

    CAudioProcess wrong;
    wrong.setDefinition(def("audio.modParams"));
    const std::string invalid = takeErrorLines(wrong.init());
    EXPECT_EQ(invalid.substr(0, invalid.find('\n')), "Audio process def of invalid class supplied.");
}
