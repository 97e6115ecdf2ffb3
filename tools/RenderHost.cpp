// ondalis_render: renders a sound file (or a built-in test signal) through
// the Ondalis VST 3 bundle, the way a host would, and writes the result in
// the format its name asks for (WAV unless the extension names another).
//
//   ondalis_render [options] [input.wav] output.wav
//
// See usage() for the options. The bundle is loaded and driven through its
// VST 3 interfaces only (tools/host), at the input's sample rate, in
// host-sized blocks, offline.
//
// The audio streams: the input is read, processed and written a chunk at a
// time in the sample size the plug-in processes (float, or double with --64),
// so memory stays the same whatever the length of the file, and the block
// loop allocates nothing. The output is written under a name of its own
// beside the target and renamed over it once complete: a failed render leaves
// an existing file as it was. Such temporaries that a render killed on the way
// left behind are removed by the next render into the same folder.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SndfileLibrary.h"
#include "VST3Host.h"
#include "VST3HostProcess.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Frames read, processed and written at a time (rounded to whole blocks).
constexpr int64_t kChunkFrames = 8192;

struct Options {
    std::string bundle;
    std::string input;
    std::string output;
    std::string preset;
    std::vector<std::pair<std::string, std::string>> values;  // name, text
    std::string rampName, rampFrom, rampTo;
    int32 block = 512;
    double rate = 48000.;    // built-in signal
    double seconds = 6.;     // built-in signal
    bool use64 = false;
    bool realtime = false;
    bool list = false;
    bool quiet = false;
    bool noTail = false;
};

void usage(FILE* out) {
    std::fputs(
        "Usage: ondalis_render [options] [input.wav] output.wav\n"
        "Renders input.wav (or, without it, a built-in stereo test signal) through the\n"
        "Ondalis VST 3 plug-in and writes output.wav at the same sample rate, in the\n"
        "format its extension names (.flac, .aiff, .ogg, ...; WAV for any other), with\n"
        "the input's sample format where that format can hold it.\n"
        "\n"
        "Options:\n"
        "  --bundle PATH       the Ondalis.vst3 bundle (default: $ONDALIS_BUNDLE, else the\n"
        "                      bundle of the build folder this tool belongs to, else\n"
        "                      ${VST3_PATH:-~/.vst3}/Ondalis.vst3)\n"
        "  --preset N|NAME     factory preset by number (from 0) or by name (\"Slow Lush\")\n"
        "  --set NAME=VALUE    a parameter by its exported name, VALUE as the plug-in shows\n"
        "                      it, with or without its unit (\"12.5\", \"-3 dB\", \"On\");\n"
        "                      may be repeated\n"
        "  --ramp NAME=A:B     automates one parameter from value A to value B over the file\n"
        "  --block N           host block size in samples (default 512)\n"
        "  --64                process 64-bit samples (default 32-bit)\n"
        "  --realtime          process in real-time mode (default offline)\n"
        "  --rate HZ           sample rate of the built-in signal (default 48000)\n"
        "  --seconds S         length of the built-in signal (default 6)\n"
        "  --no-tail           stop at the end of the input (default: add the plug-in's tail)\n"
        "  --list              list the parameters (after --preset and --set) and the\n"
        "                      presets, and exit\n"
        "  --quiet             no progress output\n"
        "  --help              this text\n",
        out);
}

bool parseArgs(int argc, char** argv, Options& options) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ondalis_render: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--bundle") {
            if (!value(options.bundle)) return false;
        } else if (arg == "--preset") {
            if (!value(options.preset)) return false;
        } else if (arg == "--set") {
            if (!value(text)) return false;
            const size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "ondalis_render: --set wants NAME=VALUE, not '%s'\n", text.c_str());
                return false;
            }
            options.values.emplace_back(text.substr(0, eq), text.substr(eq + 1));
        } else if (arg == "--ramp") {
            if (!value(text)) return false;
            const size_t eq = text.find('=');
            const size_t colon = eq == std::string::npos ? std::string::npos : text.find(':', eq + 1);
            if (eq == std::string::npos || eq == 0 || colon == std::string::npos) {
                std::fprintf(stderr, "ondalis_render: --ramp wants NAME=FROM:TO, not '%s'\n", text.c_str());
                return false;
            }
            options.rampName = text.substr(0, eq);
            options.rampFrom = text.substr(eq + 1, colon - eq - 1);
            options.rampTo = text.substr(colon + 1);
        } else if (arg == "--block") {
            if (!value(text)) return false;
            options.block = int32(std::atoi(text.c_str()));
            if (options.block < 1 || options.block > 65536) {
                std::fprintf(stderr, "ondalis_render: --block wants 1 to 65536\n");
                return false;
            }
        } else if (arg == "--rate") {
            if (!value(text)) return false;
            options.rate = std::atof(text.c_str());
            if (!(options.rate >= 8000. && options.rate <= 768000.)) {
                std::fprintf(stderr, "ondalis_render: --rate wants 8000 to 768000\n");
                return false;
            }
        } else if (arg == "--seconds") {
            if (!value(text)) return false;
            options.seconds = std::atof(text.c_str());
            if (!(options.seconds > 0. && options.seconds <= 3600.)) {
                std::fprintf(stderr, "ondalis_render: --seconds wants a length up to 3600\n");
                return false;
            }
        } else if (arg == "--64") {
            options.use64 = true;
        } else if (arg == "--realtime") {
            options.realtime = true;
        } else if (arg == "--no-tail") {
            options.noTail = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ondalis_render: unknown option %s\n", arg.c_str());
            return false;
        } else {
            files.push_back(arg);
        }
    }
    if (options.list && files.empty()) return true;
    if (files.size() == 1) {
        options.output = files[0];
    } else if (files.size() == 2) {
        options.input = files[0];
        options.output = files[1];
    } else {
        usage(stderr);
        return false;
    }
    return true;
}

