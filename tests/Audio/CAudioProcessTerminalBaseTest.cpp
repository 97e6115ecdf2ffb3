#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

#include "AudioAllocProbe.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Processes/ModuleTestSupport.h"

using modtest::Rig;

namespace {

// out = in x scale + offset, with scale (index 0, default 1) and offset
// (index 1, default 0) of the module's group; counts its calls.
class ProbeModule : public CAudioModule {
public:
    void init() override { ++inits; }
    void reset() override { ++resets; }
    void registerParams() override {
        regParam(0, &scaleStorage, &scaleChanged);
        regParam(1, &offsetStorage, &offsetChanged);
    }
    void updateParams() override {
        ++updates;
        if (initialUpdate) ++initialUpdates;
        if (scaleChanged) ++scaleUpdates;
        if (offsetChanged) ++offsetUpdates;
        if (scaleChanged) scale = readParam(scaleStorage, 1.0);
        if (offsetChanged) offset = readParam(offsetStorage, 0.0);
    }
    void process() override {
        for (std::int32_t k = 0; k < outputCount; ++k) {
            const double* in = inputBlock(k);
            double* out = newBlock();
            for (std::uint32_t j = 0; j < blockLength; ++j) out[j] = in[j] * scale + offset;
            outputs[k].block = out;
        }
    }

