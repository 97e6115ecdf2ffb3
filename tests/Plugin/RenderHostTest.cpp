// The command-line render host, run as built on the built bundle with short
// generated WAV files, against the plug-in instance in this process.

#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Plugin/VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<double> interleaved;
    long frames() const { return channels ? long(interleaved.size()) / channels : 0; }
};

bool writeWav(const std::string& path, const Wav& wav, int format = SF_FORMAT_PCM_24) {
    SF_INFO info{};
    info.samplerate = wav.rate;
    info.channels = wav.channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t n = sf_writef_double(file, wav.interleaved.data(), wav.frames());
    sf_close(file);
    return n == wav.frames();
}

bool readWav(const std::string& path, Wav& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return false;
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.interleaved.assign(size_t(info.frames) * size_t(info.channels), 0.);
    const sf_count_t n = sf_readf_double(file, wav.interleaved.data(), info.frames);
    sf_close(file);
    return n == info.frames;
}

// The tail the instance reports with default settings at rate.
long tailAt(double rate) {
    vst3adaptortest::Adaptor host;
    host.prepare(rate, 512, kSample32, kOffline);
    return long(host.processor->getTailSamples());
}

// The instance in this process rendering a stereo input held in memory, the
// way the render host's options ask (block size, sample size, plain values),
// followed by as many silent frames as the tail it reports.
Wav renderInProcess(const Wav& input, int32 block, bool use64,
                    const std::vector<std::pair<std::string, std::string>>& values) {
    vst3adaptortest::Adaptor host;
    SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    EXPECT_EQ(host.processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    ProcessSetup setup{kOffline, use64 ? kSample64 : kSample32, block, double(input.rate)};
    EXPECT_EQ(host.processor->setupProcessing(setup), kResultOk);
    for (const auto& [name, text] : values) {
        vst3host::ParamDesc param;
        double value = 0.;
        EXPECT_TRUE(vst3host::findParameter(host.controller, name, param));
        EXPECT_TRUE(vst3host::paramValueOf(host.controller, param.id, text, value));
        host.controller->setParamNormalized(param.id, value);
    }
    host.component->setActive(true);
    host.processor->setProcessing(true);
    const long total = input.frames() + long(host.processor->getTailSamples());
    Wav result;
    result.rate = input.rate;
    result.channels = 2;
    result.interleaved.assign(size_t(total) * 2, 0.);
    vst3host::ProcessBuffers buffers(2, 2, block, use64);
    std::vector<double> channel(static_cast<size_t>(block));
    for (long start = 0; start < total; start += block) {
        const int32 n = int32(std::min<long>(block, total - start));
        for (int c = 0; c < 2; ++c) {
            for (int32 i = 0; i < n; ++i)
                channel[size_t(i)] = start + i < input.frames() ? input.interleaved[size_t((start + i) * 2 + c)] : 0.;
            buffers.setInput(c, channel.data(), n);
        }
        buffers.process(host.processor, n, nullptr, nullptr, kOffline);
        for (int c = 0; c < 2; ++c)
            for (int32 i = 0; i < n; ++i) result.interleaved[size_t((start + i) * 2 + c)] = buffers.output(c, i);
    }
    host.processor->setProcessing(false);
    host.component->setActive(false);
    return result;
}

// The largest difference between two equally long sounds.
double largestDifference(const Wav& a, const Wav& b) {
    double largest = 0.;
    for (size_t i = 0; i < std::min(a.interleaved.size(), b.interleaved.size()); ++i)
        largest = std::max(largest, std::fabs(a.interleaved[i] - b.interleaved[i]));
    return largest;
}

// The files of dir, sorted.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Two renders of the same input by two instances differ only by the
// instances' own denormal noise, far below this.
constexpr double kSameSound = 1e-6;

class RenderHost : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ondalis_render_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Half a second of a mono 44.1 kHz tone.
        input.rate = 44100;
        input.channels = 1;
        for (int i = 0; i < 22050; ++i) input.interleaved.push_back(0.5 * std::sin(2. * M_PI * 440. * i / 44100.));
        ASSERT_TRUE(writeWav(dir + "/in.wav", input));
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Runs the tool with the arguments; returns its exit code. Its output
    // (both streams) is in log().
    int render(const std::string& args) {
        const std::string command = std::string("'") + ONDALIS_RENDER_TOOL + "' --quiet --bundle '" +
                                    ONDALIS_BUNDLE_DIR + "' " + args + " > '" + dir + "/log' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() const { return bytesOf(dir + "/log"); }

    std::string dir;
    Wav input;
};

}  // namespace

