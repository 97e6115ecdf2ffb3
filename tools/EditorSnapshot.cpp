// The shipped editor rendered off screen (see EditorSnapshot.h).

#include "EditorSnapshot.h"

#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceUni.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "Product/ProductStartup.h"
#include "UI/CParamBridge.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CQuickPresetSelector.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace editorsnapshot {

namespace {

// The sample rate given to setupProcessing in open; feedSine's block count and sine step use it
// too, so the processor and the generated signal agree.
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// An empty text stands for success: a null error and an error whose text cannot be taken both give
// it, and open and chooseScheme test only for emptiness.
std::string takeText(CError* error) {
    if (!error) return {};
    CString text;
    if (!CError::takeText(error, text, true)) return {};
    CString narrow;
    CString::toNarrow(narrow, text);
    return narrow.cText();
}

std::string narrowOf(const CString& text) {
    CString narrow;
    CString::toNarrow(narrow, text);
    return narrow.cText();
}

// The full names of the parameter bridges at and below object.
void collectBridges(const CObject* object, std::vector<std::string>& names) {
    // Depth-first, the object before its children; only bridges with parameter info are listed,
    // which are also the only ones setValue accepts.
    if (const auto* bridge = dynamic_cast<const CParamBridge*>(object); bridge && bridge->getInfo())
        names.push_back(narrowOf(bridge->getFullName()));
    for (const CObject* child : object->getChildren()) collectBridges(child, names);
}

}  // namespace

// processor, component and plugin are three views of the one instance made in open; uiRoot is the
// editor tree that close destroys; window and surface are borrowed from that tree.
struct EditorSnapshot::State {
    CHeadlessPlatform platform;
    // Made once by the first open and kept across close and later opens; the destructor tears it
    // down.
    IAudioProcessor* processor = nullptr;
    IComponent* component = nullptr;
    CAudioWrapperVST3* plugin = nullptr;
    CObject* uiRoot = nullptr;
    // Both are cleared by close together with uiRoot, so a null surface means no editor is open
    // and render, width, height and pixels fall back to nothing.
    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
    // Not owned; open hands it to each new editor's connector.
    CParamInterfaceObserver* observer = nullptr;
    // Radians, carried from one feedSine call to the next so consecutive calls join into one
    // continuous wave.
    double phase = 0.0;
};

EditorSnapshot::EditorSnapshot() : mState(std::make_unique<State>()) {}

// The editor goes first, since its root holds a pointer into the instance's root object; the
// instance then stops processing, is terminated, and both references (from createInstance and from
// queryInterface) are released.
EditorSnapshot::~EditorSnapshot() {
    close();
    if (mState->processor) {
        mState->processor->setProcessing(0);
        mState->component->terminate();
        mState->component->release();
        mState->processor->release();
    }
}