// ---- Parameter values as a user types them ----

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// text without the parameter's unit at its end ("-3 dB", "-3dB" -> "-3").
// A blank before a kilo prefix goes too ("8 kHz" -> "8k").
std::string withoutUnit(const std::string& text, const std::string& units) {
    std::string value = trimmed(text);
    if (!units.empty() && value.size() > units.size() &&
        vst3host::equalsIgnoringCase(value.substr(value.size() - units.size()), units))
        value = trimmed(value.substr(0, value.size() - units.size()));
    if (value.size() > 1 && (value.back() == 'k' || value.back() == 'K'))
        value = trimmed(value.substr(0, value.size() - 1)) + value.back();
    return value;
}

// Texts that look like a number: digits with signs, decimal points,
// exponents and a kilo prefix only.
bool looksNumeric(const std::string& text) {
    return text.find_first_of("0123456789") != std::string::npos &&
           text.find_first_not_of("0123456789+-.,eEkK") == std::string::npos;
}

// Numbers near text in the same form: with the sign turned, and with its
// first non-zero digit one lower (or, all digits zero, its last digit 1).
std::vector<std::string> neighbours(const std::string& text) {
    std::vector<std::string> near;
    if (text[0] == '-') near.push_back(text.substr(1));
    else near.push_back("-" + (text[0] == '+' ? text.substr(1) : text));
    std::string changed = text;
    const size_t digit = changed.find_first_of("123456789");
    if (digit != std::string::npos) --changed[digit];
    else changed[changed.find_last_of('0')] = '1';
    near.push_back(changed);
    return near;
}

// The normalised value that a user means by text for param: the plug-in reads
// it (getParamValueByString) once the unit the parameter shows is dropped.
// The plug-in answers its default value for a text it cannot read, so that
// answer counts only when the text stands for the default itself: it is the
// text the plug-in shows for it, or a number in a form the plug-in reads (a
// neighbouring number in the same form reads differently).
bool readParamValue(IEditController* controller, const vst3host::ParamDesc& param, const std::string& text,
                    double& normalized) {
    const std::string value = withoutUnit(text, param.units);
    double read = 0.;
    if (value.empty() || !vst3host::paramValueOf(controller, param.id, value, read)) return false;
    double fallback = 0.;
    if (!vst3host::paramValueOf(controller, param.id, "", fallback) || read != fallback) {
        normalized = read;
        return true;
    }
    bool stands = vst3host::equalsIgnoringCase(value, withoutUnit(vst3host::paramText(controller, param.id, read), param.units));
    if (!stands && looksNumeric(value)) {
        for (const std::string& near : neighbours(value)) {
            double other = 0.;
            if (vst3host::paramValueOf(controller, param.id, near, other) && other != fallback) stands = true;
        }
    }
    if (stands) normalized = read;
    return stands;
}

// The error for a value text that param cannot take, with an example of its
// values.
void refuseValue(IEditController* controller, const vst3host::ParamDesc& param, const std::string& text) {
    std::string example = vst3host::paramText(controller, param.id, controller->getParamNormalized(param.id));
    if (!param.units.empty() && looksNumeric(example)) example += " " + param.units;
    std::fprintf(stderr, "ondalis_render: '%s' is not a value of %s (its values look like '%s')\n", text.c_str(),
                 param.title.c_str(), example.c_str());
}

struct Ramp {
    bool on = false;
    ParamID id = 0;
    double from = 0.;
    double to = 0.;
};

// The preset, then the single values (they override it), then the ramp's
// ends; false with a message on the first that fails.
bool applySettings(IEditController* controller, const Options& options, Ramp& ramp) {
    if (!options.preset.empty()) {
        const int32 index = vst3host::findProgram(controller, options.preset);
        if (index < 0 || !vst3host::selectProgram(controller, index)) {
            std::fprintf(stderr, "ondalis_render: no preset '%s' (--list shows them)\n", options.preset.c_str());
            return false;
        }
    }
    auto find = [&](const std::string& name, vst3host::ParamDesc& param) {
        if (vst3host::findParameter(controller, name, param)) return true;
        std::fprintf(stderr, "ondalis_render: no parameter '%s' (--list shows them)\n", name.c_str());
        return false;
    };
    auto read = [&](const vst3host::ParamDesc& param, const std::string& text, double& value) {
        if (readParamValue(controller, param, text, value)) return true;
        refuseValue(controller, param, text);
        return false;
    };
    for (const auto& [name, text] : options.values) {
        vst3host::ParamDesc param;
        double value = 0.;
        if (!find(name, param) || !read(param, text, value)) return false;
        controller->setParamNormalized(param.id, value);
    }
    if (!options.rampName.empty()) {
        vst3host::ParamDesc param;
        if (!find(options.rampName, param) || !read(param, options.rampFrom, ramp.from) ||
            !read(param, options.rampTo, ramp.to))
            return false;
        ramp.on = true;
        ramp.id = param.id;
    }
    return true;
}

