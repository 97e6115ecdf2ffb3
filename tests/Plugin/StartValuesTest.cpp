// Values that a host gives before the first block after processing starts
// (through the controller, as a state, or as points at the first sample of
// that block) are in force from its first sample: no glide or crossfade from
// the values before. Bypassed, or fully dry, the output is the input times
// the output gain; fully wet it is the chorus at the given depth and delay
// from its start. Changes while audio runs keep their glides (the change
// timing and chorus tests).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Plugin/ChorusPathModel.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;

namespace {

constexpr double kStartRate = 48000.0;
constexpr int32 kStartBlock = 256;
constexpr int kStartTotal = kStartBlock * 8;  // past every 15 ms crossfade and 50 ms glide's start
// Stored settings are single floats; the denormal noise stays far below.
constexpr double kStartTolerance = 1e-6;

double startInput(int channel, int i) {
    const double t = double(i) / kStartRate;
    return channel ? 0.4 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t + 0.5)
                   : 0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t);
}

// How the values reach the instance.
enum class Way { kController, kState, kFirstPoints };

struct StartCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;  // exported name, text as shown
    bool chorus;  // false: the output is the input times the gain
    double gainDb;
    double depth, delay;  // seconds (chorus only)
};

// The normalized value of a text for the parameter named name.
std::pair<ParamID, double> valueOf(IEditController* controller, const std::string& name, const std::string& text) {
    vst3host::ParamDesc param;
    double value = 0.0;
    EXPECT_TRUE(vst3host::findParameter(controller, name, param)) << name;
    EXPECT_TRUE(vst3host::paramValueOf(controller, param.id, text, value)) << name << "=" << text;
    return {param.id, value};
}

// The state of an instance that holds the values.
std::vector<char> stateWith(const StartCase& c) {
    Adaptor source;
    for (const auto& [name, text] : c.values) {
        const auto [id, value] = valueOf(source.controller, name, text);
        source.controller->setParamNormalized(id, value);
    }
    vst3test::TestStream stream;
    EXPECT_EQ(source.component->getState(&stream), kResultOk);
    return stream.bytes;
}

// The output of both channels, processing started before the values came.
std::vector<std::vector<double>> render(const StartCase& c, Way way) {
    Adaptor host;
    host.prepare(kStartRate, kStartBlock, kSample64);
    vst3host::HostParameterChanges first;
    if (way == Way::kState) {
        vst3test::TestStream stream;
        stream.bytes = stateWith(c);
        EXPECT_EQ(host.component->setState(&stream), kResultOk);
    } else {
        for (const auto& [name, text] : c.values) {
            const auto [id, value] = valueOf(host.controller, name, text);
            if (way == Way::kController) host.controller->setParamNormalized(id, value);
            else first.addPoint(id, 0, value);
        }
    }
    vst3host::ProcessBuffers buffers(2, 2, kStartBlock, true);
    std::vector<std::vector<double>> out(2, std::vector<double>(kStartTotal));
    std::vector<double> samples(kStartBlock);
    for (int start = 0; start < kStartTotal; start += kStartBlock) {
        for (int32 ch = 0; ch < 2; ++ch) {
            for (int32 i = 0; i < kStartBlock; ++i) samples[std::size_t(i)] = startInput(ch, start + i);
            buffers.setInput(ch, samples.data(), kStartBlock);
        }
        EXPECT_EQ(buffers.process(host.processor, kStartBlock, start == 0 ? &first : nullptr), kResultOk);
        for (int32 ch = 0; ch < 2; ++ch)
            for (int32 i = 0; i < kStartBlock; ++i) out[std::size_t(ch)][std::size_t(start + i)] = buffers.output(ch, i);
    }
    return out;
}

std::vector<double> expected(const StartCase& c, int channel) {
    const double gain = std::pow(10.0, c.gainDb / 20.0);
    std::vector<double> in(kStartTotal);
    for (int i = 0; i < kStartTotal; ++i) in[std::size_t(i)] = startInput(channel, i);
    // The start of processing runs one silent sample through the chorus.
    std::vector<double> result =
        c.chorus ? chorusmodel::chorusReference(kStartRate, channel, in, 1, c.depth, c.delay) : in;
    for (double& v : result) v *= gain;
    return result;
}

}  // namespace

TEST(StartValues, ValuesGivenBeforeTheFirstBlockHoldFromItsFirstSample) {
    const StartCase cases[] = {
        {"bypass", {{"Bypass", "On"}}, false, 0.0, 0.0, 0.0},
        {"dry, -12 dB", {{"DryMix", "100"}, {"OutGain", "-12"}}, false, -12.0, 0.0, 0.0},
        {"wet, depth and delay", {{"DryMix", "0"}, {"Depth", "4"}, {"Delay", "2"}}, true, 0.0, 0.004, 0.002},
        {"wet, -6 dB", {{"DryMix", "0"}, {"OutGain", "-6"}, {"Depth", "1.5"}}, true, -6.0, 0.0015, 0.0},
    };
    const std::pair<Way, const char*> ways[] = {
        {Way::kController, "set on the controller"},
        {Way::kState, "state"},
        {Way::kFirstPoints, "points at the first block's first sample"},
    };
    for (const StartCase& c : cases) {
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(c.name) + ", " + wayName);
            const std::vector<std::vector<double>> out = render(c, way);
            for (int channel = 0; channel < 2; ++channel) {
                SCOPED_TRACE(channel);
                const std::vector<double> want = expected(c, channel);
                int firstOff = -1;
                double largest = 0.0;
                for (int i = 0; i < kStartTotal; ++i) {
                    const double d = std::fabs(out[std::size_t(channel)][std::size_t(i)] - want[std::size_t(i)]);
                    if (d > kStartTolerance && firstOff < 0) firstOff = i;
                    largest = std::max(largest, d);
                }
                EXPECT_EQ(firstOff, -1) << "largest difference " << largest;
            }
        }
    }
}