std::string EditorSnapshot::open(double scale) {
    State& s = *mState;
    // Reopening replaces any editor already open; only the editor is rebuilt, the instance is
    // reused.
    close();
    // The product starts when the process loads (the start-up is linked in
    // through this reference).
    if (productStartFailed()) return "the product did not start (see the log)";
    if (!s.processor) {
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        if (!made) return "the plug-in instance could not be made";
        s.processor = static_cast<IAudioProcessor*>(made);
        s.plugin = static_cast<CAudioWrapperVST3*>(s.processor);
        void* face = nullptr;
        // queryInterface adds a reference of its own, which the destructor releases separately
        // from the processor's.
        if (s.processor->queryInterface(IComponent::iid, &face) != kResultOk) return "no IComponent";
        s.component = static_cast<IComponent*>(face);
        if (s.component->initialize(nullptr) != kResultOk) return "the plug-in instance did not initialise";
        // One stereo input bus and one stereo output bus, matching the two-channel buffers
        // feedSine builds.
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        s.processor->setBusArrangements(&in, 1, &out, 1);
        // Real-time mode, 32-bit float samples, at most kBlock samples per call, at kRate.
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        s.processor->setupProcessing(setup);
        s.processor->setProcessing(1);
    }

    // The editor view's root: the instance's root through its field, the
    // scale, no parent window (the editor opens as a window of its own).
    if (std::string error = takeText(CApplication::initRootObject(&s.uiRoot, CString())); !error.empty())
        return error;
    // A failed attribute is logged and ignored; only a failed initRootObject or loadXMLData stops
    // open.
    CError::logAndDestroy(s.uiRoot->setAttrInt(CString("IsVST3"), 1, true));
    CError::logAndDestroy(s.uiRoot->setAttrPtr(CString("BaseConnectorRootPtr"), &s.plugin->rootObject, true));
    CError::logAndDestroy(s.uiRoot->setAttrDouble(CString("VisualScale"), scale, true));
    // A failed load closes the half-built root so that no editor stays open.
    if (std::string error = takeText(s.uiRoot->loadXMLData(CString("UserInterface.xml"), false)); !error.empty()) {
        close();
        return error;
    }
    // The answers to the editor's first requests wait in its queue until the
    // render below fetches them.
    if (auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(
            s.uiRoot->findObject(CString("ui.interface-client-connector"))))
        connector->setObserver(s.observer);
    // Without a window renderer holding a headless surface there is nothing to paint into, so open
    // fails and closes the root.
    s.window = dynamic_cast<CWindowRenderer*>(s.uiRoot->findObject(CString("ui.main-window.window-renderer")));
    s.surface = s.window ? dynamic_cast<CHeadlessSurface*>(s.window->getSurface()) : nullptr;
    if (!s.surface) {
        close();
        return "the editor opened no window";
    }
    // One full render at once, so the frame holds a picture as soon as open returns.
    render();
    return {};
}

void EditorSnapshot::close() {
    State& s = *mState;
    // The window and surface belong to this tree, so their pointers are dropped with it.
    if (s.uiRoot) CObject::destroy(s.uiRoot);
    s.uiRoot = nullptr;
    s.window = nullptr;
    s.surface = nullptr;
}

void EditorSnapshot::setLinkObserver(CParamInterfaceObserver* observer) { mState->observer = observer; }

std::string EditorSnapshot::setValue(const std::string& bridgePath, double normalized) {
    State& s = *mState;
    // With no editor open the lookup is skipped, and the error below lists no bridges.
    auto* bridge = s.uiRoot ? dynamic_cast<CParamBridge*>(s.uiRoot->findObject(CString(bridgePath.c_str())))
                            : nullptr;
    if (!bridge || !bridge->getInfo()) {
        std::vector<std::string> names;
        if (s.uiRoot) collectBridges(s.uiRoot, names);
        std::string list;
        for (const std::string& name : names) {
            if (!list.empty()) list += ", ";
            list += name;
        }
        return "no parameter bridge '" + bridgePath + "' (the bridges: " + list + ")";
    }
    // Written as a negation so that NaN, which fails both comparisons, is rejected too; 1.5 gives
    // "… takes a value from 0 to 1, not 1.5".
    if (!(normalized >= 0.0 && normalized <= 1.0))
    {
        char text[64];
        std::snprintf(text, sizeof text, "%g", normalized);
        return bridgePath + " takes a value from 0 to 1, not " + text;
    }
    // The bridge converts the normalised value to its plain value, and that single value is what
    // it is given.
    const double plain = bridge->normalizedToValue(0, normalized);
    bridge->setValue(0, 0, &plain, 1);
    return {};
}