void listPlugin(IEditController* controller) {
    std::printf("Parameters:\n");
    for (const vst3host::ParamDesc& p : vst3host::listParameters(controller)) {
        const double value = controller->getParamNormalized(p.id);
        std::printf("  %4u  %-10s %-6s %s%s\n", unsigned(p.id), p.title.c_str(), p.units.c_str(),
                    vst3host::paramText(controller, p.id, value).c_str(),
                    (p.flags & ParameterInfo::kIsProgramChange) ? "  (program)" : "");
    }
    std::printf("Presets:\n");
    const std::vector<std::string> programs = vst3host::listPrograms(controller);
    for (size_t i = 0; i < programs.size(); ++i)
        std::printf("  %3zu  %s\n", i, vst3host::programDisplayName(programs[i]).c_str());
}

// ---- Input and output ----

// A stereo test signal: a plucked minor chord, a slow sine sweep and soft
// noise bursts, a little different on each side so that the chorus and the
// stereo image are heard. Computed as it is read.
class TestSignal {
public:
    TestSignal(double rate, double seconds)
        : mRate(rate), mSeconds(seconds), mFrames(int64_t(std::llround(rate * seconds))) {}
    int64_t frames() const { return mFrames; }

    // The next count frames (fewer at the end) into left and right.
    template <typename Sample>
    int64_t read(Sample* left, Sample* right, int64_t count) {
        const double notes[] = {220.0, 261.63, 329.63, 440.0};
        count = std::min(count, mFrames - mAt);
        for (int64_t n = 0; n < count; ++n, ++mAt) {
            const double t = double(mAt) / mRate;
            double l = 0., r = 0.;
            // A chord struck every 1.5 s, each note with a decaying envelope.
            const double since = std::fmod(t, 1.5);
            const double env = std::exp(-since * 2.5);
            for (int k = 0; k < 4; ++k) {
                const double f = notes[k] * (1. + 0.002 * k);
                const double tone = std::sin(2. * kPi * f * t) + 0.3 * std::sin(4. * kPi * f * t);
                l += (k % 2 ? 0.6 : 1.0) * tone * env * 0.12;
                r += (k % 2 ? 1.0 : 0.6) * tone * env * 0.12;
            }
            // A sweep from 100 Hz to 4 kHz over the whole signal.
            const double phase =
                2. * kPi * 100. * mSeconds / std::log(40.) * (std::pow(40., t / mSeconds) - 1.);
            const double sweep = 0.08 * std::sin(phase);
            l += sweep;
            r += sweep;
            // Noise bursts of 50 ms every second.
            mNoise = mNoise * 1664525u + 1013904223u;
            const double white = (double(mNoise >> 8) / double(1u << 24)) * 2. - 1.;
            if (std::fmod(t, 1.0) < 0.05) {
                l += 0.1 * white;
                r -= 0.1 * white;
            }
            left[n] = Sample(l);
            right[n] = Sample(r);
        }
        return count;
    }

private:
    double mRate;
    double mSeconds;
    int64_t mFrames;
    int64_t mAt = 0;
    uint32_t mNoise = 0x12345678u;
};

// libsndfile, loaded by run() before any file is opened.
const SndfileLibrary* gSndfile = nullptr;

sf_count_t readFrames(SNDFILE* file, float* into, sf_count_t frames) { return gSndfile->readFloat(file, into, frames); }
sf_count_t readFrames(SNDFILE* file, double* into, sf_count_t frames) {
    return gSndfile->readDouble(file, into, frames);
}
sf_count_t writeFrames(SNDFILE* file, const float* from, sf_count_t frames) {
    return gSndfile->writeFloat(file, from, frames);
}
sf_count_t writeFrames(SNDFILE* file, const double* from, sf_count_t frames) {
    return gSndfile->writeDouble(file, from, frames);
}