    const CAudioParamStorage* scaleStorage;
    std::uint8_t scaleChanged;
    const CAudioParamStorage* offsetStorage;
    std::uint8_t offsetChanged;
    double scale, offset;
    int inits, resets, updates, initialUpdates;
    int scaleUpdates, offsetUpdates;  // updates that saw the flag set
};

using ProbeProcess = CAudioProcessTerminal<ProbeModule>;

ProbeModule* moduleOf(ProbeProcess* p, int slot) { return static_cast<ProbeModule*>(p->slot(slot)->module); }

// Constant input k + 1 on the source's output k (in layout order).
template <typename Process>
void constantInputs(Rig<Process>& rig, int channels) {
    for (int k = 0; k < channels; ++k) rig.source->signal.push_back([k](std::int64_t) { return double(k + 1); });
}

// Scale 1 and the given offset (smooth updates or not), crossfades of 15 ms,
// one module on each of two or three channels of constant input k + 1.
template <typename Process>
void startScaleOffset(Rig<Process>& rig, double offset, bool smooth, int channels) {
    modtest::setValue(rig.param(0), 0, 1.0);
    modtest::setValue(rig.param(1, smooth), 0, offset);
    rig.process->setCrossfadeSeconds(0.015);
    rig.init();
    if (channels == 3)
        rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    else
        rig.channels({{0, 0, 0}, {1, 0, 0}});
    constantInputs(rig, channels);
}

// Output k of a probe whose constant input k + 1 fades from twice its value
// to its value over 662 samples (raised cosine), then holds it: size samples.
template <typename Process>
void expectFadeToInput(Rig<Process>& rig, std::size_t channels, std::size_t size) {
    for (std::size_t k = 0; k < channels; ++k) {
        const std::vector<double>& out = rig.out(k);
        ASSERT_EQ(out.size(), size);
        for (std::int32_t j = 0; j < 662; ++j)
            ASSERT_NEAR(out[std::size_t(j)], double(k) + 1.5 + 0.5 * std::cos(std::numbers::pi * j / 662), 1e-11) << k << " " << j;
        for (std::size_t j = 662; j < out.size(); ++j) ASSERT_EQ(out[j], double(k) + 1.0) << k << " " << j;
    }
}

TEST(CAudioProcessTerminalBaseTest, OneModulePerChannelReadsItsGroup) {
    struct Case {
        bool whole;
        std::vector<TestChannelSpec> channels;
        std::vector<double> expected;  // per output channel
        int modules;
    };
    // Scale 2 in group 0, 3 in group 1; input of channel k is k + 1.
    const Case cases[] = {
        {false, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, {2, 4, 9}, 3},
        {false, {{3, 1, 0}}, {3}, 1},
        // Whole mode: one module reads the process's group (0) for all.
        {true, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, {2, 4, 6}, 1},
    };
    for (const Case& c : cases) {
        Rig<ProbeProcess> rig;
        CAudioParamStorage& scale = rig.param(0);
        modtest::setValue(scale, 0, 2.0);
        modtest::setValue(scale, 1, 3.0);
        rig.process->setTerminalWhole(c.whole);
        rig.init();
        std::vector<TestChannelSpec> chanDescs = c.channels;
        if (chanDescs.size() == 1) rig.channels({chanDescs[0]});
        else rig.channels({chanDescs[0], chanDescs[1], chanDescs[2]});
        constantInputs(rig, 4);
        rig.run(2);
        ASSERT_EQ(rig.process->slotCount(), c.modules);
        const CAudioProcessBase::OutputLayout& layout = rig.process->outputLayout();
        ASSERT_EQ(layout.count, chanDescs.size());
        for (std::size_t k = 0; k < chanDescs.size(); ++k) {
            EXPECT_EQ(layout.chanDescs[k].id, chanDescs[k].id);
            EXPECT_EQ(layout.chanDescs[k].group, chanDescs[k].group);
            ASSERT_EQ(rig.out(k).size(), 1024u);
            EXPECT_EQ(rig.out(k)[700], c.expected[k]) << "whole " << c.whole << " output " << k;
        }
        if (!c.whole) {
            for (int s = 0; s < c.modules; ++s) {
                EXPECT_EQ(moduleOf(rig.process, s)->channelKey, chanDescs[std::size_t(s)].id);
                EXPECT_EQ(moduleOf(rig.process, s)->group, chanDescs[std::size_t(s)].group);
            }
        } else {
            EXPECT_EQ(moduleOf(rig.process, 0)->channelKey, -1);
            EXPECT_EQ(moduleOf(rig.process, 0)->inputCount, 3);
        }
        // Each module was made once, initialised once and got one initial update.
        EXPECT_EQ(moduleOf(rig.process, 0)->inits, 1);
        EXPECT_EQ(moduleOf(rig.process, 0)->initialUpdates, 1);
    }
}

TEST(CAudioProcessTerminalBaseTest, PlainChangeUpdatesOnlyTheAffectedModulesInPlace) {
    struct Case {
        bool useAllGroups;
        bool singleGroup;
        std::int32_t changedGroup;
        std::vector<int> updated;  // per slot: updateParams calls after the change
    };
    const Case cases[] = {
        {false, false, 1, {0, 1, 0}},  // only the group-1 module
        {false, false, 2, {0, 0, 1}},
        {true, false, 1, {1, 1, 1}},   // use-all-groups marks every module
        {false, true, 0, {1, 1, 1}},   // a single-group storage: bit 0 decides for all
    };
    for (const Case& c : cases) {
        Rig<ProbeProcess> rig;
        CAudioParamStorage& scale = rig.param(0, false, c.useAllGroups);
        modtest::setValue(scale, 0, 1.0, c.singleGroup);
        rig.init();
        rig.channels({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
        constantInputs(rig, 3);
        rig.run(1);
        std::vector<CAudioModule*> before;
        std::vector<int> counts;
        for (int s = 0; s < 3; ++s) {
            before.push_back(rig.process->slot(s)->module);
            counts.push_back(moduleOf(rig.process, s)->updates);
        }
        rig.change(0, c.changedGroup, 5.0);
        rig.run(1);
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(rig.process->slot(s)->module, before[std::size_t(s)]);  // updated in place
            EXPECT_EQ(moduleOf(rig.process, s)->updates - counts[std::size_t(s)], c.updated[std::size_t(s)]);
            EXPECT_EQ(moduleOf(rig.process, s)->scaleChanged, 0);  // flags cleared after the update
        }
        EXPECT_EQ(rig.process->fadingCount(), 0);
    }
}

TEST(CAudioProcessTerminalBaseTest, EachUpdateSeesOnlyTheFlagsOfItsOwnChanges) {
    // Step by step: the entries changed in one group, and per slot the
    // updates that see scale's and offset's flags.
    struct Step {
        std::vector<std::int32_t> indexes;
        std::int32_t group;
        std::vector<int> scaleSeen, offsetSeen;
    };
    const Step steps[] = {
        {{0, 1}, 1, {0, 1}, {0, 1}},  // both in group 1: the group-0 module sees nothing
        {{1}, 1, {0, 0}, {0, 1}},     // then offset alone: scale's flag is clear again
        {{0}, 0, {1, 0}, {0, 0}},     // group 0 alone; group 1 keeps its flags clear
        {{0, 1}, 0, {1, 0}, {1, 0}},
        {{1}, 0, {0, 0}, {1, 0}},
    };
    Rig<ProbeProcess> rig;
    rig.param(0);
    rig.param(1);
    modtest::setValue(*rig.storageOf(0), 0, 1.0);
    modtest::setValue(*rig.storageOf(1), 0, 0.0);
    rig.init();
    rig.channels({{0, 0, 0}, {1, 1, 0}});
    constantInputs(rig, 2);
    rig.run(1);
    double value = 2.0;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& st = steps[i];
        int scaleBefore[2], offsetBefore[2];
        for (int s = 0; s < 2; ++s) {
            scaleBefore[s] = moduleOf(rig.process, s)->scaleUpdates;
            offsetBefore[s] = moduleOf(rig.process, s)->offsetUpdates;
        }
        for (std::int32_t index : st.indexes) rig.change(index, st.group, value);
        value += 1.0;
        rig.run(1);
        for (int s = 0; s < 2; ++s) {
            const ProbeModule* m = moduleOf(rig.process, s);
            EXPECT_EQ(m->scaleUpdates - scaleBefore[s], st.scaleSeen[std::size_t(s)]) << "step " << i << " slot " << s;
            EXPECT_EQ(m->offsetUpdates - offsetBefore[s], st.offsetSeen[std::size_t(s)]) << "step " << i << " slot " << s;
            EXPECT_EQ(m->scaleChanged, 0) << "step " << i << " slot " << s;
            EXPECT_EQ(m->offsetChanged, 0) << "step " << i << " slot " << s;
        }
    }
}

// Old output constant 1, new output constant 0: the crossfade itself shows.
struct FadeRig {
    explicit FadeRig(double xfadeSeconds, bool entrySmooth = true, bool processSmooth = false) {
        modtest::setValue(rig.param(0), 0, 0.0);  // scale 0: output = offset
        modtest::setValue(rig.param(1, entrySmooth), 0, 1.0);
        rig.process->setSmoothUpdate(processSmooth);
        if (xfadeSeconds > 0) rig.process->setCrossfadeSeconds(xfadeSeconds);
        rig.init();
        rig.channels({{0, 0, 0}});
        constantInputs(rig, 1);
        rig.run(1);
        rig.clearOutput();
    }
    Rig<ProbeProcess> rig;
};

TEST(CAudioProcessTerminalBaseTest, SmoothChangeCrossfadesOnARaisedCosine) {
    struct Case {
        double seconds;       // 0: not given
        bool entrySmooth, processSmooth;
        std::int32_t samples;  // crossfade length
    };
    const Case cases[] = {
        {0.015, true, false, 662},  // the entry says smooth
        {0.015, false, true, 662},  // the definition says smooth
        {0.0, true, false, 4},      // no "xfade-length": 0.0001 s
    };
    for (const Case& c : cases) {
        FadeRig f(c.seconds, c.entrySmooth, c.processSmooth);
        Rig<ProbeProcess>& rig = f.rig;
        EXPECT_EQ(rig.process->crossfadeSamples(), c.samples);
        CAudioModule* old = rig.process->slot(0)->module;
        rig.change(1, 0, 0.0);
        rig.runBlock();
        CAudioProcessTerminalBase::Slot* slot = rig.process->slot(0);
        EXPECT_NE(slot->module, old);  // a fresh module...
        EXPECT_EQ(slot->previous, old);  // ...and the old one fading out
        EXPECT_EQ(rig.process->fadingCount(), 1);
        EXPECT_EQ(rig.process->runListCount(), 2);
        rig.run(3);
        const std::vector<double>& out = rig.out(0);
        for (std::int32_t j = 0; j < c.samples; ++j)
            ASSERT_NEAR(out[std::size_t(j)], 0.5 + 0.5 * std::cos(std::numbers::pi * j / c.samples), 1e-11) << j;
        for (std::size_t j = std::size_t(c.samples); j < out.size(); ++j) ASSERT_EQ(out[j], 0.0) << j;
        // The timer has ended the fade: the old module is retired.
        EXPECT_EQ(rig.process->fadingCount(), 0);
        EXPECT_EQ(slot->previous, nullptr);
        EXPECT_EQ(rig.process->runListCount(), 1);
        ASSERT_EQ(rig.process->retiredCount(), 1);
        EXPECT_EQ(rig.process->retiredModule(0), old);
        EXPECT_EQ(rig.process->fadeTimerCount(), 0);
    }
}

TEST(CAudioProcessTerminalBaseTest, ChannelsFadingTogetherEachMixTheirOwnBlocks) {
    // Scale 1, offset 1 -> 0 on three channels with inputs 1, 2, 3: channel k
    // fades from k + 2 to k + 1 on the raised cosine (an odd count leaves one
    // channel to fade on its own).
    Rig<ProbeProcess> rig;
    startScaleOffset(rig, 1.0, true, 3);
    rig.run(1);
    rig.clearOutput();
    rig.change(1, 0, 0.0);
    rig.run(4);
    ASSERT_EQ(rig.process->slotCount(), 3);
    expectFadeToInput(rig, 3, 2048);
}

TEST(CAudioProcessTerminalBaseTest, StaggeredFadesFollowTheCrossfadeLengthOfEachRate) {
    // Two channels (inputs 1 and 2) in groups 0 and 1, scale 1, offset 1 ->
    // 0: group 0 changes at sample 0, group 1 one block later, so the two
    // slots are at different samples of their fades. Then the rate changes
    // and both fade back from 0 to 1 over the new length. A crossfade longer
    // than the gain table holds runs the recursion instead.
    struct Case {
        double rate, nextRate;
        std::int32_t samples, nextSamples;
        bool table, nextTable;
    };
    const Case cases[] = {
        {44100.0, 96000.0, 662, 1440, true, true},
        {48000.0, 400000.0, 720, 6000, true, false},
        {400000.0, 44100.0, 6000, 662, false, true},
    };
    for (const Case& c : cases) {
        Rig<ProbeProcess> rig(c.rate);
        CAudioParamStorage& scale = rig.param(0);
        CAudioParamStorage& offset = rig.param(1, true);
        for (std::int32_t g = 0; g < 2; ++g) {
            modtest::setValue(scale, g, 1.0);
            modtest::setValue(offset, g, 1.0);
        }
        rig.process->setCrossfadeSeconds(0.015);
        rig.init();
        constantInputs(rig, 2);
        const auto expectFades = [&](std::int32_t n, double from, double to, const char* what) {
            const std::size_t blocks = std::size_t(n) / 512 + 3;
            for (std::size_t k = 0; k < 2; ++k) {
                const std::vector<double>& out = rig.out(k);
                ASSERT_EQ(out.size(), blocks * 512) << what;
                const std::size_t start = 512 * k;  // group 1 starts a block later
                for (std::size_t j = 0; j < out.size(); ++j) {
                    const double in = double(k + 1);
                    if (j < start || j >= start + std::size_t(n)) {
                        ASSERT_EQ(out[j], in + (j < start ? from : to)) << what << " channel " << k << " " << j;
                        continue;
                    }
                    // The recursion of the gain drifts a little over the
                    // longest fades.
                    const double m = double(j - start);
                    const double expected = in + to + (from - to) * (0.5 + 0.5 * std::cos(std::numbers::pi * m / n));
                    ASSERT_NEAR(out[j], expected, 1e-9) << what << " rate " << c.rate << " channel " << k << " " << j;
                }
            }
        };
        const auto fadeBoth = [&](std::int32_t n, bool table, double from, double to, const char* what) {
            rig.clearOutput();
            rig.change(1, 0, to);
            rig.runBlock();
            EXPECT_EQ(rig.process->fadesFromTable(), table) << what;
            rig.change(1, 1, to);
            rig.run(int(std::size_t(n) / 512 + 2));
            expectFades(n, from, to, what);
        };
        rig.source->setOutputs({{0, 0, 0}, {1, 1, 0}}, c.rate);
        rig.run(1);
        EXPECT_EQ(rig.process->crossfadeSamples(), c.samples);
        fadeBoth(c.samples, c.table, 1.0, 0.0, "first");
        rig.source->setOutputs({{0, 0, 0}, {1, 1, 0}}, c.nextRate);
        rig.run(1);
        EXPECT_EQ(rig.process->crossfadeSamples(), c.nextSamples);
        EXPECT_FALSE(rig.process->fadesFromTable());  // until the first fade at the new length
        fadeBoth(c.nextSamples, c.nextTable, 0.0, 1.0, "second");
    }
}

TEST(CAudioProcessTerminalBaseTest, FadeEndsInTheFirstUpdateAfterItsTime) {
    // 662 samples in blocks of 512: the timer reads 662, then 150, then
    // -362 samples' worth, and fires at the start of the fourth block.
    FadeRig f(0.015);
    Rig<ProbeProcess>& rig = f.rig;
    rig.change(1, 0, 0.0);
    const int fading[] = {1, 1, 1, 0};
    for (int b = 0; b < 4; ++b) {
        rig.runBlock();
        EXPECT_EQ(rig.process->fadingCount(), fading[b]) << "block " << b;
    }
}

TEST(CAudioProcessTerminalBaseTest, ChangeDuringAFadeRecreatesOnceTheFadeEnds) {
    FadeRig f(0.015);
    Rig<ProbeProcess>& rig = f.rig;
    CAudioModule* first = rig.process->slot(0)->module;
    rig.change(1, 0, 0.0);
    rig.runBlock();
    CAudioModule* second = rig.process->slot(0)->module;
    rig.change(1, 0, 2.0);  // while fading
    rig.runBlock();
    EXPECT_EQ(rig.process->slot(0)->module, second);  // no second crossfade yet
    EXPECT_EQ(rig.process->slot(0)->recreatePending, 1);
    rig.runBlock();
    rig.runBlock();  // the first fade finishes here and the next one starts
    CAudioProcessTerminalBase::Slot* slot = rig.process->slot(0);
    EXPECT_NE(slot->module, second);
    EXPECT_EQ(slot->previous, second);
    EXPECT_EQ(slot->fading, 1);
    EXPECT_EQ(slot->recreatePending, 0);
    rig.run(4);
    const std::vector<double>& out = rig.out(0);
    // Blocks 0..2: the first fade to 0 and silence; block 3 starts 0 -> 2.
    EXPECT_EQ(out[1535], 0.0);
    for (std::int32_t j = 0; j < 662; ++j)
        ASSERT_NEAR(out[1536 + std::size_t(j)], 1.0 - std::cos(std::numbers::pi * j / 662), 1e-11) << j;
    EXPECT_EQ(out.back(), 2.0);
    // The modules went round: the first is back in service, nothing new was made.
    EXPECT_EQ(rig.process->fadingCount(), 0);
    EXPECT_EQ(rig.process->slot(0)->module, first);
    ASSERT_EQ(rig.process->retiredCount(), 1);
    EXPECT_EQ(rig.process->retiredModule(0), second);
}

TEST(CAudioProcessTerminalBaseTest, SmoothChangesLeaveNoFlagSet) {
    // A change that starts a fade, a change of both during it and one after
    // it: the running and the fading module keep every flag clear, whether
    // the entry or the whole process updates smoothly.
    for (const bool processSmooth : {false, true}) {
        FadeRig f(0.015, !processSmooth, processSmooth);
        Rig<ProbeProcess>& rig = f.rig;
        const auto expectClear = [&](int block) {
            const CAudioProcessTerminalBase::Slot* slot = rig.process->slot(0);
            for (const CAudioModule* m : {slot->module, slot->previous}) {
                if (!m) continue;
                const ProbeModule* p = static_cast<const ProbeModule*>(m);
                EXPECT_EQ(p->scaleChanged, 0) << processSmooth << " block " << block;
                EXPECT_EQ(p->offsetChanged, 0) << processSmooth << " block " << block;
                EXPECT_EQ(p->paramsChanged, 0) << processSmooth << " block " << block;
            }
        };
        rig.change(1, 0, 0.0);
        rig.runBlock();
        ASSERT_EQ(rig.process->fadingCount(), 1);
        expectClear(0);
        rig.change(0, 0, 1.0);
        rig.change(1, 0, 2.0);
        rig.runBlock();
        EXPECT_EQ(rig.process->slot(0)->recreatePending, 1);
        expectClear(1);
        for (int b = 2; b < 8; ++b) {
            rig.runBlock();
            expectClear(b);
        }
        rig.change(1, 0, 3.0);
        rig.runBlock();
        expectClear(8);
        rig.run(4);
        // Scale 1 and offset 3 on the constant input 1.
        EXPECT_EQ(rig.out(0).back(), 4.0) << processSmooth;
    }
}

// Passes its input on while scale is 1 and offset 0; otherwise a probe.
class PassProbeModule : public ProbeModule {
public:
    void process() override {
        if (scale == 1.0 && offset == 0.0) {
            passInput0();
            return;
        }
        ProbeModule::process();
    }
};

TEST(CAudioProcessTerminalBaseTest, PassingModuleTakesItsInputOverOnlyAsItsSoleReader) {
    // Inputs 1 and 2, scale 1, offset 1 -> 0 smoothly: each new module passes
    // its input on while the module it replaces still reads that input for
    // the fade from k + 2 to k + 1.
    Rig<CAudioProcessTerminal<PassProbeModule>> rig;
    startScaleOffset(rig, 1.0, true, 2);
    rig.run(1);
    rig.clearOutput();
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(rig.process->slot(s)->module->soleReader, 1) << s;  // one module per channel
    }
    rig.change(1, 0, 0.0);
    rig.runBlock();
    for (int s = 0; s < 2; ++s) {
        ASSERT_NE(rig.process->slot(s)->previous, nullptr);
        EXPECT_EQ(rig.process->slot(s)->module->soleReader, 0) << s;
        EXPECT_EQ(rig.process->slot(s)->previous->soleReader, 0) << s;
    }
    rig.run(3);
    ASSERT_EQ(rig.process->fadingCount(), 0);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(rig.process->slot(s)->module->soleReader, 1) << s;  // the fade is over
    }
    const std::uint32_t made = rig.pools.getPool(0)->madeCount();
    rig.run(2);
    EXPECT_EQ(rig.pools.getPool(0)->madeCount(), made);  // taken blocks go back to the pool
    expectFadeToInput(rig, 2, 3072);
}