TEST_F(RenderHost, RendersAFileAtItsRateWithTheTail) {
    ASSERT_EQ(render("'" + dir + "/in.wav' '" + dir + "/out.wav'"), 0);
    Wav out;
    ASSERT_TRUE(readWav(dir + "/out.wav", out));
    EXPECT_EQ(out.rate, 44100);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.frames(), 22050 + 176400);  // the 4 s tail
    double difference = 0.;
    for (long i = 0; i < 22050; ++i) difference += std::fabs(out.interleaved[size_t(i)] - input.interleaved[size_t(i)]);
    EXPECT_GT(difference, 1.);  // the chorus changed the sound
}

// The tool reads, processes and writes a chunk at a time; the result must be
// what the instance gives for the whole input processed in memory, block for
// block, with exactly the reported tail after it: no frame lost, repeated or
// moved at chunk or block edges, the channels in place.
TEST_F(RenderHost, StreamedRenderEqualsTheWholeInputProcessedInMemory) {
    // Stereo float samples (the output keeps the input's format, so nothing
    // is rounded on the way), several chunks long; the sides differ.
    Wav stereo;
    stereo.rate = 44100;
    stereo.channels = 2;
    for (int i = 0; i < 20000; ++i) {
        stereo.interleaved.push_back(0.5 * std::sin(2. * M_PI * 440. * i / 44100.));
        stereo.interleaved.push_back(0.3 * std::sin(2. * M_PI * 1234.5 * i / 44100.) + (i % 1000 == 0 ? 0.4 : 0.));
    }
    ASSERT_TRUE(writeWav(dir + "/stereo.wav", stereo, SF_FORMAT_FLOAT));
    struct Case {
        int32 block;
        bool use64;
        bool tail;
    };
    const Case cases[] = {
        {300, false, true},   // the input ends inside a block
        {37, true, true},     // 64-bit samples
        {8192, false, true},  // blocks as long as the tool's chunks
        {400, false, false},  // no tail: the output ends with a whole block inside a chunk
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "block " << test.block << (test.use64 ? ", 64-bit" : ", 32-bit")
                                        << (test.tail ? "" : ", no tail"));
        ASSERT_EQ(render("--block " + std::to_string(test.block) + (test.use64 ? " --64" : "") +
                         (test.tail ? "" : " --no-tail") + " --set Feedbk=40 --set 'Depth=20 ms' '" + dir +
                         "/stereo.wav' '" + dir + "/out.wav'"),
                  0)
            << log();
        Wav streamed;
        ASSERT_TRUE(readWav(dir + "/out.wav", streamed));
        Wav whole = renderInProcess(stereo, test.block, test.use64, {{"Feedbk", "40"}, {"Depth", "20"}});
        if (!test.tail) whole.interleaved.resize(stereo.interleaved.size());
        ASSERT_EQ(streamed.channels, 2);
        EXPECT_EQ(streamed.frames(), whole.frames());
        EXPECT_LT(largestDifference(streamed, whole), kSameSound);
    }
}

// Rendering a file onto itself reads all of it: the result is the render
// into another file.
TEST_F(RenderHost, RendersAFileOntoItself) {
    ASSERT_EQ(std::system(("cp '" + dir + "/in.wav' '" + dir + "/same.wav'").c_str()), 0);
    ASSERT_EQ(render("'" + dir + "/in.wav' '" + dir + "/other.wav'"), 0);
    ASSERT_EQ(render("'" + dir + "/same.wav' '" + dir + "/same.wav'"), 0) << log();
    Wav other, same;
    ASSERT_TRUE(readWav(dir + "/other.wav", other));
    ASSERT_TRUE(readWav(dir + "/same.wav", same));
    EXPECT_EQ(same.frames(), 22050 + tailAt(44100.));
    EXPECT_EQ(same.frames(), other.frames());
    EXPECT_LT(largestDifference(same, other), 1e-5);  // 24-bit samples
    // No other file is left behind.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav", "log", "other.wav", "same.wav"}));
}

