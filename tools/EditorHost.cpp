// ondalis_editorhost: opens the Ondalis VST 3 bundle's editor in a window of
// its own on any X server, the way a Linux host embeds a plug-in view.
//
//   ondalis_editorhost [--bundle PATH] [--display NAME] [--scale F] [--rescale F] [--size WxH] [--seconds N]
//                      [--hidden]
//
// The plug-in is created and initialised, then its view is opened in the
// host's window (tools/host/VST3EditorHost.h) and driven from the host's own
// run loop until the window is closed, the time is up or the process gets
// SIGINT or SIGTERM; then the editor is closed and the plug-in released.
// With --rescale, SIGUSR1 changes the content scale of the open view, as a
// host does when its window moves to a screen of another scale.
// With --seconds it then says what the open editor cost: the process's
// processor time (every thread) and its threads' context switches per
// second, from one second after opening (or hiding) to the end.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VST3EditorHost.h"
#include "VST3Host.h"

// Xlib last: its macros break other headers.
#include <X11/Xlib.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Set by the SIGINT and SIGTERM handler and polled by the main loop between 50 ms slices;
// sig_atomic_t lets the handler write it.
volatile sig_atomic_t gStop = 0;
// Counts SIGUSR1 deliveries. The loop compares it with the count it has already handled, and its
// parity picks the scale: odd means the --rescale value, even means the opening one.
volatile sig_atomic_t gRescales = 0;

void onSignal(int) { gStop = 1; }
void onRescale(int) { gRescales = gRescales + 1; }

struct Options {
    std::string bundle;
    std::string display;
    // 0 means no scale is set on opening; any other value has been checked by parse to lie from
    // 0.5 to 4, and the same holds for rescale.
    float scale = 0.0f;
    float rescale = 0.0f;
    // A width and height of 0 mean no size was asked for.
    int width = 0;
    int height = 0;
    // 0 means run until the window closes or a signal arrives.
    double seconds = 0.0;
    bool hidden = false;
};

double clockSeconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    // For example, tv_sec 3 and tv_nsec 250000000 give 3.25.
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void usage(FILE* out) {
    std::fputs(
        "Usage: ondalis_editorhost [options]\n"
        "Opens the plug-in's editor in a window of its own on an X server.\n"
        "  --bundle PATH   the bundle (default: $ONDALIS_BUNDLE, else the build folder's own,\n"
        "                  else ${VST3_PATH:-~/.vst3}/Ondalis.vst3)\n"
        "  --display NAME  the X display (default: $DISPLAY)\n"
        "  --scale F       content scale the host sets (0.5 to 4; default: none, the display's)\n"
        "  --rescale F     each SIGUSR1 sets the content scale to F, then back to the opening one\n"
        "                  (the opening one: --scale, else 1), as a host whose window moves between\n"
        "                  screens of other scales\n"
        "  --size WxH      a window size the user asks for, in pixels (the editor's limits apply)\n"
        "  --seconds N     closes the editor after N seconds (default: when the window is closed)\n"
        "                  and says what it cost meanwhile\n"
        "  --hidden        unmaps the host's window once the editor is open, as hosts hide a\n"
        "                  plug-in's window without closing its view\n"
        "  --help          this text\n",
        out);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument and advances i, so the outer loop skips it. A missing value
        // prints a message and yields null, which each branch turns into a failed parse.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ondalis_editorhost: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help") {
            usage(stdout);
            // Exits at once with status 0, even if more options follow.
            std::exit(0);
        } else if (arg == "--bundle") {
            const char* v = value("--bundle");
            if (!v) return false;
            options.bundle = v;
        } else if (arg == "--display") {
            const char* v = value("--display");
            if (!v) return false;
            options.display = v;
        } else if (arg == "--scale") {
            const char* v = value("--scale");
            if (!v) return false;
            char* end = nullptr;
            options.scale = std::strtof(v, &end);
            // Rejects empty text, trailing characters such as "2x", and anything outside 0.5 to 4;
            // the negated range test also rejects NaN.
            if (end == v || *end || !(options.scale >= 0.5f && options.scale <= 4.0f)) {
                std::fprintf(stderr, "ondalis_editorhost: --scale takes a number from 0.5 to 4, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--rescale") {
            const char* v = value("--rescale");
            if (!v) return false;
            char* end = nullptr;
            options.rescale = std::strtof(v, &end);
            if (end == v || *end || !(options.rescale >= 0.5f && options.rescale <= 4.0f)) {
                std::fprintf(stderr, "ondalis_editorhost: --rescale takes a number from 0.5 to 4, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--size") {
            const char* v = value("--size");
            if (!v) return false;
            char x = 0;
            char rest = 0;
            // The trailing %c makes "800x600px" yield 4 conversions and fail. Only exactly 3
            // conversions with 'x' or 'X' between the numbers pass, such as "800X600".
            if (std::sscanf(v, "%d%c%d%c", &options.width, &x, &options.height, &rest) != 3 || (x != 'x' && x != 'X') ||
                options.width <= 0 || options.height <= 0 || options.width > 65535 || options.height > 65535) {
                std::fprintf(stderr, "ondalis_editorhost: --size takes WIDTHxHEIGHT in pixels, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--seconds") {
            const char* v = value("--seconds");
            if (!v) return false;
            char* end = nullptr;
            options.seconds = std::strtod(v, &end);
            // Same checks as --scale, with the range above 0 and up to 1e7 seconds.
            if (end == v || *end || !(options.seconds > 0.0) || options.seconds > 1e7) {
                std::fprintf(stderr, "ondalis_editorhost: --seconds takes a positive number, not '%s'\n", v);
                return false;
            }
        } else if (arg == "--hidden") {
            options.hidden = true;
        } else {
            std::fprintf(stderr, "ondalis_editorhost: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return false;
        }
    }
    // The default path is looked up only when no --bundle was given.
    if (options.bundle.empty()) options.bundle = vst3host::defaultBundlePath();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return 2;

    // A server started just before the host (Xvfb :99 & ondalis_editorhost
    // --display :99) takes clients a moment later: it gets two seconds.
    const char* displayName = options.display.empty() ? std::getenv("DISPLAY") : options.display.c_str();
    // A null name is passed when --display is empty, and the retries below follow the same choice
    // through displayName.
    Display* display = vst3host::openHostDisplay(options.display.empty() ? nullptr : options.display.c_str());
    // Retries every 100 ms, up to 20 times (2 s), only when some display name is known; with no
    // name at all, a failed open is final.
    for (int wait = 0; !display && displayName && *displayName && wait < 20; ++wait) {
        usleep(100000);
        display = vst3host::openHostDisplay(options.display.empty() ? nullptr : options.display.c_str());
    }
    if (!display) {
        std::fprintf(stderr, "ondalis_editorhost: cannot open the X display '%s'\n",
                     options.display.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                                             : options.display.c_str());
        return 1;
    }
    // The plug-in opens its own connection to the same server.
    if (!options.display.empty()) setenv("DISPLAY", options.display.c_str(), 1);

    std::string error;
    std::unique_ptr<vst3host::VST3Module> module = vst3host::VST3Module::load(options.bundle, error);
    if (!module) {
        std::fprintf(stderr, "ondalis_editorhost: %s\n", error.c_str());
        // Each early return closes the display itself, since no later cleanup runs.
        XCloseDisplay(display);
        return 1;
    }
    const vst3host::ClassInfo* effect = module->findClass(kVstAudioEffectClass);
    if (!effect) {
        std::fprintf(stderr, "ondalis_editorhost: the bundle has no audio effect class\n");
        XCloseDisplay(display);
        return 1;
    }

    // Set to 1 by any failure inside the block; the release steps after the block run either way.
    int status = 0;
    {
        // The host's loop serves its context (the plug-in's work without an
        // editor) and the editor's frame.
        auto* loop = new vst3host::HostRunLoop;
        auto* context = new vst3host::HostApplication(u"Ondalis Editor Host");
        context->setRunLoop(loop);
        auto* handler = new vst3host::HostComponentHandler;
        std::unique_ptr<vst3host::VST3Plugin> plugin =
            vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
        if (!plugin) {
            std::fprintf(stderr, "ondalis_editorhost: %s\n", error.c_str());
            status = 1;
        } else {
            vst3host::EditorHost host(display, plugin->controller(), loop);
            vst3host::EditorOpenOptions open;
            open.contentScale = options.scale;
            open.width = options.width;
            open.height = options.height;
            if (host.open(open, error) != kResultOk) {
                std::fprintf(stderr, "ondalis_editorhost: the editor did not open: %s\n", error.c_str());
                status = 1;
            } else {
                ViewRect rect{};
                host.view()->getSize(&rect);
                std::printf("Editor open: %d x %d pixels%s\n", rect.getWidth(), rect.getHeight(),
                            options.scale > 0.0f ? "" : " (the display's scale)");
                std::fflush(stdout);
                vst3host::HostParentWindow* window = host.window();
                // The X connection's descriptor joins the loop. When it is readable, or XPending
                // reports events Xlib has already queued, the window processes them.
                loop->watchHostDescriptor(
                    ConnectionNumber(display), [window] { window->processEvents(); },
                    [display] { return XPending(display) > 0; });
                signal(SIGINT, onSignal);
                signal(SIGTERM, onSignal);
                // SIGUSR1 is caught only with --rescale; otherwise it keeps its default action.
                if (options.rescale > 0.0f) signal(SIGUSR1, onRescale);
                sig_atomic_t rescalesDone = 0;
                if (options.hidden) {
                    // Runs the loop for half a second before unmapping, so the editor draws its
                    // first frames while shown.
                    loop->runFor(500);  // the first frames
                    XUnmapWindow(display, window->topLevel());
                    XFlush(display);
                }
                // -1 marks no time limit.
                const double limitMs = options.seconds > 0.0 ? options.seconds * 1000.0 : -1.0;
                double elapsedMs = 0.0;
                double cpu0 = 0.0, wall0 = 0.0;
                long long switches0 = 0;
                // Each pass runs the loop for 50 ms and adds 50 ms, whatever runFor actually took,
                // so elapsedMs counts slices rather than measured time.
                while (!gStop && !window->closeRequested() && (limitMs < 0.0 || elapsedMs < limitMs)) {
                    loop->runFor(50);
                    elapsedMs += 50.0;
                    // Several signals between two passes are handled as one step to the latest
                    // count: from 0, three signals give 3, which is odd, so the --rescale value is
                    // set.
                    if (rescalesDone != gRescales) {
                        rescalesDone = gRescales;
                        const float opening = options.scale > 0.0f ? options.scale : 1.0f;
                        // With --scale 2 and --rescale 1.5, the first signal sets 1.5, the second
                        // sets 2 and the third sets 1.5 again.
                        const float scale = rescalesDone % 2 ? options.rescale : opening;
                        // The returned interface is released after use. When the view gives none,
                        // the count is still taken as handled and nothing is printed.
                        if (IPlugViewContentScaleSupport* support = host.scaleSupport()) {
                            support->setContentScaleFactor(scale);
                            support->release();
                            std::printf("Content scale %g\n", double(scale));
                            std::fflush(stdout);
                        }
                    }
                    // The exact comparison holds because elapsedMs grows in steps of 50.0, which
                    // are exact in a double. The baseline is taken after the 20th slice, one
                    // second after opening or, with --hidden, after hiding.
                    if (elapsedMs == 1000.0) {
                        cpu0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
                        wall0 = clockSeconds(CLOCK_MONOTONIC);
                        switches0 = vst3host::processContextSwitches();
                    }
                }
                const double wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
                // Reported only with a limit above one second and once the baseline exists, since
                // wall0 stays 0 if the loop ended before it; --seconds 5 measures about 4 s.
                if (limitMs > 1000.0 && wall0 > 0.0 && wall > 0.0)
                    std::printf("%s editor: %.3f %% of a core, %.1f context switches a second over %.1f s\n",
                                options.hidden ? "Hidden" : "Shown",
                                100.0 * (clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wall,
                                double(vst3host::processContextSwitches() - switches0) / wall, wall);
                // The watch is removed before close, so the loop no longer calls the callback that
                // holds the window pointer.
                loop->watchHostDescriptor(-1, nullptr);
                host.close();
            }
        }
        // Released in order: the plug-in, the handler, then the context after detaching its loop,
        // and the loop last.
        if (plugin) plugin->release();
        plugin.reset();
        handler->release();
        context->setRunLoop(nullptr);
        context->release();
        loop->release();
    }
    // The module is unloaded only after every object it created is released, and the display
    // closes last because the host window used it.
    module->unload();
    module.reset();
    XCloseDisplay(display);
    return status;
}
