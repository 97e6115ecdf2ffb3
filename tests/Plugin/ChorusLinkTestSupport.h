#pragma once

// For the tests of editors linked to the shipped instance that follow the
// chorus sound through presets and history: the instance, its interface base
// and the chorus depth and rate parameters.

#include <gtest/gtest.h>

#include <memory>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Core/CString.h"
#include "Plugin/WrapperParamSupport.h"

namespace choruslink {

// Chorus depth (s) and rate (Hz).
struct Sound {
    double depth, freq;
};

// The factory bank (resources/bank/FactoryROM.txt): chorus depth (s; the bank
// gives ms) and rate (Hz) of each preset.
inline constexpr Sound kFactorySounds[10] = {{0.010, 1.0}, {0.003, 0.35}, {0.008, 0.6}, {0.020, 0.15},
                                             {0.004, 6.0}, {0.006, 0.4},  {0.007, 0.8}, {0.014, 0.5},
                                             {0.002, 1.8}, {0.030, 0.1}};

class ChorusLinkTest : public testing::Test {
protected:
    void SetUp() override {
        w = wrappertest::makeBoundWrapper();
        ASSERT_TRUE(w);
        base = w->interfaceBase;
        depth = w->collector()->getParam(CString("plugin.modMain.modChorus.depth"));
        freq = w->collector()->getParam(CString("plugin.modMain.modChorus.freq"));
    }

    Sound sound() { return Sound{wrappertest::numbersOf(depth).at(0), wrappertest::numbersOf(freq).at(0)}; }
    void expectSound(const Sound& expected) {
        const Sound now = sound();
        EXPECT_NEAR(now.depth, expected.depth, 1e-12);
        EXPECT_NEAR(now.freq, expected.freq, 1e-12);
    }

    std::unique_ptr<wrappertest::CTestAudioWrapper> w;
    CAudioInterfaceBase* base = nullptr;
    CAudioParam* depth = nullptr;
    CAudioParam* freq = nullptr;
};

}  // namespace choruslink