std::string EditorSnapshot::chooseScheme(int index) {
    State& s = *mState;
    auto* selector = s.uiRoot ? dynamic_cast<CQuickPresetSelector*>(
                                    s.uiRoot->findObject(CString("ui.main-window.header.controls.selector")))
                              : nullptr;
    if (!selector) return "no colour scheme selector";
    const CStringArray& names = selector->getNames(CQuickPresetSelector::kFactoryList);
    // Out of range, the error lists every factory scheme as "index name", for example "0 <first
    // name>, 1 <second name>".
    if (index < 0 || index >= names.count()) {
        std::string list;
        for (int i = 0; i < names.count(); ++i) {
            if (i) list += ", ";
            list += std::to_string(i);
            list += ' ';
            list += narrowOf(names[i]);
        }
        return "no colour scheme " + std::to_string(index) + " (the factory schemes: " + list + ")";
    }
    // The arguments a pick from the selector's popup carries: which list, and which index in it.
    CAttrMap args;
    args.getOrCreate("selected-list")->value.setText(CString("preset-list"));
    args.getOrCreate("selected-index")->value.setInt(index);
    return takeText(selector->runEvent(CString("popup-result"), args));
}

void EditorSnapshot::clearUndoHistory() {
    State& s = *mState;
    // The registry is looked up below the instance's root, not the editor's, so this works with or
    // without an open editor; before the first open it does nothing.
    CObject* root = s.plugin ? s.plugin->rootObject : nullptr;
    auto* registry = root ? dynamic_cast<CAudioParamRegistry*>(root->findObject(CString("plugin.param-registry")))
                          : nullptr;
    if (registry && registry->undo) registry->undo->clearHistory();
}

void EditorSnapshot::feedSine(double levelDb, double seconds) {
    State& s = *mState;
    if (!s.processor) return;
    // -6 dB gives 10^(-6/20) ≈ 0.501; -infinity and NaN fail isfinite and give an amplitude of 0,
    // so silence.
    const double amplitude = std::isfinite(levelDb) ? std::pow(10.0, levelDb / 20.0) : 0.0;
    // The outputs are filled by the processor and never read here; the inputs are rewritten before
    // each process call.
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    AudioBusBuffers input{};
    AudioBusBuffers output{};
    input.numChannels = 2;
    input.channelBuffers32 = ins;
    output.numChannels = 2;
    output.channelBuffers32 = outs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = 1;
    data.inputs = &input;
    data.numOutputs = 1;
    data.outputs = &output;
    data.numSamples = kBlock;
    // Whole blocks, rounded up: 0.5 s is 24000 samples, 46.875 blocks, so 47 blocks (24064
    // samples) run; zero or negative seconds run none.
    const std::int64_t blocks = std::int64_t(std::ceil(seconds * kRate / kBlock));
    // For 1 kHz: 2π·1000/48000 ≈ 0.1309 rad per sample, one cycle every 48 samples.
    const double step = 2.0 * kPi * 1000.0 / kRate;
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (int32 i = 0; i < kBlock; ++i) {
            inL[std::size_t(i)] = inR[std::size_t(i)] = float(amplitude * std::sin(s.phase));
            // Wrapping into 0 to 2π keeps the phase small, so precision does not drift over long
            // runs.
            s.phase = std::fmod(s.phase + step, 2.0 * kPi);
        }
        // The readings this block queues for the editor are fetched only by the next render.
        s.processor->process(data);
    }
}

bool EditorSnapshot::render(bool everything) {
    State& s = *mState;
    // Without an open editor nothing is painted.
    if (!s.surface) return false;
    // The surface's records of earlier frames are of no use here.
    s.surface->clearRecords();
    // The visualisation exchange's timer asks for the readings; the
    // connector then takes what the audio side queued (the readings, for
    // the meters, and every other answer); the window's render pulse runs
    // the meters, fades and everything else on it and marks what changed.
    if (CObject* exchange = s.uiRoot->findObject(CString("ui.viz-exchange")))
        CError::logAndDestroy(exchange->runEvent(CString("on-timer")));
    if (auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(
            s.uiRoot->findObject(CString("ui.interface-client-connector"))))
        CError::logAndDestroy(connector->pullBaseData());
    // Everything: the root view's whole area dirty, so that every view
    // paints again.
    if (everything)
        if (auto* rootView = dynamic_cast<CView*>(s.uiRoot->findObject(CString("ui.main-window"))))
            rootView->invalidate();
    CError::logAndDestroy(s.window->runEvent(CString("render-timer")));
    // Partial render: only the areas the render pulse marked as changed are painted.
    if (!everything) return s.surface->paintInvalidated();
    // Full render: a paint of the whole frame, from the origin to its width and height.
    const CPlatformRect frame = s.surface->getFrame();
    return s.surface->injectPaint(CPlatformRect{0.0, 0.0, frame.width, frame.height});
}