TEST_F(RenderHost, BypassLeavesTheSoundAlone) {
    ASSERT_EQ(render("--no-tail --set bypass=On --block 300 '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0);
    Wav out;
    ASSERT_TRUE(readWav(dir + "/out.wav", out));
    ASSERT_EQ(out.frames(), 22050);
    // The input passes unchanged from the first frame: the switch is in
    // force before the render starts, with no crossfade from the effect.
    for (long i = 0; i < out.frames(); ++i)
        ASSERT_NEAR(out.interleaved[size_t(i)], input.interleaved[size_t(i)], 1e-6) << "frame " << i;
}

// Values given on the command line, and a preset's, are in force from the
// first frame, not glided to from the defaults: bypassed or fully dry the
// output is the input times the output gain; with a preset, its output gain
// (-3 dB in the factory bank's "Resonant Sweep") scales what the same
// preset gives at 0 dB. Float samples, so that nothing is rounded or
// clipped (the preset's feedback takes the level above 1).
TEST_F(RenderHost, GivenValuesHoldFromTheFirstFrame) {
    ASSERT_TRUE(writeWav(dir + "/float.wav", input, SF_FORMAT_FLOAT));
    auto renderWith = [&](const std::string& options, Wav& out) {
        ASSERT_EQ(render("--no-tail " + options + " '" + dir + "/float.wav' '" + dir + "/out.wav'"), 0) << log();
        ASSERT_TRUE(readWav(dir + "/out.wav", out));
        ASSERT_EQ(out.frames(), input.frames());
    };
    struct Case {
        const char* options;
        const char* reference;  // options of the render compared with; null: the input
        double gainDb;          // of the output against the reference
    };
    const Case cases[] = {
        {"--set Bypass=On", nullptr, 0.},
        {"--set DryMix=100", nullptr, 0.},
        {"--set DryMix=100 --set 'OutGain=-12 dB'", nullptr, -12.},
        {"--set 'OutGain=-12 dB' --set DryMix=100", "--set DryMix=100", -12.},
        {"--preset 'Resonant Sweep'", "--preset 'Resonant Sweep' --set 'OutGain=0 dB'", -3.},
        {"--preset 'Resonant Sweep' --set 'OutGain=-12 dB'", "--preset 'Resonant Sweep' --set 'OutGain=0 dB'", -12.},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.options);
        Wav reference = input, out;
        if (test.reference) renderWith(test.reference, reference);
        renderWith(test.options, out);
        const double gain = std::pow(10., test.gainDb / 20.);
        long firstOff = -1;
        for (long i = 0; i < out.frames() && firstOff < 0; ++i)
            if (std::fabs(out.interleaved[size_t(i)] - gain * reference.interleaved[size_t(i)]) > 1e-6) firstOff = i;
        EXPECT_EQ(firstOff, -1) << "frame " << firstOff << ": " << out.interleaved[size_t(std::max(firstOff, 0L))]
                                << " where " << gain * reference.interleaved[size_t(std::max(firstOff, 0L))];
    }
}

// The same render twice gives the same samples, bit for bit (float samples,
// so that no difference is rounded away; the file's header differs only by
// the time stamp that libsndfile gives a float file's peak chunk).
TEST_F(RenderHost, RendersRepeatBitForBit) {
    ASSERT_TRUE(writeWav(dir + "/float.wav", input, SF_FORMAT_FLOAT));
    for (const char* options : {"", "--preset 'Resonant Sweep' --ramp 'Depth=1:8'"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(render(std::string(options) + " '" + dir + "/float.wav' '" + dir + "/a.wav'"), 0) << log();
        ASSERT_EQ(render(std::string(options) + " '" + dir + "/float.wav' '" + dir + "/b.wav'"), 0) << log();
        Wav a, b;
        ASSERT_TRUE(readWav(dir + "/a.wav", a));
        ASSERT_TRUE(readWav(dir + "/b.wav", b));
        ASSERT_EQ(a.frames(), b.frames());
        EXPECT_EQ(largestDifference(a, b), 0.);
    }
}

// --set takes a value as the parameter shows it, with or without its unit,
// or a plain number; --list shows the value it took. Anything else is
// refused with the parameter and the text named.
TEST_F(RenderHost, ValueTextsWithAndWithoutUnits) {
    struct Accepted {
        const char* name;
        const char* text;
        const char* shown;
    };
    const Accepted accepted[] = {
        {"OutGain", "-3 dB", "-3.0"},
        {"OutGain", "-3dB", "-3.0"},
        {"OutGain", " 6 DB ", "6.0"},
        {"OutGain", "-4.5", "-4.5"},
        {"OutGain", "0", "0.0"},         // the default value itself
        {"OutGain", "-30 dB", "-12.0"},  // the range ends at -12 dB
        {"Depth", "12.5 ms", "12.5"},
        {"Delay", "-5", "0.00"},  // clamped to the default at the range's end
        {"Feedbk", "-50 %", "-50.0"},
        {"WetCut", "800 Hz", "800"},
        {"WetCut", "8 kHz", "8.00k"},
        {"WetCut", "off", "Off"},  // the default value's name
        {"Bypass", "On", "On"},
        {"Bypass", "1", "On"},
        {"Bypass", "0", "Off"},
    };
    for (const Accepted& test : accepted) {
        SCOPED_TRACE(testing::Message() << test.name << "=" << test.text);
        ASSERT_EQ(render(std::string("--list --set '") + test.name + "=" + test.text + "'"), 0) << log();
        // "  <id>  <name> <unit> <value>"
        std::istringstream lines(log());
        std::string line, shown;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string id, name, word, last;
            words >> id >> name;
            if (name != test.name) continue;
            while (words >> word) last = word;
            shown = last;
        }
        EXPECT_EQ(shown, test.shown);
    }

    struct Refused {
        const char* name;
        const char* text;
    };
    const Refused refused[] = {
        {"OutGain", "abc"},          {"OutGain", "-3 decibels"}, {"OutGain", "3 Hz"}, {"OutGain", ""},
        {"OutGain", "nan"},          {"Depth", "10 s"},          {"Bypass", "1.5"},   {"Bypass", "yes"},
        {"WetCut", "Of"},
    };
    for (const Refused& test : refused) {
        SCOPED_TRACE(testing::Message() << test.name << "=" << test.text);
        EXPECT_EQ(render(std::string("--set '") + test.name + "=" + test.text + "' '" + dir + "/in.wav' '" + dir +
                         "/x.wav'"),
                  1);
        EXPECT_NE(log().find(test.name), std::string::npos) << log();
        EXPECT_NE(log().find(std::string("'") + test.text + "'"), std::string::npos) << log();
    }
    // The ends of a ramp are read the same way.
    EXPECT_EQ(render("--ramp 'OutGain=-6 dB:1 dB' '" + dir + "/in.wav' '" + dir + "/ramp.wav'"), 0) << log();
    EXPECT_EQ(render("--ramp 'OutGain=-6 dB:loud' '" + dir + "/in.wav' '" + dir + "/x.wav'"), 1);
    EXPECT_NE(access((dir + "/x.wav").c_str(), F_OK), 0);
}

TEST_F(RenderHost, PresetsValuesRampAndBuiltInSignal) {
    // By number and by name; a ramp over the file; 64-bit processing.
    EXPECT_EQ(render("--no-tail --preset 0 '" + dir + "/in.wav' '" + dir + "/a.wav'"), 0);
    EXPECT_EQ(render("--no-tail --64 --preset Default --ramp Freq=0.5:5 '" + dir + "/in.wav' '" + dir +
                     "/b.wav'"),
              0);
    Wav a, b;
    ASSERT_TRUE(readWav(dir + "/a.wav", a));
    ASSERT_TRUE(readWav(dir + "/b.wav", b));
    ASSERT_EQ(a.frames(), b.frames());
    double difference = 0.;
    for (size_t i = 0; i < a.interleaved.size(); ++i) difference += std::fabs(a.interleaved[i] - b.interleaved[i]);
    EXPECT_GT(difference, 0.1);

    // Without an input: the built-in stereo signal at 48 kHz.
    ASSERT_EQ(render("--seconds 0.25 '" + dir + "/demo.wav'"), 0);
    Wav demo;
    ASSERT_TRUE(readWav(dir + "/demo.wav", demo));
    EXPECT_EQ(demo.rate, 48000);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames(), 12000 + 192000);

    // Mistakes are refused with a message and an exit code.
    EXPECT_EQ(render("--preset 'No Such Preset' '" + dir + "/in.wav' '" + dir + "/x.wav'"), 1);
    EXPECT_EQ(render("--set Nothing=1 '" + dir + "/in.wav' '" + dir + "/x.wav'"), 1);
    EXPECT_EQ(render("'" + dir + "/missing.wav' '" + dir + "/x.wav'"), 1);
    EXPECT_EQ(render("--block 0 '" + dir + "/x.wav'"), 2);
    EXPECT_NE(access((dir + "/x.wav").c_str(), F_OK), 0);
}