// A pass probe that says when it passes its input on, and counts its runs.
class DeclaredPassModule : public PassProbeModule {
public:
    bool passesInput0() const override { return scale == 1.0 && offset == 0.0; }
    void process() override {
        ++runs;
        PassProbeModule::process();
    }
    int runs;
};

// The runs of every slot's module.
int runs(CAudioProcessTerminal<DeclaredPassModule>* p) {
    int n = 0;
    for (int s = 0; s < p->slotCount(); ++s) n += static_cast<DeclaredPassModule*>(p->slot(s)->module)->runs;
    return n;
}

// Scale 1, offset 0 (smooth or not), a 15 ms crossfade.
template <class Process>
void initPassRig(Rig<Process>& rig, bool smooth) {
    modtest::setValue(rig.param(0), 0, 1.0);
    modtest::setValue(rig.param(1, smooth), 0, 0.0);
    rig.process->setCrossfadeSeconds(0.015);
    rig.init();
}

TEST(CAudioProcessTerminalBaseTest, ModulesThatOnlyPassAreSkippedUntilAChangeOrFade) {
    using Process = CAudioProcessTerminal<DeclaredPassModule>;
    for (const bool smooth : {false, true}) {
        Rig<Process> rig;
        initPassRig(rig, smooth);
        rig.channels({{0, 0, 0}, {1, 0, 0}});
        constantInputs(rig, 2);
        rig.run(2);
        EXPECT_EQ(runs(rig.process), 0) << smooth;
        const std::uint32_t made = rig.pools.getPool(0)->madeCount();
        rig.run(2);
        EXPECT_EQ(rig.pools.getPool(0)->madeCount(), made) << smooth;  // the input blocks go out as they are
        // Offset 1: the modules run again (at once, or with the fade), and
        // pass again once it is 0 and any fade is over.
        for (const double offset : {1.0, 0.0}) {
            rig.change(1, 0, offset);
            rig.run(4);
            for (std::size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(rig.out(k).back(), double(k + 1) + offset) << smooth << " " << offset;
            }
        }
        EXPECT_EQ(rig.process->fadingCount(), 0);
        const int before = runs(rig.process);
        rig.run(2);
        EXPECT_EQ(runs(rig.process), before) << smooth;
        // A second output link takes the usual path: one block for both.
        TestSink more(&rig.pools);
        rig.process->addOutputLink(&more, 0, 0);
        rig.source->process();
        rig.process->process();
        EXPECT_EQ(runs(rig.process), before + 2) << smooth;
        const double* block = rig.process->outputLink(1)->layout.descs[0].block;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(rig.process->outputLink(0)->layout.descs[0].block, block);
        EXPECT_EQ(CAudioBlockPool::refCount(block), 2u);
        rig.sink->process();
        more.process();
        rig.process->removeOutputLink(&more, 0, 0);
    }
}