void EditorSnapshot::setProcessorCount(int count) { mState->platform.setProcessorCount(count); }

// 0 without an open editor, so pixels then yields an empty vector.
int EditorSnapshot::width() const { return mState->surface ? mState->surface->getFrameWidth() : 0; }
int EditorSnapshot::height() const { return mState->surface ? mState->surface->getFrameHeight() : 0; }

std::vector<std::uint8_t> EditorSnapshot::pixels() const {
    std::vector<std::uint8_t> rgb;
    const CHeadlessSurface* surface = mState->surface;
    if (!surface) return rgb;
    const int w = width(), h = height();
    // Three bytes per pixel, rows from the top: a 4 × 3 frame gives 36 bytes.
    rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = surface->pixelAt(x, y);
            std::uint8_t* d = &rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            // The pixel's low byte is taken as red, the next as green, the third as blue; the top
            // byte is dropped.
            d[0] = std::uint8_t(p);
            d[1] = std::uint8_t(p >> 8);
            d[2] = std::uint8_t(p >> 16);
        }
    return rgb;
}

bool EditorSnapshot::rectOf(const std::string& path, double& x, double& y, double& w, double& h) const {
    auto* view = mState->uiRoot ? dynamic_cast<CView*>(mState->uiRoot->findObject(CString(path.c_str()))) : nullptr;
    // On false the output values are left untouched.
    if (!view || !view->getArea()) return false;
    const CViewRect& r = view->getArea()->totalRect();
    x = r.x;
    y = r.y;
    w = r.width;
    h = r.height;
    return true;
}

// Both are borrowed and become null after close.
CObject* EditorSnapshot::root() const { return mState->uiRoot; }
CWindowRenderer* EditorSnapshot::window() const { return mState->window; }

std::string writePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    // The byte count must match the size exactly, so a vector from a different frame size is
    // rejected before encoding.
    if (width < 1 || height < 1 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        return "no picture to write";
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // First pass with a null buffer: libpng only reports in size how many bytes the encoding
    // needs.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return std::string("cannot encode the picture: ") + image.message;
    // Second pass encodes into a buffer of exactly that size.
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
        return std::string("cannot encode the picture: ") + image.message;
    // A target that is there and not a plain file (a device, a pipe) is
    // written into, never replaced: renaming over it would put a plain file
    // in its place (/dev/null, for one, when run as root).
    struct stat target {};
    // A missing target fails stat and takes the temporary-file path below.
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        if (S_ISDIR(target.st_mode)) return "cannot write '" + path + "': it is a folder";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
        if (!out.flush()) return "cannot write '" + path + "'";
        return {};
    }
    // Written beside the target, then renamed over it: a reader never sees
    // half a file.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
        if (!out.flush()) return "cannot write '" + path + "'";
    }
    // On a failed rename the temporary file is removed, leaving any earlier target as it was.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return "cannot write '" + path + "'";
    }
    return {};
}

std::string readPng(const std::string& path, std::vector<std::uint8_t>& rgb, int& width, int& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return "cannot read '" + path + "': " + image.message;
    // The format is set after the header is read, so libpng converts any PNG (grey, palette,
    // alpha) to 8-bit RGB on the final read.
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE uses the format just set: width × height × 3 bytes.
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return "cannot read '" + path + "': " + image.message;
    }
    // Width and height are set only on success; on failure they keep their old values.
    width = int(image.width);
    height = int(image.height);
    return {};
}

}  // namespace editorsnapshot
