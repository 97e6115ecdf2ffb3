// ondalis_render: renders a WAV file (or a built-in test signal) through the
// Ondalis VST 3 bundle, the way a host would, and writes the result as WAV.
//
//   ondalis_render [options] [input.wav] output.wav
//
// See usage() for the options. The bundle is loaded and driven through its
// VST 3 interfaces only (tools/host), at the input's sample rate, in
// host-sized blocks, offline.

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VST3Host.h"
#include "VST3HostProcess.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr double kPi = 3.14159265358979323846;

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
        "Ondalis VST 3 plug-in and writes output.wav at the same sample rate.\n"
        "\n"
        "Options:\n"
        "  --bundle PATH       the Ondalis.vst3 bundle (default: $ONDALIS_BUNDLE, else the\n"
        "                      bundle of the build folder this tool belongs to)\n"
        "  --preset N|NAME     factory preset by number (from 0) or by name\n"
        "  --set NAME=VALUE    a parameter by its exported name, VALUE as the plug-in shows\n"
        "                      it (\"12.5\", \"-3 dB\", \"On\"); may be repeated\n"
        "  --ramp NAME=A:B     automates one parameter from value A to value B over the file\n"
        "  --block N           host block size in samples (default 512)\n"
        "  --64                process 64-bit samples (default 32-bit)\n"
        "  --realtime          process in real-time mode (default offline)\n"
        "  --rate HZ           sample rate of the built-in signal (default 48000)\n"
        "  --seconds S         length of the built-in signal (default 6)\n"
        "  --no-tail           stop at the end of the input (default: add the plug-in's tail)\n"
        "  --list              list the parameters and presets and exit\n"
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

// The bundle next to the build folder's tools: <build>/tools/ondalis_render
// -> <build>/Ondalis.vst3.
std::string defaultBundle() {
    if (const char* env = std::getenv("ONDALIS_BUNDLE")) return env;
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "Ondalis.vst3";
    path[n] = 0;
    std::string dir(path);
    dir = dir.substr(0, dir.find_last_of('/'));            // <build>/tools
    const std::string build = dir.substr(0, dir.find_last_of('/'));  // <build>
    return build + "/Ondalis.vst3";
}

// Planar audio.
struct Audio {
    double rate = 48000.;
    int channels = 0;
    std::vector<std::vector<double>> data;
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    int64_t frames() const { return data.empty() ? 0 : int64_t(data[0].size()); }
};

// A stereo test signal: a plucked minor chord, a slow sine sweep and soft
// noise bursts, a little different on each side so that the chorus and the
// stereo image are heard.
Audio makeTestSignal(double rate, double seconds) {
    Audio audio;
    audio.rate = rate;
    audio.channels = 2;
    const int64_t frames = int64_t(std::llround(rate * seconds));
    audio.data.assign(2, std::vector<double>(size_t(frames), 0.));
    const double notes[] = {220.0, 261.63, 329.63, 440.0};
    uint32_t noise = 0x12345678u;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double left = 0., right = 0.;
        // A chord struck every 1.5 s, each note with a decaying envelope.
        const double since = std::fmod(t, 1.5);
        const double env = std::exp(-since * 2.5);
        for (int k = 0; k < 4; ++k) {
            const double f = notes[k] * (1. + 0.002 * k);
            const double tone = std::sin(2. * kPi * f * t) + 0.3 * std::sin(4. * kPi * f * t);
            left += (k % 2 ? 0.6 : 1.0) * tone * env * 0.12;
            right += (k % 2 ? 1.0 : 0.6) * tone * env * 0.12;
        }
        // A sweep from 100 Hz to 4 kHz over the whole signal.
        const double phase = 2. * kPi * 100. * seconds / std::log(40.) * (std::pow(40., t / seconds) - 1.);
        const double sweep = 0.08 * std::sin(phase);
        left += sweep;
        right += sweep;
        // Noise bursts of 50 ms every second.
        noise = noise * 1664525u + 1013904223u;
        const double white = (double(noise >> 8) / double(1u << 24)) * 2. - 1.;
        if (std::fmod(t, 1.0) < 0.05) {
            left += 0.1 * white;
            right -= 0.1 * white;
        }
        audio.data[0][size_t(i)] = left;
        audio.data[1][size_t(i)] = right;
    }
    return audio;
}