// The frames a RIFF WAV file's header declares for its sample data, or -1
// when the file is no such file or its samples have no fixed size. A cut
// short file holds fewer (libsndfile then reports those it holds).
int64_t wavDeclaredFrames(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char riff[12];
    if (!file.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return -1;
    auto little = [](const unsigned char* at, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
        return value;
    };
    uint32_t blockAlign = 0;
    unsigned char chunk[8];
    while (file.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        const uint32_t size = little(chunk + 4, 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!file.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return -1;
            // PCM, float, A-law, mu-law and their extensible form: one block
            // a frame.
            const uint32_t tag = little(fmt, 2);
            if (tag != 1 && tag != 3 && tag != 6 && tag != 7 && tag != 0xFFFE) return -1;
            blockAlign = little(fmt + 12, 2);
            file.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            return blockAlign > 0 ? int64_t(size / blockAlign) : -1;
        } else {
            file.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
    }
    return -1;
}

// The input: a sound file read as it goes, or the built-in signal.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        if (mFile) gSndfile->close(mFile);
    }

    bool open(const std::string& path) {
        mPath = path;
        mFile = gSndfile->open(path.c_str(), SFM_READ, &mInfo);
        if (!mFile) {
            std::fprintf(stderr, "ondalis_render: cannot read %s: %s\n", path.c_str(), gSndfile->strerror(nullptr));
            return false;
        }
        if (mInfo.channels < 1 || mInfo.samplerate <= 0) {
            std::fprintf(stderr, "ondalis_render: %s has no audio\n", path.c_str());
            return false;
        }
        const int major = mInfo.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) mHeaderFrames = wavDeclaredFrames(path);
        return true;
    }
    void useTestSignal(double rate, double seconds) {
        mSignal = std::make_unique<TestSignal>(rate, seconds);
        mSignalRate = rate;
    }

    double rate() const { return mFile ? double(mInfo.samplerate) : mSignalRate; }
    int channels() const { return mFile ? mInfo.channels : 2; }
    int format() const { return mFile ? mInfo.format : SF_FORMAT_WAV | SF_FORMAT_PCM_24; }
    // The length the file holds as libsndfile reads it (the end is where
    // reading ends).
    int64_t frames() const { return mFile ? int64_t(mInfo.frames) : mSignal->frames(); }

    // After the render: says on standard error when the file held fewer
    // frames than its header declares, or none at all.
    void reportShortInput(bool withTail) const {
        if (!mFile) return;
        const int64_t declared = std::max(mHeaderFrames, int64_t(mInfo.frames));
        if (mRead < declared && declared < int64_t(1) << 50) {
            std::fprintf(stderr, "ondalis_render: %s is cut short: read %lld of the %lld frames it declares\n",
                         mPath.c_str(), static_cast<long long>(mRead), static_cast<long long>(declared));
        } else if (mRead == 0) {
            std::fprintf(stderr, "ondalis_render: %s holds no audio frames: the output is %s\n", mPath.c_str(),
                         withTail ? "the plug-in's tail alone" : "empty");
        }
    }

    // Reads up to count frames into the planar channels (channel c from the
    // input's channel sourceOf[c]); scratch holds count interleaved frames.
    // Returns the frames read: fewer than count only at the end.
    template <typename Sample>
    int64_t read(Sample* const* planar, const int* sourceOf, int channelCount, int64_t count, Sample* scratch) {
        if (mSignal) {
            // Both sides first, then copies for any further channel.
            Sample* sides[2] = {planar[0], channelCount > 1 ? planar[1] : scratch};
            const int64_t got = mSignal->read(sides[0], sides[1], count);
            for (int c = 2; c < channelCount; ++c) std::copy(sides[sourceOf[c]], sides[sourceOf[c]] + got, planar[c]);
            return got;
        }
        int64_t got = 0;
        while (got < count) {
            const sf_count_t n = readFrames(mFile, scratch + got * mInfo.channels, count - got);
            if (n <= 0) break;
            got += n;
        }
        mRead += got;
        const int stride = mInfo.channels;
        for (int c = 0; c < channelCount; ++c) {
            const Sample* from = scratch + sourceOf[c];
            Sample* to = planar[c];
            for (int64_t i = 0; i < got; ++i) to[i] = from[i * stride];
        }
        return got;
    }

private:
    std::string mPath;
    SNDFILE* mFile = nullptr;
    SF_INFO mInfo{};
    int64_t mHeaderFrames = -1;
    int64_t mRead = 0;
    std::unique_ptr<TestSignal> mSignal;
    double mSignalRate = 0.;
};

// ---- The output's format ----

// libsndfile's description of a major or sample format.
SF_FORMAT_INFO formatInfo(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (gSndfile->command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0) {
        info.name = "";
        info.extension = "";
    }
    if (!info.name) info.name = "";
    if (!info.extension) info.extension = "";
    return info;
}

// The major format a file name's extension names, and the sample format
// that extension implies (0: none): libsndfile's own extensions and a few
// common others; WAV for any other name.
void containerOf(const std::string& path, int& major, int& sample) {
    major = SF_FORMAT_WAV;
    sample = 0;
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.' || dot + 1 == path.size()) return;
    const std::string extension = path.substr(dot + 1);
    struct Alias {
        const char* extension;
        int major;
        int sample;
    };
    const Alias aliases[] = {{"aif", SF_FORMAT_AIFF, 0},
                             {"aifc", SF_FORMAT_AIFF, 0},
                             {"ogg", SF_FORMAT_OGG, 0},
                             {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
                             {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III}};
    for (const Alias& alias : aliases) {
        if (vst3host::equalsIgnoringCase(extension, alias.extension)) {
            major = alias.major;
            sample = alias.sample;
            return;
        }
    }
    // The table lists WAV before the other formats named .wav.
    int count = 0;
    gSndfile->command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (gSndfile->command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension &&
            vst3host::equalsIgnoringCase(extension, info.extension)) {
            major = info.format & SF_FORMAT_TYPEMASK;
            return;
        }
    }
}