// A float WAV with a NaN and an infinity in it, through presets with
// feedback of both signs and a wet low-pass: a bad sample may spoil the
// output for at most one delay-line length (65 ms), never for good.
TEST_F(RenderHost, NonFiniteInputSpoilsTheOutputOnlyBriefly) {
    Wav bad;
    bad.rate = 44100;
    bad.channels = 1;
    for (int i = 0; i < 44100; ++i) bad.interleaved.push_back(0.5 * std::sin(2. * M_PI * 330. * i / 44100.));
    const long nanAt = 2000, infAt = 20000;
    bad.interleaved[size_t(nanAt)] = std::numeric_limits<double>::quiet_NaN();
    bad.interleaved[size_t(infAt)] = std::numeric_limits<double>::infinity();
    ASSERT_TRUE(writeWav(dir + "/bad.wav", bad, SF_FORMAT_FLOAT));
    const long line = 2867;  // 65 ms at 44100 Hz
    for (const char* preset : {"3", "5", "6"}) {
        SCOPED_TRACE(std::string("preset ") + preset);
        ASSERT_EQ(render(std::string("--preset ") + preset + " '" + dir + "/bad.wav' '" + dir + "/out.wav'"), 0);
        Wav out;
        ASSERT_TRUE(readWav(dir + "/out.wav", out));
        ASSERT_GT(out.frames(), 44100);  // the input and a tail
        for (long i = 0; i < out.frames(); ++i) {
            const bool spoilable = (i >= nanAt && i < nanAt + line) || (i >= infAt && i < infAt + line);
            if (!spoilable) {
                ASSERT_TRUE(std::isfinite(out.interleaved[size_t(i)])) << "sample " << i;
            }
        }
    }
}