bool readWav(const std::string& path, Audio& audio) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "ondalis_render: cannot read %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    if (info.channels < 1 || info.samplerate <= 0) {
        std::fprintf(stderr, "ondalis_render: %s has no audio\n", path.c_str());
        sf_close(file);
        return false;
    }
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.data.assign(size_t(info.channels), {});
    std::vector<double> interleaved(size_t(4096) * size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_double(file, interleaved.data(), 4096);
        if (got <= 0) break;
        for (int c = 0; c < info.channels; ++c)
            for (sf_count_t i = 0; i < got; ++i)
                audio.data[size_t(c)].push_back(interleaved[size_t(i) * size_t(info.channels) + size_t(c)]);
    }
    sf_close(file);
    return true;
}

bool writeWav(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = int(std::lround(audio.rate));
    info.channels = audio.channels;
    info.format = audio.format;
    if (!sf_format_check(&info)) info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "ondalis_render: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    // Integer formats clip rather than wrap.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const int64_t frames = audio.frames();
    std::vector<double> interleaved(size_t(4096) * size_t(audio.channels));
    bool ok = true;
    for (int64_t start = 0; start < frames && ok; start += 4096) {
        const int64_t n = std::min<int64_t>(4096, frames - start);
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < audio.channels; ++c)
                interleaved[size_t(i) * size_t(audio.channels) + size_t(c)] = audio.data[size_t(c)][size_t(start + i)];
        ok = sf_writef_double(file, interleaved.data(), n) == n;
    }
    sf_close(file);
    if (!ok) std::fprintf(stderr, "ondalis_render: writing %s failed\n", path.c_str());
    return ok;
}

SpeakerArrangement arrangementFor(int channels) {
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
    for (size_t i = 0; i < programs.size(); ++i) std::printf("  %3zu  %s\n", i, programs[i].c_str());
}