// The format to write path in: the container its extension names, with the
// input's sample format where that container holds it (the input's whole
// format when it is a file of the same kind), else the closest one it
// holds. False with a message when the container holds no sample format at
// this rate and channel count.
bool outputFormat(const std::string& path, int inputFormat, double rate, int channels, int& format) {
    int major = 0, impliedSample = 0;
    containerOf(path, major, impliedSample);
    SF_INFO info{};
    info.samplerate = int(std::lround(rate));
    info.channels = channels;
    const int inputMajor = inputFormat & SF_FORMAT_TYPEMASK;
    const int inputSample = inputFormat & SF_FORMAT_SUBMASK;
    auto fits = [&](int candidate) {
        info.format = candidate;
        return gSndfile->formatCheck(&info) != 0;
    };
    // A file of the input's kind (.wav for any kind of WAV) keeps its format.
    if (!impliedSample &&
        vst3host::equalsIgnoringCase(formatInfo(inputMajor).extension, formatInfo(major).extension) &&
        fits(inputFormat)) {
        format = inputFormat;
        return true;
    }
    const int samples[] = {impliedSample,   inputSample,       SF_FORMAT_FLOAT, SF_FORMAT_PCM_24,
                           SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS,  SF_FORMAT_MPEG_LAYER_III};
    for (int sample : samples) {
        if (sample && fits(major | sample)) {
            format = major | sample;
            return true;
        }
    }
    std::fprintf(stderr, "ondalis_render: cannot write %s: %s files take no %d-channel audio at %.0f Hz\n",
                 path.c_str(), formatInfo(major).name, channels, rate);
    return false;
}

// ---- The output file ----

// The temporary output file, removed when the process is interrupted.
char gPartialPath[4096];

constexpr char kPartialTag[] = ".ondalis-render-";
// An empty temporary younger than this may still be on its way to its lock.
constexpr std::time_t kFreshPartialSeconds = 3;

// The process id in the name of a render's temporary file,
// "<output name>.ondalis-render-<pid>-<n>" (or the tag alone at its start);
// 0 when the name is no such file.
pid_t partialOwner(const char* name) {
    const char* tag = std::strstr(name, kPartialTag);
    if (!tag) return 0;
    // The last tag in the name is the temporary's own.
    while (const char* later = std::strstr(tag + 1, kPartialTag)) tag = later;
    const char* p = tag + sizeof kPartialTag - 1;
    long long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-') return 0;
    ++p;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (digits == 0 || *p != 0) return 0;
    return pid > 0 && pid <= 0x7FFFFFFF ? pid_t(pid) : 0;
}

// Removes from folder ("" for the current one) the temporaries of renders
// that are gone (killed, or crashed): the writer's process no longer runs,
// and no process holds the file's lock (which a writer in another process
// namespace, or on another machine, holds while it writes). An empty one is
// kept for a few seconds: its writer may not hold the lock yet. The rule is
// the settings store's (CFileWriter::removeLeftTemporaries), written again
// here because the host tools link nothing of the framework.
void removeLeftPartials(const std::string& folder) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int at = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        const pid_t owner = partialOwner(name);
        if (owner == 0 || owner == getpid()) continue;
        // A process that runs, or that this one may not signal, may be
        // writing it.
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;
        const int fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {}, named {};
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        bool left = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && fcntl(fd, F_OFD_SETLK, &probe) == 0;
        if (left && opened.st_size == 0) left = std::time(nullptr) - opened.st_mtime >= kFreshPartialSeconds;
        if (left && fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            unlinkat(at, name, 0);
        close(fd);
    }
    closedir(dir);
}