// A delegating process whose input is routed to one child, which it runs:
// while the child's block only hands its inputs on, it is merged here.
class RoutingParent : public CAudioProcessBase {
public:
    explicit RoutingParent(CAudioProcessBase* child) {
        setLeaf(false);
        mRun[0] = child;
        setRunList(mRun, false);
    }
    void process() override { runDelegatingBlock(); }

private:
    CAudioProcessBase* mRun[2] = {};
};

// A parent merges its terminal child's block while every module passes and
// follows every change of that: the modules run again (at once or with the
// fade) while the offset is not 0, the output takes each offset, and every
// input block's reference comes back.
TEST(CAudioProcessTerminalBaseTest, ParentMergingPassingBlockFollowsTheModules) {
    using Process = CAudioProcessTerminal<DeclaredPassModule>;
    for (const bool smooth : {false, true}) {
        Rig<Process> rig;
        initPassRig(rig, smooth);
        rig.source->removeOutputLink(rig.process, 0, 0);
        auto* parent = new RoutingParent(rig.process);
        parent->setPools(&rig.pools, rig.pools.getPool(0));
        rig.source->addOutputLink(parent, 0, 0);
        parent->routePort(0, rig.process, 0);
        rig.channels({{0, 0, 0}, {1, 0, 0}});
        constantInputs(rig, 2);
        rig.source->keep = true;
        const auto block = [&] {
            rig.source->process();
            parent->process();
            rig.sink->process();
        };
        for (const double offset : {0.0, 1.0, 0.0, 2.0, 0.0}) {
            rig.change(1, 0, offset);
            // Fades of 15 ms end within two blocks.
            for (int b = 0; b < 4; ++b) block();
            const int before = runs(rig.process);
            for (int b = 0; b < 2; ++b) {
                block();
                for (std::size_t k = 0; k < 2; ++k) {
                    EXPECT_EQ(rig.out(k).back(), double(k + 1) + offset) << smooth << " " << offset;
                }
                ASSERT_EQ(rig.source->kept.size(), 2u);
                for (const double* kept : rig.source->kept) {
                    EXPECT_EQ(CAudioBlockPool::refCount(kept), 1u) << smooth << " " << offset;
                }
            }
            EXPECT_EQ(runs(rig.process) > before, offset != 0.0) << smooth << " " << offset;
        }
        parent->unlink();
        rig.source->removeOutputLink(parent, 0, 0);
        delete parent;
    }
}