// libsndfile is loaded only by a render: with a copy that cannot be loaded
// found first, --list still works and a render stops with a message that
// names the library, writing nothing.
TEST_F(RenderHost, ListingNeedsNoSoundFileLibraryAndARenderSaysWhenItIsMissing) {
    const std::string libraries = dir + "/lib";
    std::filesystem::create_directory(libraries);
    std::ofstream(libraries + "/libsndfile.so.1").put('\0');  // not a library
    const char* before = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = before ? before : "";
    setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
    const int listed = render("--list");
    const std::string listLog = log();
    const int rendered = render("'" + dir + "/in.wav' '" + dir + "/out.wav'");
    const std::string renderLog = log();
    if (before) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");

    EXPECT_EQ(listed, 0) << listLog;
    EXPECT_NE(listLog.find("Parameters:"), std::string::npos) << listLog;
    EXPECT_EQ(rendered, 1);
    EXPECT_NE(renderLog.find("cannot load libsndfile"), std::string::npos) << renderLog;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.wav"));
}

// --preset takes the name the editor shows, in any case, and the plug-in's
// own prefixed form; --list names the presets as the editor does.
TEST_F(RenderHost, PresetsByTheNamesTheEditorShows) {
    ASSERT_EQ(render("--list --preset 3"), 0) << log();
    const std::string byNumber = log();
    // Program 3 of the factory bank (resources/bank/FactoryROM.txt).
    for (const char* name : {"'Slow Lush'", "'slow lush'", "'SLOW LUSH'", "'Onds:Slow Lush'", "'onds:slow lush'"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(render(std::string("--list --preset ") + name), 0) << log();
        EXPECT_EQ(log(), byNumber);
    }
    for (const char* name : {"'Slow'", "'Onds:'", "'Slow Lush '", "'Lush'"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(render(std::string("--list --preset ") + name), 1);
        EXPECT_NE(log().find("no preset"), std::string::npos) << log();
    }
    // The presets as the editor's list shows them: no prefix.
    const std::string presets = byNumber.substr(byNumber.find("Presets:"));
    EXPECT_NE(presets.find("    3  Slow Lush\n"), std::string::npos) << presets;
    EXPECT_NE(presets.find("    0  Default\n"), std::string::npos) << presets;
    EXPECT_EQ(presets.find("Onds:"), std::string::npos) << presets;
}

// The output's format follows its name's extension (WAV for a name
// libsndfile has no format for), with the input's sample format where that
// format holds it, else the nearest it holds.
TEST_F(RenderHost, TheOutputsFormatFollowsItsName) {
    ASSERT_TRUE(writeWav(dir + "/pcm16.wav", input, SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeWav(dir + "/float.wav", input, SF_FORMAT_FLOAT));
    {
        SF_INFO info{};
        info.samplerate = input.rate;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open((dir + "/pcm16.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_double(file, input.interleaved.data(), input.frames());
        sf_close(file);
    }
    struct Case {
        const char* input;
        const char* output;
        int format;
    };
    const Case cases[] = {
        {"in.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},      // 24-bit input
        {"pcm16.flac", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   // FLAC input named .wav
        {"float.wav", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},  // FLAC holds no float
        {"float.wav", "OUT.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"pcm16.wav", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"pcm16.wav", "out.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"float.wav", "out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"pcm16.wav", "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},    // Ogg holds no PCM
        {"pcm16.flac", "out.raw.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"pcm16.flac", "out.take1", SF_FORMAT_WAV | SF_FORMAT_PCM_16},  // no such format
        {"pcm16.flac", "out", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " -> " << c.output);
        ASSERT_EQ(render("--no-tail '" + dir + "/" + c.input + "' '" + dir + "/" + c.output + "'"), 0) << log();
        SF_INFO info{};
        SNDFILE* file = sf_open((dir + "/" + c.output).c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format)
            << std::hex << info.format << " expected " << c.format;
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 1);
        std::remove((dir + "/" + c.output).c_str());
    }
    // Without an input: the built-in signal's 24 bits.
    ASSERT_EQ(render("--seconds 0.1 --no-tail '" + dir + "/demo.flac'"), 0) << log();
    SF_INFO info{};
    SNDFILE* file = sf_open((dir + "/demo.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

// A render that fails while it writes (here: past a file size limit, as on
// a full disk; root is not stopped by permissions) leaves the existing output
// as it was and nothing else behind; a complete one replaces it and keeps its
// permissions, and through a symbolic link replaces the file it names.
TEST_F(RenderHost, AFailedRenderKeepsTheExistingOutput) {
    ASSERT_EQ(render("--no-tail '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0) << log();
    const std::string before = bytesOf(dir + "/out.wav");
    const std::vector<std::string> files = filesIn(dir);
    // The output with the tail is several times the 32 KiB the limit allows
    // (64 blocks of 512 bytes).
    ASSERT_EQ(render("--preset 3 '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0) << log();
    ASSERT_GT(std::filesystem::file_size(dir + "/out.wav"), 4u * 65536u);
    ASSERT_EQ(render("--no-tail '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0) << log();
    ASSERT_EQ(bytesOf(dir + "/out.wav"), before);
    const std::string command = "ulimit -f 64; '" + std::string(ONDALIS_RENDER_TOOL) + "' --quiet --bundle '" +
                                ONDALIS_BUNDLE_DIR + "' --preset 3 '" + dir + "/in.wav' '" + dir + "/out.wav' 2>'" +
                                dir + "/limited.log'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string said = bytesOf(dir + "/limited.log");
    EXPECT_NE(said.find("out.wav"), std::string::npos) << said;
    std::remove((dir + "/limited.log").c_str());
    EXPECT_EQ(bytesOf(dir + "/out.wav"), before);
    EXPECT_EQ(filesIn(dir), files);

    // An output that is a folder is refused before the render.
    std::filesystem::create_directory(dir + "/folder.wav");
    EXPECT_EQ(render("'" + dir + "/in.wav' '" + dir + "/folder.wav'"), 1);
    EXPECT_NE(log().find("folder.wav"), std::string::npos) << log();
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder.wav"));
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/folder.wav"));

    // A complete render replaces the file and keeps its permissions; through
    // a link, the file it names.
    std::filesystem::permissions(dir + "/out.wav", std::filesystem::perms(0640));
    std::filesystem::create_symlink("out.wav", dir + "/link.wav");
    ASSERT_EQ(render("--preset 3 '" + dir + "/in.wav' '" + dir + "/link.wav'"), 0) << log();
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wav"));
    EXPECT_NE(bytesOf(dir + "/out.wav"), before);
    EXPECT_EQ(std::filesystem::status(dir + "/out.wav").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

// A render killed on its way (here with SIGKILL, as by the system or a
// crash) leaves its temporary file beside the output; the next render into
// that folder removes it. A temporary whose writer still runs stays.
TEST_F(RenderHost, ARenderRemovesTheTemporariesOfRendersThatAreGone) {
    // A long render of the built-in signal, killed once it has written into
    // its temporary. (An empty temporary is kept for a few seconds whoever
    // made it: its writer may not hold its lock yet.)
    const std::string bundleDir = ONDALIS_BUNDLE_DIR;
    const std::string out = dir + "/long.wav";
    const char* const argv[] = {"ondalis_render", "--quiet", "--bundle", bundleDir.c_str(), "--seconds", "3600",
                                out.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ONDALIS_RENDER_TOOL, nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    const std::string killedName = "long.wav.ondalis-render-" + std::to_string(pid) + "-0";
    const std::string killed = dir + "/" + killedName;
    const auto written = [&] {
        struct stat info {};
        return stat(killed.c_str(), &info) == 0 && info.st_size > 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!written() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(written()) << "the render wrote nothing into a temporary";
    // One of a process that runs (this one), as another render's would be.
    const std::string runningName = "other.wav.ondalis-render-" + std::to_string(getpid()) + "-0";
    std::ofstream((dir + "/" + runningName).c_str()) << "being written";

    ASSERT_EQ(render("--no-tail '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0) << log();
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"in.wav", "log", "other.wav.ondalis-render-" +
                                                                               std::to_string(getpid()) + "-0",
                                                      "out.wav"}));
}

// An output file that may be written in a folder that takes no new file
// cannot be rendered over (the render goes beside it first, then is renamed
// over it): the message names the folder, and the file stays as it was.
// Root is not stopped by permissions, so as root the tool runs as the user
// nobody.
TEST_F(RenderHost, AFolderThatTakesNoNewFileIsNamed) {
    std::string asUser;
    if (geteuid() == 0) {
        if (std::system("setpriv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "running as root without setpriv";
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string folder = dir + "/shut";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(render("--no-tail '" + dir + "/in.wav' '" + folder + "/out.wav'"), 0) << log();
    const std::string before = bytesOf(folder + "/out.wav");
    using std::filesystem::perms;
    std::filesystem::permissions(dir, perms(0755));
    std::filesystem::permissions(dir + "/in.wav", perms(0644));
    std::filesystem::permissions(folder + "/out.wav", perms(0666));
    std::filesystem::permissions(folder, perms(0555));
    const std::string command = asUser + "'" + ONDALIS_RENDER_TOOL + "' --quiet --bundle '" + ONDALIS_BUNDLE_DIR +
                                "' --preset 3 '" + dir + "/in.wav' '" + folder + "/out.wav' > '" + dir + "/log' 2>&1";
    const int status = std::system(command.c_str());
    std::filesystem::permissions(folder, perms(0755));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << log();
    EXPECT_NE(log().find("its folder " + folder + " is not writable"), std::string::npos) << log();
    EXPECT_EQ(bytesOf(folder + "/out.wav"), before);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"out.wav"});
}

// An input cut short renders what it holds with a note of how much that is;
// one without frames renders with a note too; neither changes the exit
// status.
TEST_F(RenderHost, ACutShortOrEmptyInputIsReported) {
    Wav thousand;
    thousand.rate = 44100;
    thousand.channels = 1;
    thousand.interleaved.assign(1000, 0.25);
    ASSERT_TRUE(writeWav(dir + "/whole.wav", thousand, SF_FORMAT_PCM_16));
    const auto header = std::filesystem::file_size(dir + "/whole.wav") - 2000;  // 2 bytes a frame
    std::filesystem::copy_file(dir + "/whole.wav", dir + "/cut.wav");
    std::filesystem::resize_file(dir + "/cut.wav", header + 600);
    std::filesystem::copy_file(dir + "/whole.wav", dir + "/header.wav");
    std::filesystem::resize_file(dir + "/header.wav", header);
    ASSERT_TRUE(writeWav(dir + "/empty.wav", Wav{44100, 1, {}}, SF_FORMAT_PCM_16));
    struct Case {
        const char* input;
        long frames;       // the output's, without the tail
        const char* note;  // empty: none
    };
    const Case cases[] = {
        {"whole.wav", 1000, ""},
        {"cut.wav", 300, "read 300 of the 1000 frames"},
        {"header.wav", 0, "read 0 of the 1000 frames"},
        {"empty.wav", 0, "holds no audio frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_EQ(render("--no-tail '" + dir + "/" + c.input + "' '" + dir + "/out.wav'"), 0) << log();
        Wav out;
        ASSERT_TRUE(readWav(dir + "/out.wav", out));
        EXPECT_EQ(out.frames(), c.frames);
        if (*c.note) EXPECT_NE(log().find(c.note), std::string::npos) << log();
        else EXPECT_EQ(log(), "");
    }
    // With the tail: the empty input gives the tail alone.
    ASSERT_EQ(render("'" + dir + "/empty.wav' '" + dir + "/out.wav'"), 0) << log();
    EXPECT_NE(log().find("holds no audio frames"), std::string::npos) << log();
    Wav tail;
    ASSERT_TRUE(readWav(dir + "/out.wav", tail));
    EXPECT_EQ(tail.frames(), tailAt(44100.));
}

// Without --bundle and $ONDALIS_BUNDLE, a copy of the tool outside a build
// folder uses the installed bundle (${VST3_PATH:-~/.vst3}/Ondalis.vst3); a
// bundle that does not load is named once in the message.
TEST_F(RenderHost, ACopyOfTheToolUsesTheInstalledBundle) {
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::create_directories(dir + "/vst3");
    std::filesystem::copy_file(ONDALIS_RENDER_TOOL, dir + "/bin/ondalis_render");
    std::filesystem::create_directory_symlink(ONDALIS_BUNDLE_DIR, dir + "/vst3/Ondalis.vst3");
    auto run = [&](const std::string& environment) {
        const std::string command = "env -u ONDALIS_BUNDLE " + environment + " '" + dir +
                                    "/bin/ondalis_render' --list > '" + dir + "/log' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("VST3_PATH='" + dir + "/vst3'"), 0) << log();
    EXPECT_NE(log().find("Slow Lush"), std::string::npos) << log();
    EXPECT_EQ(run("HOME='" + dir + "' VST3_PATH="), 1);  // ~/.vst3 of a home without one
    const std::string missing = dir + "/.vst3/Ondalis.vst3";
    const std::string said = log();
    ASSERT_NE(said.find(missing), std::string::npos) << said;
    EXPECT_EQ(said.find(missing, said.find(missing) + 1), std::string::npos) << said;
}