extern "C" void removePartialAndStop(int signal) {
    if (gPartialPath[0]) unlink(gPartialPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The output file, written under a name of its own beside the target and
// renamed over it once complete, so that a failed or interrupted render
// leaves an existing file as it was (and the input may be the output). A
// target that exists and is no regular file (/dev/null, a pipe) is written
// in place.
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { abandon(); }

    bool open(const std::string& path, double rate, int channels, int format) {
        mPath = path;
        mTarget = path;
        mWritePath.clear();
        struct stat target {};
        const bool exists = stat(path.c_str(), &target) == 0;
        if (exists && S_ISDIR(target.st_mode)) {
            std::fprintf(stderr, "ondalis_render: cannot write %s: it is a folder\n", path.c_str());
            return false;
        }
        // A file the user may not write is not replaced either.
        if (exists && access(path.c_str(), W_OK) != 0) {
            std::fprintf(stderr, "ondalis_render: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        int fd = -1;
        const bool inPlace = exists && !S_ISREG(target.st_mode);
        if (inPlace) {
            fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        } else {
            // Through a symbolic link: beside the file it names, which is
            // replaced.
            if (exists) {
                if (char* real = realpath(path.c_str(), nullptr)) {
                    mTarget = real;
                    std::free(real);
                }
            }
            fd = createPartial(exists ? &target : nullptr);
        }
        if (fd < 0) {
            const int code = errno;
            // A folder that takes no new file: the file itself may well be
            // writable, but the render goes beside it first.
            if (!inPlace && (code == EACCES || code == EPERM)) {
                std::string folder = folderOf(mTarget);
                if (folder.size() > 1) folder.pop_back();
                std::fprintf(stderr,
                             "ondalis_render: cannot write %s: its folder %s is not writable (a render is written "
                             "there under another name first, then renamed over the output)\n",
                             path.c_str(), folder.empty() ? "." : folder.c_str());
                return false;
            }
            std::fprintf(stderr, "ondalis_render: cannot write %s: %s\n", path.c_str(), std::strerror(code));
            return false;
        }
        SF_INFO info{};
        info.samplerate = int(std::lround(rate));
        info.channels = channels;
        info.format = format;
        mFd = fd;
        mFile = gSndfile->openFd(fd, SFM_WRITE, &info, SF_FALSE);
        if (!mFile) {
            std::fprintf(stderr, "ondalis_render: cannot write %s: %s\n", path.c_str(), gSndfile->strerror(nullptr));
            closeDescriptor();
            removePartial();
            return false;
        }
        // Integer formats clip rather than wrap.
        gSndfile->command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return true;
    }

    template <typename Sample>
    bool write(const Sample* interleaved, int64_t frames) {
        if (writeFrames(mFile, interleaved, frames) == frames) return true;
        std::fprintf(stderr, "ondalis_render: writing %s failed: %s\n", mPath.c_str(), gSndfile->strerror(mFile));
        return false;
    }

    bool finish() {
        bool closed = gSndfile->close(mFile) == 0;
        mFile = nullptr;
        closed = closeDescriptor() && closed;
        if (closed && (mWritePath.empty() || std::rename(mWritePath.c_str(), mTarget.c_str()) == 0)) {
            forgetPartial();
            return true;
        }
        std::fprintf(stderr, "ondalis_render: writing %s failed: %s\n", mPath.c_str(),
                     closed ? std::strerror(errno) : "the file could not be completed");
        removePartial();
        return false;
    }

    // Closes an unfinished file and removes what was written of it.
    void abandon() {
        if (!mFile) return;
        gSndfile->close(mFile);
        mFile = nullptr;
        closeDescriptor();
        removePartial();
    }

private:
    // Creates the temporary file beside the target with the target's
    // permissions (a new target's: as the umask allows); its descriptor, or
    // -1.
    // The folder of path, with its slash ("" for none).
    static std::string folderOf(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }

    int createPartial(const struct stat* target) {
        const std::string folder = folderOf(mTarget);
        const std::string name = mTarget.substr(folder.size());
        removeLeftPartials(folder);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string suffix = kPartialTag + std::to_string(getpid()) + "-" + std::to_string(attempt);
            // A name too long for the folder gets a short one.
            std::string partial = folder + name + suffix;
            if (name.size() + suffix.size() > 255) partial = folder + suffix;
            if (partial.size() >= sizeof gPartialPath) {
                errno = ENAMETOOLONG;
                return -1;
            }
            const int fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return -1;
            // Held while the file is open: another render's clean-up leaves
            // it alone (removeLeftPartials).
            struct flock hold {};
            hold.l_type = F_WRLCK;
            hold.l_whence = SEEK_SET;
            fcntl(fd, F_OFD_SETLK, &hold);
            if (target) fchmod(fd, target->st_mode & 07777);
            mWritePath = partial;
            std::memcpy(gPartialPath, partial.c_str(), partial.size() + 1);
            std::signal(SIGINT, removePartialAndStop);
            std::signal(SIGTERM, removePartialAndStop);
            std::signal(SIGHUP, removePartialAndStop);
            return fd;
        }
        errno = EEXIST;
        return -1;
    }
    bool closeDescriptor() {
        const bool closed = mFd < 0 || ::close(mFd) == 0;
        mFd = -1;
        return closed;
    }
    void removePartial() {
        if (!mWritePath.empty()) unlink(mWritePath.c_str());
        forgetPartial();
    }
    void forgetPartial() {
        gPartialPath[0] = 0;
        mWritePath.clear();
    }

    std::string mPath;       // as given
    std::string mTarget;     // the file replaced (the link's target for a link)
    std::string mWritePath;  // the temporary file; empty: written in place
    int mFd = -1;            // the file's descriptor, closed after libsndfile's close
    SNDFILE* mFile = nullptr;
};

class Progress {
public:
    Progress(int64_t total, double rate, bool quiet)
        : mTotal(total), mShow(!quiet && (isatty(2) || double(total) / rate > 30.)) {}
    void setTotal(int64_t total) { mTotal = total; }
    void update(int64_t done) {
        if (!mShow || mTotal <= 0) return;
        const int percent = int(std::min<int64_t>(done * 100 / mTotal, 100));
        if (percent == mLast) return;
        mLast = percent;
        std::fprintf(stderr, "\rRendering %3d%%", percent);
        std::fflush(stderr);
    }
    void finish() {
        if (mShow && mLast >= 0) std::fputs("\n", stderr);
    }

private:
    int64_t mTotal;
    bool mShow;
    int mLast = -1;
};

// ---- Rendering ----

struct Render {
    IAudioProcessor* processor;
    vst3host::HostRunLoopApplication* context;
    int32 inChannels;
    int32 outChannels;
    Ramp ramp;
};

// Whether a declared length is one (libsndfile declares an unknown one as
// the largest count).
bool knownLength(int64_t frames) {
    return frames >= 0 && frames < int64_t(1) << 50;
}

// The tail to add once the input has ended: what the plug-in reports then,
// at most 10 s; none when it reports an endless one.
int64_t tailFrames(IAudioProcessor* processor, double rate) {
    const uint32 tail = processor->getTailSamples();
    return tail == kInfiniteTail ? 0 : std::min<int64_t>(tail, int64_t(rate * 10.));
}

// Streams the input through the plug-in into output; written receives the
// frames written.
template <typename Sample>
bool stream(const Options& options, const Render& render, Input& input, Output& output, int64_t& written) {
    const int32 block = options.block;
    const int32 inChannels = render.inChannels;
    const int32 outChannels = render.outChannels;
    const double rate = input.rate();
    const int32 mode = options.realtime ? kRealtime : kOffline;
    // Chunks of whole blocks: planar input and output, and one interleaved
    // buffer for the file's side of both.
    const int64_t chunk = int64_t(block) * std::max<int64_t>(1, kChunkFrames / block);
    std::vector<Sample> in(size_t(std::max(inChannels, 1) * chunk), Sample(0));
    std::vector<Sample> out(size_t(outChannels * chunk), Sample(0));
    std::vector<Sample> interleaved(size_t(std::max(input.channels(), std::max(outChannels, 2)) * chunk));
    std::vector<Sample*> inChannel(size_t(std::max(inChannels, 1)));
    std::vector<Sample*> outChannel(static_cast<size_t>(outChannels));
    std::vector<int> sourceOf(inChannel.size());
    for (size_t c = 0; c < inChannel.size(); ++c) {
        inChannel[c] = in.data() + int64_t(c) * chunk;
        // A mono input feeds every input channel the plug-in asked for.
        sourceOf[c] = int(c) < input.channels() ? int(c) : 0;
    }
    for (size_t c = 0; c < outChannel.size(); ++c) outChannel[c] = out.data() + int64_t(c) * chunk;

    // Each block points into the chunks.
    std::vector<Sample*> inBlock(inChannel.size()), outBlock(outChannel.size());
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = inChannels;
    inBus.channelBuffers32 = reinterpret_cast<Sample32**>(inBlock.data());
    outBus.numChannels = outChannels;
    outBus.channelBuffers32 = reinterpret_cast<Sample32**>(outBlock.data());
    ProcessData data{};
    data.processMode = mode;
    data.symbolicSampleSize = sizeof(Sample) == sizeof(double) ? kSample64 : kSample32;
    data.numInputs = inChannels > 0 ? 1 : 0;
    data.inputs = inChannels > 0 ? &inBus : nullptr;
    data.numOutputs = 1;
    data.outputs = &outBus;
    vst3host::HostParameterChanges changes;
    data.inputParameterChanges = &changes;
    ProcessContext processContext{};
    processContext.sampleRate = rate;
    processContext.tempo = 120.;
    processContext.timeSigNumerator = 4;
    processContext.timeSigDenominator = 4;
    processContext.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    data.processContext = &processContext;

    // The ramp spans the input and the tail as reported before processing.
    const int64_t declared = input.frames();
    const int64_t span = knownLength(declared) ? declared + (options.noTail ? 0 : tailFrames(render.processor, rate)) : 0;
    Progress progress(span, rate, options.quiet);
    // The output of the current chunk so far, interleaved into the file.
    auto writeChunk = [&](int64_t frames) {
        Sample* to = interleaved.data();
        for (int64_t i = 0; i < frames; ++i)
            for (int32 c = 0; c < outChannels; ++c) *to++ = outChannel[size_t(c)][i];
        return output.write(interleaved.data(), frames);
    };

    int64_t at = 0;          // frames processed
    int64_t inputEnd = -1;   // known once the input has ended
    int64_t total = -1;      // known from then on
    int64_t used = chunk;    // frames of the current chunk processed (all: the next one is due)
    bool ok = true;
    while (ok) {
        if (used == chunk) {
            // Input while there is some, silence (the tail) after it.
            int64_t got = 0;
            if (inputEnd < 0) {
                got = input.read(inChannel.data(), sourceOf.data(), inChannels, chunk, interleaved.data());
                if (got < chunk) inputEnd = at + got;
            }
            for (Sample* channel : inChannel) std::fill(channel + got, channel + chunk, Sample(0));
            used = 0;
        }
        // Once a block reaches past the input's end, the tail the plug-in
        // reports now decides where the output ends.
        if (total < 0 && inputEnd >= 0 && at + block > inputEnd) {
            total = inputEnd + (options.noTail ? 0 : tailFrames(render.processor, rate));
            progress.setTotal(total);
        }
        if (total >= 0 && at >= total) break;
        const int32 n = int32(total < 0 ? block : std::min<int64_t>(block, total - at));
        for (size_t c = 0; c < inBlock.size(); ++c) inBlock[c] = inChannel[c] + used;
        for (size_t c = 0; c < outBlock.size(); ++c) outBlock[c] = outChannel[c] + used;
        changes.clearPoints();
        if (render.ramp.on) {
            // A point every 32 samples and one at the block's end.
            const Ramp& ramp = render.ramp;
            auto rampPoint = [&](int32 offset) {
                const double t = span > 1 ? std::min(double(at + offset) / double(span - 1), 1.) : 0.;
                changes.addPoint(ramp.id, offset, ramp.from + (ramp.to - ramp.from) * t);
            };
            for (int32 i = 0; i < n; i += 32) rampPoint(i);
            rampPoint(n - 1);
        }
        processContext.projectTimeSamples = at;
        processContext.continousTimeSamples = at;
        processContext.projectTimeMusic = double(at) / rate * 2.;  // 120 bpm
        data.numSamples = n;
        render.processor->process(data);
        // This host's main thread is its audio thread: the plug-in's
        // main-thread timers run between blocks.
        render.context->runTimers();
        used += n;
        at += n;
        progress.update(at);
        if (used == chunk) ok = writeChunk(chunk);
    }
    // The last chunk, cut short by the end.
    if (ok && used < chunk) ok = writeChunk(used);
    progress.finish();
    written = at;
    return ok;
}

int renderFile(const Options& options, vst3host::VST3Plugin& plugin, vst3host::HostRunLoopApplication* context,
               Input& input) {
    IEditController* controller = plugin.controller();
    IAudioProcessor* processor = plugin.processor();
    // Buses: as many channels as the input has (the plug-in answers with the
    // nearest layout it supports).
    const SpeakerArrangement wanted = [](int channels) {
        switch (channels) {
            case 1: return SpeakerArr::kMono;
            case 2: return SpeakerArr::kStereo;
            case 3: return SpeakerArr::k30Music;
            case 4: return SpeakerArr::k40Music;
            case 5: return SpeakerArr::k50;
            case 6: return SpeakerArr::k51;
            case 7: return SpeakerArr::k70Music;
            default: return SpeakerArr::k71Music;
        }
    }(input.channels());
    plugin.setBusArrangements({wanted}, {wanted});
    SpeakerArrangement inArr = 0, outArr = 0;
    processor->getBusArrangement(kInput, 0, inArr);
    processor->getBusArrangement(kOutput, 0, outArr);
    Render render{processor, context, SpeakerArr::getChannelCount(inArr), SpeakerArr::getChannelCount(outArr), {}};
    if (render.outChannels < 1) {
        std::fprintf(stderr, "ondalis_render: the plug-in has no output channels\n");
        return 1;
    }
    if (render.inChannels < input.channels())
        std::fprintf(stderr, "ondalis_render: the plug-in takes %d of the %d input channels\n",
                     int(render.inChannels), input.channels());
    const int32 sampleSize = options.use64 ? kSample64 : kSample32;
    if (processor->canProcessSampleSize(sampleSize) != kResultTrue) {
        std::fprintf(stderr, "ondalis_render: the plug-in does not process %s-bit samples\n",
                     options.use64 ? "64" : "32");
        return 1;
    }
    plugin.setupProcessing(input.rate(), options.block, sampleSize, options.realtime ? kRealtime : kOffline);
    if (!applySettings(controller, options, render.ramp)) return 1;
    if (render.ramp.on && !knownLength(input.frames())) {
        std::fprintf(stderr, "ondalis_render: --ramp needs an input of known length\n");
        return 1;
    }

    int format = 0;
    if (!outputFormat(options.output, input.format(), input.rate(), render.outChannels, format)) return 1;
    Output output;
    if (!output.open(options.output, input.rate(), render.outChannels, format)) return 1;
    plugin.setActive(true);
    plugin.setProcessing(true);
    int64_t written = 0;
    const bool ok = options.use64 ? stream<double>(options, render, input, output, written)
                                  : stream<float>(options, render, input, output, written);
    plugin.setProcessing(false);
    plugin.setActive(false);
    if (!ok || !output.finish()) return 1;
    input.reportShortInput(!options.noTail);
    if (!options.quiet)
        std::printf("Wrote %s: %lld frames, %d channel%s, %.0f Hz, %s, %s\n", options.output.c_str(),
                    static_cast<long long>(written), int(render.outChannels), render.outChannels == 1 ? "" : "s",
                    input.rate(), formatInfo(format & SF_FORMAT_TYPEMASK).name,
                    formatInfo(format & SF_FORMAT_SUBMASK).name);
    return 0;
}

int run(const Options& options) {
    // Only a render needs the input; the built-in signal is computed as it
    // is rendered.
    Input input;
    if (!options.list) {
        std::string why;
        gSndfile = SndfileLibrary::load(why);
        if (!gSndfile) {
            std::fprintf(stderr, "ondalis_render: cannot load libsndfile: %s\n", why.c_str());
            return 1;
        }
        if (options.input.empty()) input.useTestSignal(options.rate, options.seconds);
        else if (!input.open(options.input)) return 1;
    }

    const std::string bundle = options.bundle.empty() ? vst3host::defaultBundlePath() : options.bundle;
    std::string error;
    std::unique_ptr<vst3host::VST3Module> module = vst3host::VST3Module::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "ondalis_render: %s\n", error.c_str());
        return 1;
    }
    const vst3host::ClassInfo* effect = module->findClass("Audio Module Class");
    if (!effect) {
        std::fprintf(stderr, "ondalis_render: %s publishes no audio effect\n", bundle.c_str());
        return 1;
    }
    vst3host::HostRunLoopApplication* context = new vst3host::HostRunLoopApplication(u"ondalis_render");
    vst3host::HostComponentHandler* handler = new vst3host::HostComponentHandler;
    int result = 1;
    {
        std::unique_ptr<vst3host::VST3Plugin> plugin =
            vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
        if (!plugin) {
            std::fprintf(stderr, "ondalis_render: cannot create the plug-in: %s\n", error.c_str());
        } else if (options.list) {
            Ramp ramp;
            if (applySettings(plugin->controller(), options, ramp)) {
                listPlugin(plugin->controller());
                result = 0;
            }
        } else {
            result = renderFile(options, *plugin, context, input);
        }
    }
    handler->release();
    context->release();
    module->unload();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseArgs(argc, argv, options)) return 2;
    // Past a file size limit a write fails (and is reported) instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return run(options);
}
