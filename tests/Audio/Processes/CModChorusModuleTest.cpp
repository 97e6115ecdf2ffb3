/*
 * Checks the chorus process against a CChorusEngine driven by hand: for each channel, the rig's
 * output must equal, bit for bit, what an engine set up with the same rate, channel key and group
 * values makes of the same input. ChorusRig keeps one parameter storage per chorus value, indices
 * 0 to 3 for freq, depth, delay and feedback. Direct replays an input in the same 512-sample
 * blocks, starting at any sample index, so it can resume wherever the rig's source stands. Further
 * tests cover stereo pairing of slots, in-place parameter changes, clamping of stored values, the
 * delay block's size against the sample rate, reset, and processing without allocation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "../AudioAllocProbe.h"
#include "Audio/Processes/CChorusEngine.h"
#include "Audio/Processes/CModChorus.h"
#include "ModuleTestSupport.h"

using modtest::Rig;

namespace {

// Marks a value as not stored: ChorusRig::set skips NaN fields, so that parameter's storage stays
// empty and the module falls back to its default.
constexpr double kChorusNaN = std::numeric_limits<double>::quiet_NaN();
// The rig and Direct both work in blocks of this size, so the engine is called with the same
// lengths either way; block b starts at sample b * 512.
constexpr std::uint32_t kBlock = 512;

// The four chorus values in parameter-index order: 0 freq, 1 depth, 2 delay, 3 feedback.
struct Values {
    double freq, depth, delay, feedback;
};

// A sine per channel, different per channel so that a crossed wire shows.
std::function<double(std::int64_t)> sineInput(double rate, double hz, double amp) {
    return [=](std::int64_t n) { return amp * std::sin(6.283185307179586 * hz * double(n) / rate); };
}

// The engine driven directly: the module's output must equal it bit for bit.
struct Direct {
    // The line buffer is owned here and sized by bufferSamplesFor(rate); the values go in before
    // setup, whose success is checked.
    Direct(double rate, int key, const Values& v) : buffer(std::size_t(CChorusEngine::bufferSamplesFor(rate))) {
        engine.setValues(v.freq, v.depth, v.delay, v.feedback);
        EXPECT_TRUE(engine.setup(rate, key, buffer.data(), int(buffer.size())));
    }
    // Yields blocks * 512 samples of the signal, starting at sample index from. For example, from
    // = 3 * 512 = 1536 continues a signal after three blocks, while the engine carries its state
    // over from earlier runs.
    std::vector<double> run(const std::function<double(std::int64_t)>& signal, std::int64_t from, int blocks) {
        std::vector<double> out;
        std::vector<double> in(kBlock), o(kBlock);
        for (int b = 0; b < blocks; ++b) {
            for (std::uint32_t j = 0; j < kBlock; ++j) in[j] = signal(from + std::int64_t(b) * kBlock + j);
            engine.process(in.data(), o.data(), int(kBlock));
            out.insert(out.end(), o.begin(), o.end());
        }
        return out;
    }
    std::vector<double> buffer;
    CChorusEngine engine;
};

// A chorus process with one storage per parameter; values per group.
struct ChorusRig {
    // Registers one storage for each parameter index 0 to 3 and sets a 0.015 s crossfade; each
    // test then stores values with set and calls init itself.
    explicit ChorusRig(double rate) : rig(rate, kBlock), rate(rate) {
        for (int i = 0; i < 4; ++i) rig.param(i);
        rig.process->setCrossfadeSeconds(0.015);
    }
    // Stores v for one group, skipping NaN fields so those parameters stay without values.
    void set(int group, const Values& v) {
        const double values[4] = {v.freq, v.depth, v.delay, v.feedback};
        for (int i = 0; i < 4; ++i)
            if (!std::isnan(values[i])) modtest::setValue(*rig.storageOf(i), group, values[i]);
    }
    // The module currently in the slot; after a smooth update this is the new module, and the old
    // one is the slot's previous.
    CModChorusModule* module(int slot) { return static_cast<CModChorusModule*>(rig.process->slot(slot)->module); }
    Rig<CModChorus> rig;
    double rate;
};

TEST(CModChorusModuleTest, ChannelsRunTheEngineWithTheirGroupsValues) {
    struct Case {
        double rate;
        int lineLength;
    };
    // Expected delay-line lengths per rate; each is the rate times 0.065 s, where 44100 * 0.065 =
    // 2866.5 becomes 2867 and 48000 * 0.065 = 3120.
    const Case cases[] = {{44100.0, 2867}, {48000.0, 3120}};
    const Values group0{1.0, 0.01, 0.0, 0.0};
    const Values group1{2.5, 0.02, 0.005, -0.6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ChorusRig r(c.rate);
        r.set(0, group0);
        r.set(1, group1);
        r.rig.init();
        // Keys 0 and 1 in group 0, key 2 in group 1.
        r.rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
        auto s0 = sineInput(c.rate, 440.0, 0.5), s1 = sineInput(c.rate, 330.0, 0.7), s2 = sineInput(c.rate, 1000.0, 0.3);
        r.rig.source->signal = {s0, s1, s2};
        r.rig.run(20);

        // Each reference engine takes its channel's key and its group's values, so a channel run
        // with another key or group shows as a mismatch.
        Direct d0(c.rate, 0, group0), d1(c.rate, 1, group0), d2(c.rate, 2, group1);
        EXPECT_EQ(r.rig.out(0), d0.run(s0, 0, 20));
        EXPECT_EQ(r.rig.out(1), d1.run(s1, 0, 20));
        EXPECT_EQ(r.rig.out(2), d2.run(s2, 0, 20));
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(r.module(s)->getEngine().lineLength(), c.lineLength);
            EXPECT_EQ(r.module(s)->getEngine().channelKey(), s);
        }
        // Slot 2 holds key 2, which is in group 1, so it must carry group 1's freq and its
        // negative feedback.
        EXPECT_EQ(r.module(2)->getEngine().freq(), 2.5);
        EXPECT_EQ(r.module(2)->getEngine().feedback(), -0.6);
    }
}

// Slots 0 and 1, 2 and 3 run as stereo pairs, slot 4 alone: each channel
// still gets exactly its own engine's output, also when one pair's group
// changes (a depth glide) while the other's rests, and after a reset.
TEST(CModChorusModuleTest, StereoPairsGiveEachChannelItsOwnEngine) {
    const double rate = 48000.0;
    const Values group0{1.0, 0.01, 0.0, 0.0};
    const Values group1{3.7, 0.02, 0.004, 0.6};
    ChorusRig r(rate);
    r.set(0, group0);
    r.set(1, group1);
    r.rig.init();
    // Five channels: keys 0, 1 and 4 are in group 0, keys 2 and 3 in group 1.
    r.rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}});
    std::vector<std::function<double(std::int64_t)>> signals;
    for (int i = 0; i < 5; ++i) signals.push_back(sineInput(rate, 200.0 + 130.0 * i, 0.3 + 0.1 * i));
    r.rig.source->signal = signals;
    r.rig.run(3);
    // Group 1's depth changes after three blocks, so only the engines of slots 2 and 3 start a
    // glide.
    r.rig.change(1, 1, 0.028);  // depth of group 1
    r.rig.run(9);
    // inStep is checked only where AVX2 is available; the output comparison below runs either way.
    if (CChorusEngine::hasAvx2()) {
        EXPECT_TRUE(CChorusEngine::inStep(r.module(0)->getEngine(), r.module(1)->getEngine()));
        EXPECT_TRUE(CChorusEngine::inStep(r.module(2)->getEngine(), r.module(3)->getEngine()));
    }
    for (int ch = 0; ch < 5; ++ch) {
        SCOPED_TRACE(ch);
        const Values& v = ch == 2 || ch == 3 ? group1 : group0;
        Direct d(rate, ch, v);
        std::vector<double> expected = d.run(signals[std::size_t(ch)], 0, 3);
        // The reference applies the same depth change after its three blocks, then resumes the
        // input at sample 3 * 512 = 1536.
        if (ch == 2 || ch == 3) d.engine.setDepth(0.028);
        std::vector<double> rest = d.run(signals[std::size_t(ch)], 3 * kBlock, 9);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(r.rig.out(std::size_t(ch)), expected);
    }
    // The source keeps counting through reset: twelve blocks have run, so fresh reference engines
    // start at sample 12 * 512 = 6144, with group 1's depth already at 0.028.
    r.rig.process->reset();
    r.rig.clearOutput();
    r.rig.run(4);
    for (int ch = 0; ch < 5; ++ch) {
        SCOPED_TRACE(ch);
        Direct d(rate, ch, ch == 2 || ch == 3 ? Values{3.7, 0.028, 0.004, 0.6} : group0);
        EXPECT_EQ(r.rig.out(std::size_t(ch)), d.run(signals[std::size_t(ch)], 12 * kBlock, 4));
    }
}

// The pairs are kept from the last slot change: they must follow every
// change of the slots' modules, and a module being faded out runs alone.
TEST(CModChorusModuleTest, PairsFollowTheSlotsModules) {
    const double rate = 48000.0;
    const Values v{1.0, 0.01, 0.0, 0.0};
    ChorusRig r(rate);
    r.set(0, v);
    r.set(1, v);
    r.rig.init();
    auto module = [&](int slot) { return r.module(slot); };
    // Slot s's pair (-1: none) after each layout.
    struct Layout {
        std::function<void()> apply;
        std::vector<int> pairOf;
    };
    // pairOf[s] is the slot whose module must be slot s's pairSecond, or -1. Slots pair in twos
    // from slot 0 up whatever their groups, as the last layout pairs a group 0 slot with a group 1
    // slot, and an odd last slot runs alone.
    const Layout layouts[] = {
        {[&] { r.rig.channels({{0, 0, 0}, {1, 0, 0}}); }, {1, -1}},
        {[&] { r.rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}); }, {1, -1, -1}},
        {[&] { r.rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}}); }, {1, -1, 3, -1, -1}},
        {[&] { r.rig.channels({{0, 0, 0}}); }, {-1}},
        {[&] { r.rig.channels({{0, 0, 0}, {1, 1, 0}}); }, {1, -1}},
    };
    auto checkPairs = [&](const std::vector<int>& pairOf) {
        ASSERT_EQ(r.rig.process->slotCount(), int(pairOf.size()));
        for (int s = 0; s < int(pairOf.size()); ++s) {
            SCOPED_TRACE(s);
            EXPECT_EQ(module(s)->pairSecond, pairOf[std::size_t(s)] < 0 ? nullptr : module(pairOf[std::size_t(s)]));
            // The peer whose values a change may take over: another slot's
            // current module (slot 1's for slot 0, slot 0's for the others).
            const int other = s == 0 ? 1 : 0;
            EXPECT_EQ(module(s)->peer, other < int(pairOf.size()) ? &module(other)->engine : nullptr);
        }
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.pairOf.size());
        layout.apply();
        // The channel count changes with each layout, so each one gets a fresh input per channel
        // before running.
        r.rig.source->signal.assign(layout.pairOf.size(), sineInput(rate, 440.0, 0.5));
        r.rig.run(2);
        checkPairs(layout.pairOf);
    }
    // Smooth updates make a slot's module again; the one it replaces fades
    // out alone beside the pair of the new ones. Slot 1 first (group 1), then
    // slot 0 (group 0), whose old module was the first of the pair.
    r.rig.process->setSmoothUpdate(true);
    // With two slots left (slot 0 in group 0, slot 1 in group 1), a depth change for a group
    // replaces the module of the slot with the same index.
    for (int group : {1, 0}) {
        SCOPED_TRACE(group);
        CModChorusModule* const old = module(group);
        r.rig.change(1, group, 0.02);
        r.rig.run(1);
        // One block after the change, the old module is still fading as the slot's previous; it
        // must have dropped out of both the pair and the peer links while the new modules pair as
        // before.
        ASSERT_EQ(r.rig.process->slot(group)->previous, old);
        EXPECT_NE(module(group), old);
        EXPECT_EQ(old->pairSecond, nullptr);
        EXPECT_EQ(old->peer, nullptr);
        checkPairs({1, -1});
        r.rig.run(4);  // the crossfade ends
        EXPECT_EQ(r.rig.process->fadingCount(), 0);
        checkPairs({1, -1});
    }
}

// All three channels share group 0 and one input, so the channel key is the only difference
// between them: keys 1 and 2 must agree and key 0 must differ.
TEST(CModChorusModuleTest, KeysOneAndTwoAgreeKeyZeroDiffers) {
    ChorusRig r(44100.0);
    r.set(0, {1.0, 0.01, 0.002, 0.3});
    r.rig.init();
    r.rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    auto s = sineInput(44100.0, 440.0, 0.5);
    r.rig.source->signal = {s, s, s};
    r.rig.run(10);
    EXPECT_EQ(r.rig.out(1), r.rig.out(2));
    EXPECT_NE(r.rig.out(0), r.rig.out(1));
}

TEST(CModChorusModuleTest, ParameterChangesReachTheEngine) {
    // The chorus updates in place (no smooth update): each change must act on
    // the running engine exactly as the engine's own setter at that block.
    struct Case {
        int index;
        double value;
    };
    // Each parameter index once, plus feedback at -1, the lower end of its range, which must pass
    // unchanged.
    const Case cases[] = {{0, 3.0}, {1, 0.025}, {2, 0.012}, {3, 0.8}, {3, -1.0}};
    const Values start{1.0, 0.01, 0.0, 0.2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ChorusRig r(48000.0);
        r.set(0, start);
        r.rig.init();
        r.rig.channels({{0, 0, 0}});
        auto s = sineInput(48000.0, 220.0, 0.8);
        r.rig.source->signal = {s};
        r.rig.run(3);
        // The change comes after block 3; the reference below applies the matching setter at the
        // same point and resumes at sample 1536.
        r.rig.change(c.index, 0, c.value);
        r.rig.run(30);  // the glides run through

        Direct d(48000.0, 0, start);
        std::vector<double> expected = d.run(s, 0, 3);
        switch (c.index) {
            case 0: d.engine.setFreq(c.value); break;
            case 1: d.engine.setDepth(c.value); break;
            case 2: d.engine.setDelay(c.value); break;
            default: d.engine.setFeedback(c.value); break;
        }
        std::vector<double> rest = d.run(s, 3 * kBlock, 30);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(r.rig.out(0), expected);
        // An in-place change must not start a crossfade.
        EXPECT_EQ(r.rig.process->fadingCount(), 0);
    }
}

// Channels 0 and 1 are in groups 0 and 1; group 1's depth change must leave channel 0 equal to an
// untouched reference over all six blocks.
TEST(CModChorusModuleTest, OtherGroupsChangeLeavesAChannelAlone) {
    ChorusRig r(44100.0);
    const Values v{1.0, 0.01, 0.0, 0.0};
    r.set(0, v);
    r.set(1, v);
    r.rig.init();
    r.rig.channels({{0, 0, 0}, {1, 1, 0}});
    auto s = sineInput(44100.0, 440.0, 0.5);
    r.rig.source->signal = {s, s};
    r.rig.run(2);
    r.rig.change(1, 1, 0.03);  // depth of group 1 only
    r.rig.run(4);
    Direct d(44100.0, 0, v);
    EXPECT_EQ(r.rig.out(0), d.run(s, 0, 6));
    EXPECT_EQ(r.module(1)->getEngine().depth(), 0.03);
    EXPECT_EQ(r.module(0)->getEngine().depth(), 0.01);
}

TEST(CModChorusModuleTest, StoredValuesOutsideTheirRangesAreClamped) {
    struct Case {
        Values stored;
        Values used;
    };
    // The ranges and defaults these cases follow: freq 0.1 to 10 (default 1), depth 0 to 0.03
    // (default 0.01), delay 0 to 0.03 (default 0), feedback -1 to 1 (default 0). NaN, meaning
    // nothing stored, takes the default, and infinities take the nearer end.
    const Case cases[] = {
        {{1.0, 0.5, 1.0, 3.0}, {1.0, 0.03, 0.03, 1.0}},       // far above
        {{1.0, -0.2, -1e9, -7.0}, {1.0, 0.0, 0.0, -1.0}},     // below
        {{1000.0, 0.01, 0.0, 0.0}, {10.0, 0.01, 0.0, 0.0}},   // freq too
        {{-3.0, 0.01, 0.0, 0.0}, {0.1, 0.01, 0.0, 0.0}},
        {{kChorusNaN, kChorusNaN, kChorusNaN, kChorusNaN}, {1.0, 0.01, 0.0, 0.0}},    // nothing stored: defaults
        {{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
         {10.0, 0.03, 0.03, -1.0}},
        // Inside the ranges the values stay bit-exact.
        {{0.123456789, 0.0123456789, 0.0298765432, -0.987654321},
         {0.123456789, 0.0123456789, 0.0298765432, -0.987654321}},
    };
    for (const Case& c : cases) {
        ChorusRig r(44100.0);
        r.set(0, c.stored);
        r.rig.init();
        r.rig.channels({{0, 0, 0}});
        r.rig.source->signal = {sineInput(44100.0, 440.0, 1.0)};
        r.rig.run(1);
        const CChorusEngine& e = r.module(0)->getEngine();
        EXPECT_EQ(e.freq(), c.used.freq);
        EXPECT_EQ(e.depth(), c.used.depth);
        EXPECT_EQ(e.delay(), c.used.delay);
        EXPECT_EQ(e.feedback(), c.used.feedback);
        // A full-scale signal through the clamped loop stays bounded.
        r.rig.run(200);
        double peak = 0;
        for (double v : r.rig.out(0)) peak = std::max(peak, std::fabs(v));
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_LT(peak, 10.0);
    }
    // The same rule for values arriving as changes.
    const double nan = kChorusNaN;
    // clampStored takes the value, low end, high end and default: 0.031 lies above 0.03 and
    // becomes 0.03, and NaN becomes the default 0.01.
    EXPECT_EQ(CModChorusModule::clampStored(0.031, 0.0, 0.03, 0.01), 0.03);
    EXPECT_EQ(CModChorusModule::clampStored(nan, 0.0, 0.03, 0.01), 0.01);
    ChorusRig r(44100.0);
    r.set(0, {1.0, 0.01, 0.0, 0.0});
    r.rig.init();
    r.rig.channels({{0, 0, 0}});
    r.rig.source->signal = {sineInput(44100.0, 440.0, 1.0)};
    r.rig.run(1);
    // Delay 5 and feedback -40 arrive as changes after the first block and must end at 0.03 and
    // -1, just as stored values would.
    r.rig.change(2, 0, 5.0);
    r.rig.change(3, 0, -40.0);
    r.rig.run(1);
    EXPECT_EQ(r.module(0)->getEngine().delay(), 0.03);
    EXPECT_EQ(r.module(0)->getEngine().feedback(), -1.0);
}

TEST(CModChorusModuleTest, DelayBlockFollowsTheSampleRate) {
    ChorusRig r(44100.0);
    r.set(0, {1.0, 0.01, 0.0, 0.0});
    r.rig.init();
    r.rig.channels({{0, 0, 0}});
    r.rig.source->signal = {sineInput(44100.0, 440.0, 0.5)};
    r.rig.run(1);
    const double* first = r.module(0)->getDelayBlock();
    ASSERT_NE(first, nullptr);
    // The bound is 2 * line length * 8, that is 45872 at 44100 and 49920 at 48000, so a higher
    // rate needs a larger block.
    EXPECT_GE(CAudioBlockPool::capacity(first), 2u * 2867u * 8u);

    r.rig.source->setOutputs({{0, 0, 0}}, 48000.0);  // needs a larger line
    r.rig.run(1);
    const double* second = r.module(0)->getDelayBlock();
    EXPECT_EQ(r.module(0)->getEngine().lineLength(), 3120);
    EXPECT_GE(CAudioBlockPool::capacity(second), 2u * 3120u * 8u);

    r.rig.source->setOutputs({{0, 0, 0}}, 32000.0);  // fits: the block is kept
    r.rig.run(1);
    EXPECT_EQ(r.module(0)->getDelayBlock(), second);
    // At 32000 the line is 2080 samples, again 0.065 s; the line shrinks while the larger block
    // stays.
    EXPECT_EQ(r.module(0)->getEngine().lineLength(), 2080);

    // A rate too low for the full delay range leaves the module silent.
    r.rig.source->setOutputs({{0, 0, 0}}, 800.0);
    r.rig.clearOutput();
    r.rig.run(1);
    EXPECT_FALSE(r.module(0)->getEngine().isReady());
    for (double v : r.rig.out(0)) ASSERT_EQ(v, 0.0);
}

TEST(CModChorusModuleTest, ResetStartsTheEngineAfresh) {
    ChorusRig r(44100.0);
    const Values v{2.0, 0.015, 0.003, 0.5};
    r.set(0, v);
    r.rig.init();
    r.rig.channels({{0, 0, 0}});
    auto s = sineInput(44100.0, 440.0, 0.5);
    r.rig.source->signal = {s};
    r.rig.run(5);
    // The delay block is captured before the reset, so the check below can confirm that reset
    // reuses it.
    const double* block = r.module(0)->getDelayBlock();
    r.rig.process->reset();
    r.rig.clearOutput();
    r.rig.run(5);
    Direct d(44100.0, 0, v);
    // The source keeps counting through reset, so the reference starts fresh at sample 5 * 512 =
    // 2560, just as the rig's engine restarts.
    EXPECT_EQ(r.rig.out(0), d.run(s, 5 * kBlock, 5));
    EXPECT_EQ(r.module(0)->getDelayBlock(), block);
}

TEST(CModChorusModuleTest, SteadyProcessingAndAutomationDoNotAllocate) {
    ChorusRig r(44100.0);
    r.set(0, {1.0, 0.01, 0.0, 0.3});
    r.set(1, {1.0, 0.01, 0.0, 0.3});
    r.rig.init();
    r.rig.channels({{0, 0, 0}, {1, 1, 0}});
    auto s = sineInput(44100.0, 440.0, 0.5);
    r.rig.source->signal = {s, s};
    // Recording is off, so the sink stores no samples during the measured blocks; four warm-up
    // blocks run before any probe.
    r.rig.sink->record = false;
    r.rig.run(4);
    for (int i = 0; i < 40; ++i) {
        // Group -1 is used as in the bypass crossfade test, where it changes every group. Index 0
        // gets freq 1 + 0.1 i (4.6 at i = 36), and the others 0.001 i, so depth and delay exceed
        // 0.03 in the last rounds and are clamped.
        r.rig.change(i % 4, -1, i % 4 == 0 ? 1.0 + 0.1 * i : 0.001 * i);  // the parameter side
        // The probe is created after the change, so only the block run while it lives is measured.
        AudioAllocProbe probe;
        r.rig.run(1);
        ASSERT_TRUE(probe.allocatedNothing()) << i << ": " << probe.mallocCount() << " mallocs, "
                                              << probe.chunkGrowth() << " chunks";
    }
}

}  // namespace
