// The command-line render host, run as built on the built bundle with short
// generated WAV files.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<double> interleaved;
    long frames() const { return channels ? long(interleaved.size()) / channels : 0; }
};

bool writeWav(const std::string& path, const Wav& wav) {
    SF_INFO info{};
    info.samplerate = wav.rate;
    info.channels = wav.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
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

    // Runs the tool with the arguments; returns its exit code.
    int render(const std::string& args) {
        const std::string command = std::string("'") + ONDALIS_RENDER_TOOL + "' --quiet --bundle '" +
                                    ONDALIS_BUNDLE_DIR + "' " + args + " > '" + dir + "/log' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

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

TEST_F(RenderHost, BypassLeavesTheSoundAlone) {
    ASSERT_EQ(render("--no-tail --set bypass=On --block 300 '" + dir + "/in.wav' '" + dir + "/out.wav'"), 0);
    Wav out;
    ASSERT_TRUE(readWav(dir + "/out.wav", out));
    ASSERT_EQ(out.frames(), 22050);
    // After the bypass switch's 15 ms crossfade the input passes unchanged.
    for (long i = 700; i < out.frames(); ++i) ASSERT_NEAR(out.interleaved[size_t(i)], input.interleaved[size_t(i)], 1e-6);
}

TEST_F(RenderHost, PresetsValuesRampAndBuiltInSignal) {
    // By number and by name; a ramp over the file; 64-bit processing.
    EXPECT_EQ(render("--no-tail --preset 0 '" + dir + "/in.wav' '" + dir + "/a.wav'"), 0);
    EXPECT_EQ(render("--no-tail --64 --preset Onds:Default --ramp Freq=0.5:5 '" + dir + "/in.wav' '" + dir +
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