class Progress {
public:
    Progress(int64_t total, double rate, bool quiet)
        : mTotal(total), mShow(!quiet && (isatty(2) || double(total) / rate > 30.)) {}
    void update(int64_t done) {
        if (!mShow || mTotal <= 0) return;
        const int percent = int(done * 100 / mTotal);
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

int run(const Options& options) {
    Audio input;
    if (options.input.empty())
        input = makeTestSignal(options.rate, options.seconds);
    else if (!readWav(options.input, input))
        return 1;

    const std::string bundle = options.bundle.empty() ? defaultBundle() : options.bundle;
    std::string error;
    std::unique_ptr<vst3host::VST3Module> module = vst3host::VST3Module::load(bundle, error);
    if (!module) {
        std::fprintf(stderr, "ondalis_render: cannot load %s: %s\n", bundle.c_str(), error.c_str());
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
            listPlugin(plugin->controller());
            result = 0;
        } else {
            result = [&]() -> int {
                IEditController* controller = plugin->controller();
                IAudioProcessor* processor = plugin->processor();
                // Buses: as many channels as the file has (the plug-in
                // answers with the nearest layout it supports).
                const SpeakerArrangement wanted = arrangementFor(input.channels);
                plugin->setBusArrangements({wanted}, {wanted});
                SpeakerArrangement inArr = 0, outArr = 0;
                processor->getBusArrangement(kInput, 0, inArr);
                processor->getBusArrangement(kOutput, 0, outArr);
                const int32 inChannels = SpeakerArr::getChannelCount(inArr);
                const int32 outChannels = SpeakerArr::getChannelCount(outArr);
                if (outChannels < 1) {
                    std::fprintf(stderr, "ondalis_render: the plug-in has no output channels\n");
                    return 1;
                }
                if (inChannels < input.channels)
                    std::fprintf(stderr, "ondalis_render: the plug-in takes %d of the %d input channels\n",
                                 int(inChannels), input.channels);
                const int32 sampleSize = options.use64 ? kSample64 : kSample32;
                if (processor->canProcessSampleSize(sampleSize) != kResultTrue) {
                    std::fprintf(stderr, "ondalis_render: the plug-in does not process %s-bit samples\n",
                                 options.use64 ? "64" : "32");
                    return 1;
                }
                plugin->setupProcessing(input.rate, options.block, sampleSize,
                                        options.realtime ? kRealtime : kOffline);

                // Preset first, then single values (they override it).
                if (!options.preset.empty()) {
                    const int32 index = vst3host::findProgram(controller, options.preset);
                    if (index < 0 || !vst3host::selectProgram(controller, index)) {
                        std::fprintf(stderr, "ondalis_render: no preset '%s' (--list shows them)\n",
                                     options.preset.c_str());
                        return 1;
                    }
                }
                for (const auto& [name, text] : options.values) {
                    vst3host::ParamDesc param;
                    double value = 0.;
                    if (!vst3host::findParameter(controller, name, param)) {
                        std::fprintf(stderr, "ondalis_render: no parameter '%s' (--list shows them)\n", name.c_str());
                        return 1;
                    }
                    if (!vst3host::paramValueOf(controller, param.id, text, value)) {
                        std::fprintf(stderr, "ondalis_render: '%s' is not a value of %s\n", text.c_str(),
                                     name.c_str());
                        return 1;
                    }
                    controller->setParamNormalized(param.id, value);
                }
                vst3host::ParamDesc rampParam;
                double rampFrom = 0., rampTo = 0.;
                const bool ramp = !options.rampName.empty();
                if (ramp) {
                    if (!vst3host::findParameter(controller, options.rampName, rampParam) ||
                        !vst3host::paramValueOf(controller, rampParam.id, options.rampFrom, rampFrom) ||
                        !vst3host::paramValueOf(controller, rampParam.id, options.rampTo, rampTo)) {
                        std::fprintf(stderr, "ondalis_render: cannot ramp '%s' from '%s' to '%s'\n",
                                     options.rampName.c_str(), options.rampFrom.c_str(), options.rampTo.c_str());
                        return 1;
                    }
                }

                plugin->setActive(true);
                plugin->setProcessing(true);
                const int64_t inputFrames = input.frames();
                int64_t tail = 0;
                if (!options.noTail) {
                    const uint32 tailSamples = processor->getTailSamples();
                    tail = tailSamples == kInfiniteTail ? 0 : std::min<int64_t>(tailSamples, int64_t(input.rate * 10.));
                }
                const int64_t total = inputFrames + tail;

                Audio output;
                output.rate = input.rate;
                output.channels = outChannels;
                output.format = input.format;
                output.data.assign(size_t(outChannels), std::vector<double>(size_t(total), 0.));

                vst3host::ProcessBuffers buffers(inChannels, outChannels, options.block, options.use64);
                vst3host::HostParameterChanges changes;  // lent to each process call
                ProcessContext processContext{};
                processContext.sampleRate = input.rate;
                processContext.tempo = 120.;
                processContext.timeSigNumerator = 4;
                processContext.timeSigDenominator = 4;
                processContext.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                                       ProcessContext::kTimeSigValid;
                Progress progress(total, input.rate, options.quiet);
                std::vector<double> block(size_t(options.block));
                for (int64_t start = 0; start < total; start += options.block) {
                    const int32 n = int32(std::min<int64_t>(options.block, total - start));
                    for (int32 c = 0; c < inChannels; ++c) {
                        // A mono file feeds every input channel the plug-in asked for.
                        const int source = c < input.channels ? c : 0;
                        for (int32 i = 0; i < n; ++i) {
                            const int64_t at = start + i;
                            block[size_t(i)] = at < inputFrames ? input.data[size_t(source)][size_t(at)] : 0.;
                        }
                        buffers.setInput(c, block.data(), n);
                    }
                    changes.clear();
                    if (ramp) {
                        // A point every 32 samples and one at the block's end.
                        auto rampPoint = [&](int32 offset) {
                            const double t = total > 1 ? double(start + offset) / double(total - 1) : 0.;
                            changes.addPoint(rampParam.id, offset, rampFrom + (rampTo - rampFrom) * t);
                        };
                        for (int32 i = 0; i < n; i += 32) rampPoint(i);
                        rampPoint(n - 1);
                    }
                    processContext.projectTimeSamples = start;
                    processContext.continousTimeSamples = start;
                    processContext.projectTimeMusic = double(start) / input.rate * 2.;  // 120 bpm
                    buffers.process(processor, n, &changes, &processContext, options.realtime ? kRealtime : kOffline);
                    for (int32 c = 0; c < outChannels; ++c)
                        buffers.copyOutput(c, output.data[size_t(c)].data() + start, n);
                    // This host's main thread is its audio thread: the
                    // plug-in's main-thread timers run between blocks.
                    context->runTimers();
                    progress.update(start + n);
                }
                progress.finish();
                plugin->setProcessing(false);
                plugin->setActive(false);
                if (!writeWav(options.output, output)) return 1;
                if (!options.quiet)
                    std::printf("Wrote %s: %lld frames, %d channel%s, %.0f Hz\n", options.output.c_str(),
                                static_cast<long long>(total), outChannels, outChannels == 1 ? "" : "s",
                                input.rate);
                return 0;
            }();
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
    return run(options);
}