// A probe that puts its block through output0.
class ThroughProbeModule : public ProbeModule {
public:
    static constexpr bool kOutput0Through = true;
    void process() override {
        const double* in = inputBlock(0);
        double* out = newBlock();
        for (std::uint32_t j = 0; j < blockLength; ++j) out[j] = in[j] * scale + offset;
        *output0 = out;
    }
};

TEST(CAudioProcessTerminalBaseTest, ModulesWriteToTheOutputLinkOnlyWhileItIsTheOnlyOneAndNothingFades) {
    // Inputs 1 and 2, scale 1, offset 1.
    Rig<CAudioProcessTerminal<ThroughProbeModule>> rig;
    startScaleOffset(rig, 1.0, true, 2);
    rig.run(1);
    rig.source->process();
    rig.process->process();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(rig.process->slot(k)->module->outputs[0].block, nullptr) << k;  // straight into the link
        const double* block = rig.process->outputLink(0)->layout.descs[k].block;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], double(k + 2));
    }
    rig.sink->process();
    // A second link: each block goes to both.
    TestSink more(&rig.pools);
    rig.process->addOutputLink(&more, 0, 0);
    rig.source->process();
    rig.process->process();
    for (int k = 0; k < 2; ++k) {
        const double* block = rig.process->outputLink(0)->layout.descs[k].block;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(rig.process->outputLink(1)->layout.descs[k].block, block) << k;
        EXPECT_EQ(CAudioBlockPool::refCount(block), 2u) << k;
    }
    rig.sink->process();
    more.process();
    rig.process->removeOutputLink(&more, 0, 0);
    // Offset 0 smoothly: the old and the new module each give their block
    // to the fade from k + 2 to k + 1.
    rig.run(1);
    rig.clearOutput();
    rig.change(1, 0, 0.0);
    rig.run(6);
    expectFadeToInput(rig, 2, 3072);
    const std::uint32_t made = rig.pools.getPool(0)->madeCount();
    rig.run(2);
    EXPECT_EQ(rig.pools.getPool(0)->madeCount(), made);
}

TEST(CAudioProcessTerminalBaseTest, FadeBetweenPassedBlocksReleasesEveryBlockOnce) {
    // Scale 1 and offset 0 stay, but the changes are smooth: each fade mixes
    // two passed blocks (with the source holding the input too, or not), and
    // an offset fade mixes a passed block with a new one.
    Rig<CAudioProcessTerminal<PassProbeModule>> rig;
    startScaleOffset(rig, 0.0, true, 2);
    modtest::expectBlocksReleasedOnce(rig, {
                                               {-1, 0, 0.0, false, 2},
                                               {1, 0, 0.0, false, 1},  // both sides pass their input
                                               {1, 0, 0.0, true, 1},   // changed mid-fade, input kept
                                               {-1, 0, 0.0, false, 4},
                                               {1, 0, 1.0, true, 4},  // passed block to a new one
                                               {1, 0, 0.0, false, 4},
                                           });
    EXPECT_EQ(rig.process->fadingCount(), 0);
    rig.sink->record = true;
    rig.change(1, 0, 0.0);
    rig.run(3);
    // The mix of a block with itself is the block within rounding.
    for (std::size_t k = 0; k < 2; ++k) {
        const std::vector<double>& out = rig.out(k);
        ASSERT_EQ(out.size(), 1536u);
        for (std::size_t j = 0; j < out.size(); ++j) {
            ASSERT_NEAR(out[j], double(k + 1), 1e-15) << k << " " << j;
        }
    }
}

TEST(CAudioProcessTerminalBaseTest, RetiredModulesAreReusedWithoutAllocating) {
    FadeRig f(0.001);
    Rig<ProbeProcess>& rig = f.rig;
    rig.sink->record = false;
    for (int i = 0; i < 4; ++i) {  // warm up: two modules circulate
        rig.change(1, 0, double(i & 1));
        rig.run(3);
    }
    for (int i = 0; i < 20; ++i) {
        rig.change(1, 0, double(i & 1));  // the parameter side
        AudioAllocProbe probe;
        rig.run(3);
        ASSERT_TRUE(probe.allocatedNothing()) << i << ": " << probe.mallocCount() << " mallocs, "
                                              << probe.chunkGrowth() << " chunks";
    }
    EXPECT_EQ(rig.process->slotCount(), 1);
    EXPECT_EQ(rig.process->retiredCount(), 1);
}

TEST(CAudioProcessTerminalBaseTest, LayoutChangesRetireAndReuseModules) {
    Rig<ProbeProcess> rig;
    modtest::setValue(rig.param(0), 0, 1.0);
    rig.init();
    constantInputs(rig, 4);
    rig.channels({{1, 0, 0}, {3, 0, 0}});
    rig.run(1);
    CAudioModule* key3 = rig.process->slot(1)->module;

    rig.channels({{1, 0, 0}});  // channel 3 goes
    rig.run(1);
    ASSERT_EQ(rig.process->slotCount(), 1);
    ASSERT_EQ(rig.process->retiredCount(), 1);
    EXPECT_EQ(rig.process->retiredModule(0), key3);

    // Channel 3 comes back with channel 0: survivors first, then new keys in
    // ascending order; the new key 0 takes the retired module.
    rig.channels({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
    rig.run(1);
    ASSERT_EQ(rig.process->slotCount(), 3);
    EXPECT_EQ(rig.process->retiredCount(), 0);
    EXPECT_EQ(moduleOf(rig.process, 0)->channelKey, 1);
    EXPECT_EQ(moduleOf(rig.process, 1)->channelKey, 0);
    EXPECT_EQ(moduleOf(rig.process, 2)->channelKey, 3);
    EXPECT_EQ(rig.process->slot(1)->module, key3);
    EXPECT_EQ(moduleOf(rig.process, 1)->inits, 2);  // init and a full initial update again
    EXPECT_EQ(moduleOf(rig.process, 1)->initialUpdates, 2);
    const CAudioProcessBase::OutputLayout& layout = rig.process->outputLayout();
    ASSERT_EQ(layout.count, 3u);
    EXPECT_EQ(layout.chanDescs[0].id, 1);
    EXPECT_EQ(layout.chanDescs[1].id, 0);
    EXPECT_EQ(layout.chanDescs[2].id, 3);
    // Each output still carries its own channel: ids 0, 1, 3 are the
    // source's outputs 0, 1, 2.
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(rig.out(j).back(), double(j + 1));
}

TEST(CAudioProcessTerminalBaseTest, LayoutChangeEndsARunningFade) {
    FadeRig f(0.015);
    Rig<ProbeProcess>& rig = f.rig;
    rig.change(1, 0, 0.0);
    rig.runBlock();
    ASSERT_EQ(rig.process->fadingCount(), 1);
    rig.channels({{0, 0, 0}, {1, 0, 0}});
    rig.runBlock();
    EXPECT_EQ(rig.process->fadingCount(), 0);
    EXPECT_EQ(rig.process->slot(0)->previous, nullptr);
    EXPECT_EQ(rig.process->fadeTimerCount(), 0);
    EXPECT_EQ(rig.out(0)[512], 0.0);  // the new value at once
}

TEST(CAudioProcessTerminalBaseTest, ResetEndsFadesAndResetsModules) {
    FadeRig f(0.015);
    Rig<ProbeProcess>& rig = f.rig;
    rig.change(1, 0, 0.0);
    rig.runBlock();
    rig.process->reset();
    EXPECT_EQ(rig.process->fadingCount(), 0);
    EXPECT_EQ(rig.process->runListCount(), 1);
    EXPECT_EQ(moduleOf(rig.process, 0)->resets, 1);
    EXPECT_EQ(rig.process->retiredCount(), 1);
    EXPECT_EQ(rig.process->isParamChanged(), false);
}

TEST(CAudioProcessTerminalBaseTest, OutputBlocksAreSharedByEveryLink) {
    struct Case {
        int extraLinks;
        std::uint32_t refs;  // references on the output block right after process()
    };
    const Case cases[] = {{0, 1}, {2, 3}};
    for (const Case& c : cases) {
        Rig<ProbeProcess> rig;
        rig.init();
        constantInputs(rig, 1);
        rig.channels({{0, 0, 0}});
        std::vector<std::unique_ptr<TestSink>> more;
        for (int i = 0; i < c.extraLinks; ++i) {
            more.push_back(std::make_unique<TestSink>(&rig.pools));
            rig.process->addOutputLink(more.back().get(), 0, 0);
        }
        rig.source->process();
        rig.process->process();
        const double* block = rig.process->outputLink(0)->layout.descs[0].block;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(CAudioBlockPool::refCount(block), c.refs);
        for (std::uint32_t i = 0; i < rig.process->outputLinkCount(); ++i)
            EXPECT_EQ(rig.process->outputLink(i)->layout.descs[0].block, block);
        rig.sink->process();
        for (auto& s : more) s->process();
        for (auto& s : more) rig.process->removeOutputLink(s.get(), 0, 0);
    }
}

TEST(CAudioProcessTerminalBaseTest, WithoutOutputLinkBlocksGoBackAtOnce) {
    Rig<ProbeProcess> rig;
    rig.init();
    constantInputs(rig, 1);
    rig.channels({{0, 0, 0}});
    rig.process->removeOutputLink(rig.sink.get(), 0, 0);
    rig.source->process();
    rig.process->process();
    const std::uint32_t made = rig.pools.getPool(0)->madeCount();
    for (int i = 0; i < 10; ++i) {
        rig.source->process();
        rig.process->process();
    }
    EXPECT_EQ(rig.pools.getPool(0)->madeCount(), made);
}

// Hands no block out: its outputs stay empty.
class SilentModule : public CAudioModule {
public:
    void process() override {
        for (std::int32_t k = 0; k < outputCount; ++k) outputs[k].block = nullptr;
    }
};

TEST(CAudioProcessTerminalBaseTest, ReaderFollowsTheBlockLengthWhenNoBlockGoesOut) {
    Rig<CAudioProcessTerminal<SilentModule>> rig;
    rig.init();
    constantInputs(rig, 1);
    rig.channels({{0, 0, 0}});
    for (const std::uint32_t length : {512u, 100u, 1u}) {
        rig.source->setBlockLength(length);
        rig.source->process();
        rig.process->process();
        rig.sink->process();
        EXPECT_EQ(rig.sink->blockLength(), length);
        ASSERT_EQ(rig.sink->seen.size(), 1u);
        EXPECT_EQ(rig.sink->seen[0].block, nullptr);
    }
}

TEST(CAudioProcessTerminalBaseTest, UnknownParameterIndexIsLogged) {
    modtest::LogCollector log;
    Rig<ProbeProcess> rig;
    rig.param(0);  // the module also asks for index 1
    rig.init();
    rig.channels({{0, 0, 0}});
    constantInputs(rig, 1);
    rig.runBlock();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "regModuleParam error 1 // plugin.test.mod");
    EXPECT_EQ(moduleOf(rig.process, 0)->offsetStorage, nullptr);
    EXPECT_EQ(moduleOf(rig.process, 0)->offset, 0.0);  // the module's default
}

TEST(CAudioProcessTerminalBaseTest, FindInputChannelsOfTheSecondPort) {
    struct Case {
        std::vector<TestChannelSpec> port1;
        TestChannelSpec input;
        int expected;  // index in port 1's channels, -1 none
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, {1, 0, 0}, 1},  // full match
        {{{0, 1, 0}, {2, 1, 0}, {3, 0, 0}}, {1, 1, 0}, 1},  // no id match: last of the group
        {{{0, 0, 0}}, {1, 1, 0}, -1},  // no channel of the group
    };
    for (const Case& c : cases) {
        Rig<ProbeProcess> rig;
        rig.init();
        rig.channels({c.input});
        if (c.port1.size() == 1) rig.secondChannels({c.port1[0]});
        else if (c.port1.size() == 2) rig.secondChannels({c.port1[0], c.port1[1]});
        else rig.secondChannels({c.port1[0], c.port1[1], c.port1[2]});
        constantInputs(rig, 1);
        rig.second->signal.push_back([](std::int64_t) { return 0.0; });
        rig.runBlock();
        CAudioModule* m = rig.process->slot(0)->module;
        CAudioChannelDesc** found = nullptr;
        rig.process->findInputChannels(&found, m->inputs, 1, 1);
        CAudioProcessPort* port = rig.process->findPort(1);
        ASSERT_NE(port, nullptr);
        if (c.expected < 0) EXPECT_EQ(found, nullptr);
        else EXPECT_EQ(found, &port->channels[c.expected]);
        // No such port: null.
        rig.process->findInputChannels(&found, m->inputs, 1, 7);
        EXPECT_EQ(found, nullptr);
    }
}

TEST(CAudioProcessTerminalBaseTest, FindInputChannelsForSeveralInputs) {
    Rig<ProbeProcess> rig;
    rig.process->setTerminalWhole(true);
    rig.init();
    rig.channels({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
    rig.secondChannels({{1, 0, 0}, {2, 0, 0}});
    constantInputs(rig, 3);
    rig.second->signal.assign(2, [](std::int64_t) { return 0.0; });
    rig.runBlock();
    CAudioModule* m = rig.process->slot(0)->module;
    CAudioChannelDesc** found[3];
    rig.process->findInputChannels(found, m->inputs, 3, 1);
    CAudioProcessPort* port = rig.process->findPort(1);
    EXPECT_EQ(found[0], nullptr);             // no channel 0 in port 1
    EXPECT_EQ(found[1], &port->channels[0]);  // channel 1, group 0
    EXPECT_EQ(found[2], nullptr);             // channel 2 is in group 0 there, not 1
}

}  // namespace
