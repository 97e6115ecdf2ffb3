// The VST 3 editor view in this process, on the headless platform: the UI
// root it builds, the run loop it takes, sizes, content scale and keys,
// with the shipped data sets. The same view in real windows through the
// built bundle: tests/BundleEditor.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Core/CStringArray.h"
#include "Platform/CProcessLauncher.h"
#include "Core/CTimerQueued.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "Platform/VST3/RecordingRunLoop.h"
#include "Plugin/UIParamLinkSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "Platform/VST3/VST3Text.h"
#include "UI/CParamBridge.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "VST3AdaptorTestSupport.h"

extern const CResourceTableEntry gPluginTestResources[];

using namespace vst3adaptortest;
using wrappertest::numbersOf;
using wrappertest::writeNumbers;

namespace {

const char* const kSizeParam = "plugin.modMain.main-window-size";
void* const kParent = reinterpret_cast<void*>(std::uintptr_t(0x2A00005));  // an X11 window id

// Answers a query for Linux::IRunLoop with loop (when there is one).
bool answerRunLoop(vst3test::RecordingRunLoop* loop, const TUID iid, void** obj) {
    if (!obj || !loop || !uidEqual(iid, Linux::IRunLoop::iid)) return false;
    loop->addRef();
    *obj = static_cast<Linux::IRunLoop*>(loop);
    return true;
}

// A host context that may offer a run loop.
class LoopContext : public vst3test::TestHostApplication {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        return answerRunLoop(loop, iid, obj) ? kResultOk : TestHostApplication::queryInterface(iid, obj);
    }
    vst3test::RecordingRunLoop* loop = nullptr;
};

// The host's frame: records resizeView and, like hosts, calls onSize within
// it when the size changes; answers Linux::IRunLoop with its loop (when set).
class EditorFrame : public vst3test::HostObject<IPlugFrame> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        return answerRunLoop(loop, iid, obj) ? kResultOk : HostObject::queryInterface(iid, obj);
    }
    tresult resizeView(IPlugView* view, ViewRect* rect) override {
        requests.push_back(*rect);
        ViewRect current{};
        view->getSize(&current);
        if (current.getWidth() != rect->getWidth() || current.getHeight() != rect->getHeight()) {
            ViewRect answer{0, 0, rect->getWidth(), rect->getHeight()};
            view->onSize(&answer);
        }
        return kResultTrue;
    }

    vst3test::RecordingRunLoop* loop = nullptr;
    std::vector<ViewRect> requests;
};

// Width and height of a rectangle, for comparisons.
std::pair<int, int> sizeOf(const ViewRect& rect) { return {rect.getWidth(), rect.getHeight()}; }

// A launcher that starts nothing: it finds "zenity" only and records what
// would have been started.
class RecordingLauncher : public CProcessLauncher {
public:
    RecordingLauncher() : mPrevious(CProcessLauncher::setCurrent(this)) {}
    ~RecordingLauncher() override { CProcessLauncher::setCurrent(mPrevious); }
    bool findProgram(const CString& name) override { return name == CString("zenity"); }
    CError* start(const CStringArray& argv, bool, Child& out) override {
        std::vector<std::string> args;
        for (int i = 0; i < argv.count(); ++i) {
            CByteBuffer bytes;
            argv[i].toUtf8(bytes);
            args.emplace_back(reinterpret_cast<const char*>(bytes.data()));
        }
        started.push_back(args);
        out.pid = 0x7FFFFF00;
        return nullptr;
    }
    bool tryReap(std::int32_t, int& status) override {
        status = 0;
        return true;
    }

    std::vector<std::vector<std::string>> started;

private:
    CProcessLauncher* mPrevious;
};

class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appData.ok());
        frame.loop = &frameLoop;
        // The test data sets (registering again replaces the same entries).
        CResourceTable::registerAll(gPluginTestResources);
    }
    void TearDown() override {
        for (IPlugView* view : views) view->release();
        views.clear();
    }
    // No test starts a message box of the desktop.
    RecordingLauncher launcher;

    // The instance (after the test set its application data).
    Adaptor& instance() {
        if (!host) host = std::make_unique<Adaptor>(&context);
        return *host;
    }
    IPlugView* createView(const char* name = "editor") {
        IPlugView* view = instance().controller->createView(name);
        if (view) views.push_back(view);
        return view;
    }
    static CAudioWrapperVST3Editor* editorOf(IPlugView* view) { return static_cast<CAudioWrapperVST3Editor*>(view); }
    // Frame set, then attached to the host's window.
    tresult open(IPlugView* view) {
        view->setFrame(&frame);
        return view->attached(kParent, kPlatformTypeX11EmbedWindowID);
    }
    static ViewRect sizeNow(IPlugView* view) {
        ViewRect rect{};
        EXPECT_EQ(view->getSize(&rect), kResultTrue);
        return rect;
    }
    CAudioParam* sizeParam() { return instance().plugin->processContext.paramCollector->getParam(CString(kSizeParam)); }
    static tresult setScale(IPlugView* view, float factor) {
        void* face = nullptr;
        EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, &face), kResultOk);
        auto* scale = static_cast<IPlugViewContentScaleSupport*>(face);
        const tresult result = scale->setContentScaleFactor(factor);
        scale->release();
        return result;
    }

    // The main window's root view of an open view.
    static CView* rootOf(IPlugView* view) {
        CWindowRenderer* window = editorOf(view)->getWindowRenderer();
        return window ? window->getRootView() : nullptr;
    }
    // The root view's "width" and "height" (layout units) and its area
    // (window pixels).
    static std::pair<int, int> unitsOf(CView* root) {
        return {int(root->getAttrInt("width")), int(root->getAttrInt("height"))};
    }
    static std::pair<double, double> areaOf(CView* root) {
        const CViewRect& rect = root->getArea()->totalRect();
        return {rect.width, rect.height};
    }
    // One frame of the last surface: the render tick, then the paint it
    // asked for (the first paint of a window draws all of it).
    void frameTick() {
        platform.advance(50);
        CHeadlessSurface* surface = platform.getLastSurface();
        ASSERT_NE(surface, nullptr);
        surface->injectPaint(surface->getFrame());
        surface->paintInvalidated();
    }
    static std::pair<int, int> pixelsOf(const CHeadlessSurface* surface) {
        return {int(surface->getFrameWidth()), int(surface->getFrameHeight())};
    }

    // The log of the editor's opening, for failure messages.
    std::string logText() const {
        std::string text;
        for (const std::string& line : log.lines) text += line + "\n";
        return text;
    }

    uiparamlink::LogLines log;
    wrappertest::CTempAppData appData;
    CHeadlessPlatform platform;
    vst3test::RecordingRunLoop contextLoop;
    vst3test::RecordingRunLoop frameLoop;
    LoopContext context;
    EditorFrame frame;
    std::unique_ptr<Adaptor> host;
    std::vector<IPlugView*> views;
};

// ---------------------------------------------------------------------------
// Views and the UI root
// ---------------------------------------------------------------------------

TEST_F(EditorViewTest, OnlyTheNameEditorGivesAView) {
    IPlugView* first = createView("editor");
    IPlugView* second = createView("editor");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    for (const char* name : {"Editor", "", "editor ", "view"}) {
        EXPECT_EQ(instance().controller->createView(name), nullptr) << name;
    }
    EXPECT_EQ(instance().controller->createView(nullptr), nullptr);
    EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(first->attached(kParent, kPlatformTypeNSView), kResultFalse);
}

TEST_F(EditorViewTest, AttachedBuildsTheEditorTreeInTheHostsWindow) {
    appData.setLocal("ui-scale", "1.5");
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    CAudioWrapperVST3Editor* editor = editorOf(view);
    CObject* root = editor->getUIRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getAttrInt("IsVST3"), 1);
    auto* instanceRoot = static_cast<CObject**>(root->attributes().findAttr("BaseConnectorRootPtr")->getPointer());
    ASSERT_NE(instanceRoot, nullptr);
    EXPECT_EQ(*instanceRoot, instance().plugin->rootObject);
    EXPECT_EQ(root->attributes().findAttr("ParentWindow")->getPointer(), kParent);
    EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.5);
    EXPECT_EQ(std::string(wrappertest::toStd(root->getAttrStr("plugin-tech"))), "VST3 PlugIn Technology by Steinberg");

    // The main window is open, embedded in the parent, at 748 x 192 x 1.5.
    CWindowRenderer* window = editor->getWindowRenderer();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, root->findObject(CString("ui.main-window.window-renderer")));
    ASSERT_TRUE(window->isOpen());
    CHeadlessSurface* surface = platform.getLastSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isEmbedded());
    EXPECT_EQ(surface->getParams().parent, std::uintptr_t(kParent));
    EXPECT_EQ(surface->getFrame().width, 1122.0);
    EXPECT_EQ(surface->getFrame().height, 288.0);
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1122, 288));

    // The data set loads clean: no object without a class, nothing missing.
    for (const char* complaint : {"Creating CObject", "not found", "Run-time template", "Unable to"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultFalse) << "attached twice";
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(editor->getUIRoot(), nullptr);
    EXPECT_TRUE(platform.getSurfaces().isEmpty());
    EXPECT_EQ(open(view), kResultOk) << "a removed view opens again";
    EXPECT_NE(editor->getUIRoot(), nullptr);
}

// ---------------------------------------------------------------------------
// The host's run loop
// ---------------------------------------------------------------------------

TEST_F(EditorViewTest, TheFramesLoopDrivesTheEditorElseTheContextsAndNoneRefuses) {
    struct Case {
        bool frameLoop;
        bool contextLoop;
        bool frameClearedFirst;  // setFrame(nullptr) before removed
        tresult attached;
    };
    const Case cases[] = {
        {true, true, true, kResultOk},
        {true, true, false, kResultOk},
        {true, false, true, kResultOk},
        {false, true, true, kResultOk},
        {false, false, true, kResultFalse},
    };
    const int wakeFd = CRunLoop::getMain()->getWakeFd();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame loop " << c.frameLoop << ", context loop " << c.contextLoop
                                        << ", frame cleared first " << c.frameClearedFirst);
        vst3test::RecordingRunLoop frameLoop2, contextLoop2;
        LoopContext context2;
        context2.loop = c.contextLoop ? &contextLoop2 : nullptr;
        EditorFrame frame2;
        frame2.loop = c.frameLoop ? &frameLoop2 : nullptr;
        {
            Adaptor instance2(&context2);
            IPlugView* view = instance2.controller->createView("editor");
            ASSERT_NE(view, nullptr);
            view->setFrame(&frame2);
            log.lines.clear();
            ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), c.attached) << logText();
            vst3test::RecordingRunLoop& driving = c.frameLoop ? frameLoop2 : contextLoop2;
            if (c.attached == kResultOk) {
                // The loop's wake-up descriptor and one timer, on one loop.
                EXPECT_EQ(driving.events.size(), 1u);
                EXPECT_TRUE(driving.hasDescriptor(wakeFd));
                EXPECT_EQ(driving.timers.size(), 1u);
                if (c.frameLoop) {
                    EXPECT_TRUE(contextLoop2.events.empty() && contextLoop2.timers.empty());
                }
            } else {
                EXPECT_EQ(log.count("no run loop"), 1) << logText();
                EXPECT_FALSE(editorOf(view)->isAttached()) << "the failed attach is undone";
            }
            if (c.frameClearedFirst) view->setFrame(nullptr);
            EXPECT_EQ(view->removed(), kResultOk);
            if (!c.frameClearedFirst) view->setFrame(nullptr);
            // Nothing of the editor stays on the frame's loop; the context's
            // loop drives the instance again.
            EXPECT_TRUE(frameLoop2.events.empty() && frameLoop2.timers.empty());
            if (c.contextLoop) {
                EXPECT_TRUE(contextLoop2.hasDescriptor(wakeFd));
            }
            EXPECT_EQ(view->release(), 0u);
            EXPECT_TRUE(platform.getSurfaces().isEmpty());
        }
        EXPECT_EQ(frameLoop2.refs, 1u);
        EXPECT_EQ(contextLoop2.refs, 1u);
        EXPECT_TRUE(frameLoop2.allCallsOn(pthread_self()) && contextLoop2.allCallsOn(pthread_self()));
    }
}

TEST_F(EditorViewTest, AFailedAttachLeavesTheViewFreeToOpenLater) {
    // No run loop yet: refused. The frame that comes later offers one.
    EditorFrame bare;
    IPlugView* view = createView();
    view->setFrame(&bare);
    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_FALSE(editorOf(view)->isAttached());
    EXPECT_EQ(open(view), kResultOk) << logText();
    EXPECT_NE(editorOf(view)->getUIRoot(), nullptr);
}

// A data set in place of the product's while the object lives.
class SwappedDataSet {
public:
    explicit SwappedDataSet(const char* replacement) {
        const CResourceEntry* original = CResourceMap::find(CString("UserInterface.xml"));
        const CResourceEntry* swapped = CResourceMap::find(CString(replacement));
        EXPECT_TRUE(original && swapped) << replacement;
        if (!original || !swapped) return;
        mOriginal = *original;
        CResourceMap::registerResource(CString("UserInterface.xml"), swapped->data, swapped->size);
    }
    ~SwappedDataSet() {
        if (mOriginal.data) CResourceMap::registerResource(CString("UserInterface.xml"), mOriginal.data, mOriginal.size);
    }

private:
    CResourceEntry mOriginal{nullptr, 0};
};

TEST_F(EditorViewTest, ADataSetWithoutTheMainRendererFailsSilently) {
    IPlugView* view = createView();
    {
        SwappedDataSet noRenderer("EditorNoRenderer.xml");
        log.lines.clear();
        EXPECT_EQ(open(view), kResultFalse);
        EXPECT_EQ(editorOf(view)->getUIRoot(), nullptr);
        EXPECT_FALSE(editorOf(view)->isAttached());
        EXPECT_TRUE(platform.getSurfaces().isEmpty());
        EXPECT_TRUE(frameLoop.events.empty() && frameLoop.timers.empty());
        EXPECT_EQ(log.count("rror"), 0) << logText();
    }
    EXPECT_EQ(open(view), kResultOk) << logText();
    EXPECT_NE(editorOf(view)->getWindowRenderer(), nullptr);
}

// The failures that leave the host's window empty are shown to the user in
// the desktop's message box titled "Application Message" (a data set
// without the main renderer stays silent).
TEST_F(EditorViewTest, AnEditorThatCannotOpenTellsTheUserInAMessageBox) {
    const std::vector<std::string> head = {"zenity", "--error", "--no-markup", "--title=Application Message"};
    const std::string lead = "--text=The editor cannot be opened.\n\n";
    const auto shown = [&](std::size_t index) {
        if (launcher.started.size() <= index) return std::string();
        const std::vector<std::string>& args = launcher.started[index];
        EXPECT_EQ(args.size(), 5u);
        if (args.size() != 5u) return std::string();
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4), head);
        EXPECT_EQ(args[4].substr(0, lead.size()), lead);
        return args[4].substr(lead.size());
    };

    // No run loop anywhere.
    EditorFrame bare;
    IPlugView* view = createView();
    view->setFrame(&bare);
    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultFalse);
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(shown(0), "Editor not opened: the host offers no run loop (neither its frame nor its context "
                        "answers Linux::IRunLoop)");

    // A data set that does not load: its error's text.
    static const char kDamaged[] = "no data set at all";
    CResourceMap::registerResource(CString("EditorDamaged.xml"), kDamaged, sizeof kDamaged);
    {
        SwappedDataSet damaged("EditorDamaged.xml");
        log.lines.clear();
        EXPECT_EQ(open(view), kResultFalse);
        ASSERT_EQ(launcher.started.size(), 2u);
        const std::string text = shown(1);
        EXPECT_NE(text.find("UserInterface.xml"), std::string::npos) << text;
        EXPECT_GE(log.count("UserInterface.xml"), 1) << "the log has it too";
    }
    CResourceMap::unregisterResource(CString("EditorDamaged.xml"));
    {
        SwappedDataSet noRenderer("EditorNoRenderer.xml");
        EXPECT_EQ(open(view), kResultFalse);
        EXPECT_EQ(launcher.started.size(), 2u) << "no box for a data set without the main renderer";
    }
    EXPECT_EQ(open(view), kResultOk) << logText();
    EXPECT_EQ(launcher.started.size(), 2u);
}

// ---------------------------------------------------------------------------
// Presets chosen in the editor
// ---------------------------------------------------------------------------

namespace {

using Call = RecordingHandler::Call;
const ParamID kProgramId = CAudioWrapperVST3ProgramParameter::kProgramParamId;

// Exactly one gesture of the program parameter: begin, perform with value,
// end.
bool isOneGesture(const std::vector<Call>& calls, double value) {
    return calls == std::vector<Call>{{'b', kProgramId, 0.}, {'p', kProgramId, value}, {'e', kProgramId, 0.}};
}

// Whether every entry of b is in a with the same bytes.
bool holdsBytes(const CAudioPreset::EntryMap& a, const CAudioPreset::EntryMap& b) {
    for (auto* node = b.first(); node; node = node->next()) {
        const CByteBuffer* bytes = a.findValue(node->key);
        if (!bytes || !(*bytes == node->value)) return false;
    }
    return true;
}

}  // namespace

// The editor's header list with the link settled.
class EditorPresetTest : public EditorViewTest {
protected:
    void SetUp() override {
        EditorViewTest::SetUp();
        view = createView();
        ASSERT_EQ(open(view), kResultOk) << logText();
        registry = instance().plugin->paramRegistry;
        ASSERT_GE(registry->getProgramCount(), 4);
        list = editorOf(view)->getUIRoot()->findObject(CString("ui.preset-list"));
        ASSERT_NE(list, nullptr);
        // The list hears of the registry through the link first.
        for (int turn = 0; turn < 20; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frameLoop.fireTimers();
        }
    }
    // Chooses preset index of the "Factory ROM" in the header's list; the
    // host's calls for the program parameter once the choice has gone
    // through the link to the instance (its timers run on the frame's loop).
    std::vector<Call> choose(int index) {
        RecordingHandler& handler = instance().handler;
        handler.calls.clear();
        CAttrMap args;
        args.getOrCreate("list-id")->value.setInt(2);  // the Factory ROM
        args.getOrCreate("index")->value.setInt(index);
        EXPECT_EQ(wrappertest::errorLines(list->runEvent(CString("activate-preset"), args)), "");
        std::vector<Call> program;
        for (int turn = 0; turn < 200 && program.empty(); ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frameLoop.fireTimers();
            for (const Call& call : handler.calls)
                if (call.id == kProgramId && call.kind != 'l') program.push_back(call);
        }
        return program;
    }
    double programValue(int index) { return instance().plugin->getProgramParameter()->toNormalized(index); }
    // Fires the frame loop's timers and paints until done() holds, or for
    // turns times 10 ms.
    template <class F>
    void settle(F done, int turns = 200) {
        for (int turn = 0; turn < turns && !done(); ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            frameLoop.fireTimers();
            frameTick();
        }
    }
    // A click of the left button on a view of the main window, as the user
    // makes it.
    void click(const char* path) {
        auto* target = dynamic_cast<CView*>(editorOf(view)->getUIRoot()->findObject(CString(path)));
        ASSERT_NE(target, nullptr) << path;
        CWindowRenderer* window = editorOf(view)->getWindowRenderer();
        CHeadlessSurface* surface = platform.getLastSurface();
        ASSERT_TRUE(window && surface);
        frameTick();
        const CViewRect& r = target->getArea()->totalRect();
        const double ratio = window->getPixelRatio();
        double x = 0.0, y = 0.0;
        window->getActualPos(x, y);
        surface->injectMouseMove(x + (r.x + r.width / 2.0) / ratio, y + (r.y + r.height / 2.0) / ratio);
        for (bool down : {true, false}) {
            platform.pointer.setButtons(down ? CPlatformPointer::kButtonLeft : 0u);
            surface->injectMouseButton(CWindowEventArgs::kButtonLeft, down, 1);
        }
    }
    CObject* selector() {
        return editorOf(view)->getUIRoot()->findObject(
            CString("ui.main-window.header.controls.instance-preset-selector"));
    }
    // Types a new name for the current program into the selector's name.
    void rename(const char* name) {
        CObject* readout = selector() ? selector()->findObject(CString(".preset-name.readout")) : nullptr;
        ASSERT_NE(readout, nullptr);
        ASSERT_EQ(wrappertest::errorLines(readout->setAttributeRaw(CString("title"), CString(name), true)), "");
        EXPECT_EQ(wrappertest::errorLines(readout->fireEvent(CString("text-changed"), false)), "");
    }

    IPlugView* view = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CObject* list = nullptr;
};

// A host like Ardour 7.3 (labelled stereo channels, the float echo of every
// edit, names read once) and the editor's gestures: after each, the program
// the host shows is the program the editor edits. On program 1, Factory ROM
// "Resonant Sweep" selects program 5 (program 1 keeps its name), `>` then
// goes to 6 on both sides, and each factory preset chosen in turn shows that
// preset's name, unmodified, in the host.
TEST_F(EditorPresetTest, TheHostAndTheEditorStayOnOneProgramThroughFactoryChoices) {
    Adaptor& host = instance();
    host.actAsArdour();
    RecordingHandler::Display& shown = host.handler.display;
    const COwnedArray<CAudioPreset>& shipped = registry->factoryRom->presets;
    auto displayName = [](const CString& name) {
        CString prefix, display;
        CAudioParamRegistry::splitPresetName(name, prefix, display);
        return std::string(display.cText());
    };
    auto expectOneProgram = [&](int k, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(registry->getCurrentProgram(), k);
        EXPECT_EQ(shown.program, k);
        EXPECT_EQ(instance().plugin->getProgramParameter()->programIndexOf(
                      host.controller->getParamNormalized(kProgramId)),
                  k);
        EXPECT_EQ(shown.label, displayName(shipped[k].name));
        EXPECT_FALSE(shown.modified);
    };

    host.handler.selectProgram(1);
    settle([&] { return registry->getCurrentProgram() == 1; });
    expectOneProgram(1, "the host's menu: program 1");

    EXPECT_TRUE(isOneGesture(choose(5), programValue(5)));
    expectOneProgram(5, "Factory ROM: Resonant Sweep");
    EXPECT_EQ(registry->getProgramName(1), shipped[1].name) << "program 1 is not overwritten";

    click("ui.main-window.header.controls.instance-preset-selector.next");
    settle([&] { return shown.program == 6; });
    expectOneProgram(6, "`>`");

    for (int k = 0; k < shipped.count(); ++k) {
        choose(k);
        expectOneProgram(k, ("Factory ROM: " + displayName(shipped[k].name)).c_str());
    }
    for (int k = 0; k < shipped.count(); ++k)
        EXPECT_EQ(registry->getProgramName(k), shipped[k].name) << "no program was overwritten";
}

// A factory preset whose program the user changed (renamed) is loaded into
// the current program, under the preset's name: the host stays on that
// program, hears of the load as a fresh selection (unmodified), and the
// renamed program keeps its name and settings.
TEST_F(EditorPresetTest, AFactoryPresetWhoseProgramChangedFillsTheCurrentOne) {
    Adaptor& host = instance();
    host.actAsArdour();
    host.handler.selectProgram(3);
    settle([&] { return registry->getCurrentProgram() == 3; });
    registry->renamePreset(2, CString("Mine"), nullptr);
    const CAudioPreset mine = registry->sessionBank->presets[2];

    host.handler.calls.clear();
    EXPECT_TRUE(choose(2).empty()) << "no program change reaches the host";
    settle([&] { return host.handler.count('l') > 0; });
    EXPECT_EQ(registry->getCurrentProgram(), 3);
    EXPECT_EQ(host.handler.display.program, 3);
    EXPECT_FALSE(host.handler.display.modified);
    EXPECT_EQ(registry->getProgramName(3), registry->factoryRom->presets[2].name);
    EXPECT_EQ(registry->getProgramName(2), CString("Onds:Mine"));
    EXPECT_TRUE(holdsBytes(registry->sessionBank->presets[2].entries, mine.entries));
}

// The host's "modified" mark through the editor's gestures: an A/B swap to
// the same values sends no edit and leaves the mark as it was (set or
// clear); a rename of an edited current program keeps the mark, and the
// host hears the new name with the next program change; a rename of an
// unedited one reaches it at once.
TEST_F(EditorPresetTest, AbSwapsAndRenamesLeaveTheHostsModifiedMark) {
    Adaptor& host = instance();
    host.actAsArdour();
    RecordingHandler& handler = host.handler;
    const int32 depth = host.idOf("Depth");
    ASSERT_GE(depth, 0);
    auto editDepth = [&](double plain) {
        CAudioExtParam* ext = host.ext(depth);
        ext->param->setValue(ext->group, nullptr, nullptr, plain);
    };

    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "as selected");
        handler.selectProgram(edited ? 2 : 1);
        settle([&] { return registry->getCurrentProgram() == (edited ? 2 : 1); });
        if (edited) editDepth(7.0);
        ASSERT_EQ(handler.display.modified, edited);
        click("ui.main-window.header.controls.ab-copy");
        settle([&] { return false; }, 50);
        handler.calls.clear();
        click("ui.main-window.header.controls.ab");
        settle([&] { return false; }, 50);
        EXPECT_EQ(handler.count('p'), 0) << "A/B to the same values sends no edit";
        EXPECT_EQ(handler.display.modified, edited);
    }

    // Program 2 is edited: its rename leaves the mark.
    handler.calls.clear();
    rename("Edited");
    settle([&] { return registry->getProgramName(2) == CString("Onds:Edited"); });
    EXPECT_EQ(registry->getProgramName(2), CString("Onds:Edited"));
    EXPECT_EQ(handler.count('l'), 0);
    EXPECT_TRUE(handler.display.modified);
    // The next program change brings the name to the host's list.
    handler.calls.clear();
    click("ui.main-window.header.controls.instance-preset-selector.next");
    settle([&] { return handler.count('l') > 0; });
    EXPECT_EQ(handler.display.program, 3);
    String128 name{};
    ASSERT_EQ(host.units->getProgramName(CAudioWrapperVST3ProgramParameter::kProgramParamId, 2, name), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Edited");

    // Program 3 as selected: its rename reaches the host at once.
    handler.calls.clear();
    rename("Fresh");
    settle([&] { return handler.count('l') > 0; });
    EXPECT_EQ(handler.count('l'), 1);
    EXPECT_FALSE(handler.display.modified);
}

// ---------------------------------------------------------------------------
// One value, one text
// ---------------------------------------------------------------------------

// The readout of the editor whose bridge is that one (null: none).
CObject* readoutOf(CObject* object, const CString& bridge) {
    if (object->getAttrStr("bridge") == bridge && object->getName() == CString("readout")) return object;
    for (CObject* child : object->getChildren())
        if (CObject* found = readoutOf(child, bridge)) return found;
    return nullptr;
}

// The editor's readout of each exported parameter and the host's text of
// the parameter's current value (getParamStringByValue of
// getParamNormalized) are one text, for values on the rounding boundaries
// of their texts (where the value's round trip through the host's
// normalized scale moves the last bits) and between them. The Freq rows
// also against their decimal rounding, half away from zero, worked out
// here from the typed digits.
TEST_F(EditorViewTest, TheEditorsReadoutAndTheHostsTextOfAValueAgree) {
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    Adaptor& host = instance();
    CObject* ui = editorOf(view)->getUIRoot();
    struct Param {
        const char* extName;
        const char* bridge;
        std::vector<std::pair<double, const char*>> ties;  // value, its text
    };
    const Param params[] = {
        {"Freq", "ui.freq-bridge", {{0.35, "0.4"}, {1.35, "1.4"}, {3.75, "3.8"}, {4.55, "4.6"}, {7.15, "7.2"},
                                    {7.35, "7.4"}, {7.85, "7.9"}, {8.25, "8.3"}, {8.85, "8.9"}, {0.25, "0.3"}}},
        {"Depth", "ui.depth-bridge", {}},
        {"Delay", "ui.delay-bridge", {}},
        {"Feedbk", "ui.feedback-bridge", {}},
        {"WetCut", "ui.wetcut-bridge", {{1350.0, "1.35k"}}},
        {"DryMix", "ui.drymix-bridge", {}},
        {"OutGain", "ui.outgain-bridge", {}},
    };
    for (const Param& p : params) {
        SCOPED_TRACE(p.extName);
        const int32 id = host.idOf(p.extName);
        ASSERT_GE(id, 0);
        CAudioParam* param = host.ext(id)->param;
        ASSERT_NE(readoutOf(ui, CString(p.bridge)), nullptr) << "the editor's readout";
        const CAudioParamInfo& info = *param->info;
        const CAudioParamConverter* converter = info.converters[0];
        std::vector<std::pair<double, const char*>> rows = p.ties;
        for (int k = 1; k < 12; ++k) rows.emplace_back(converter->normalizedToValue(info, 0, k / 12.0), nullptr);
        for (const auto& [value, text] : rows) {
            SCOPED_TRACE(testing::Message() << "value " << value);
            writeNumbers(param, {value});
            // The readout shows the parameter's full text of the value that
            // its bridge holds, the instance's own value.
            const std::string shown = wrappertest::toStd(
                converter->valueToText(info, 0, &param->values.getData(), CAudioParamConverter::kFormFull, value));
            // The host's text of the current position, also as a host that
            // keeps positions as 32-bit floats has it.
            const double position = host.controller->getParamNormalized(id);
            for (const double asked : {position, double(float(position))}) {
                String128 hostText{};
                ASSERT_EQ(host.controller->getParamStringByValue(id, asked, hostText), kResultOk);
                CString hostString;
                utf16ToString(hostString, hostText);
                EXPECT_EQ(shown, wrappertest::toStd(hostString)) << "position " << asked;
            }
            if (text) {
                EXPECT_EQ(shown, text);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

TEST_F(EditorViewTest, SizesAreTheWindowSizeTimesTheRatioWithinTheLimits) {
    // The shipped window: 748 x 192 units, at least 560 x 144, at most 4000.
    struct Case {
        const char* uiScale;
        float contentScale;  // 0: none (the display's ratio, 1 here)
        std::pair<int, int> size;
        std::pair<int, int> smaller, smallerAfter;
        std::pair<int, int> larger, largerAfter;
    };
    const Case cases[] = {
        {"1.0", 0.0f, {748, 192}, {300, 100}, {560, 144}, {900, 400}, {900, 400}},
        {"1.0", 2.0f, {1496, 384}, {1000, 200}, {1120, 288}, {9000, 8500}, {8000, 8000}},
        {"1.5", 0.0f, {1122, 288}, {800, 300}, {840, 300}, {7000, 300}, {6000, 300}},
        {"1.5", 2.0f, {2244, 576}, {0, 0}, {1680, 432}, {2500, 600}, {2500, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ui-scale " << c.uiScale << ", content scale " << c.contentScale);
        appData.setLocal("ui-scale", c.uiScale);
        IPlugView* view = createView();
        if (c.contentScale > 0.0f) {
            EXPECT_EQ(setScale(view, c.contentScale), kResultTrue);
        }
        EXPECT_EQ(sizeOf(sizeNow(view)), c.size);
        EXPECT_EQ(view->canResize(), kResultTrue);
        ViewRect smaller{10, 20, 10 + c.smaller.first, 20 + c.smaller.second};
        EXPECT_EQ(view->checkSizeConstraint(&smaller), kResultTrue);
        EXPECT_EQ(sizeOf(smaller), c.smallerAfter);
        EXPECT_EQ(smaller.left, 10);
        EXPECT_EQ(smaller.top, 20);
        ViewRect larger{0, 0, c.larger.first, c.larger.second};
        EXPECT_EQ(view->checkSizeConstraint(&larger), kResultTrue);
        EXPECT_EQ(sizeOf(larger), c.largerAfter);
    }
    IPlugView* view = views.back();
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
}

TEST_F(EditorViewTest, TheHostsOnSizeIsWrittenToTheWindowSizeAndStands) {
    appData.setLocal("ui-scale", "1.5");
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    // 1000 x 300 at UI scale 1.5 is 667 x 200 units; the instance's own
    // size becomes 1001 x 300, but no resize is asked of the host.
    ViewRect rect{0, 0, 1000, 300};
    EXPECT_EQ(view->onSize(&rect), kResultTrue);
    EXPECT_EQ(numbersOf(sizeParam()), (std::vector<double>{667.0, 200.0}));
    EXPECT_TRUE(frame.requests.empty());
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1000, 300));
    CHeadlessSurface* surface = platform.getLastSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getFrame().width, 1000.0);
    EXPECT_EQ(surface->getFrame().height, 300.0);

    // Rectangles that are no window: empty and inverted sides become the
    // minimum (840 x 216), oversized ones the maximum (6000).
    struct Case {
        ViewRect in;
        ViewRect stored;
        std::vector<double> units;
    };
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::int32_t small = std::numeric_limits<std::int32_t>::min();
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 840, 216}, {560.0, 144.0}},
        {{100, 50, 40, 10}, {100, 50, 940, 266}, {560.0, 144.0}},
        {{0, 0, 100000, 900}, {0, 0, 6000, 900}, {4000.0, 600.0}},
        {{small, 0, big, 300}, {small, 0, small + 6000, 300}, {4000.0, 200.0}},
        {{big - 900, 0, big, 300}, {big - 900, 0, big, 300}, {600.0, 200.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.left << " " << c.in.top << " " << c.in.right << " " << c.in.bottom);
        ViewRect in = c.in;
        EXPECT_EQ(view->onSize(&in), kResultTrue);
        const ViewRect stored = sizeNow(view);
        EXPECT_EQ(stored.left, c.stored.left);
        EXPECT_EQ(stored.top, c.stored.top);
        EXPECT_EQ(stored.right, c.stored.right);
        EXPECT_EQ(stored.bottom, c.stored.bottom);
        EXPECT_EQ(numbersOf(sizeParam()), c.units);
    }
    EXPECT_TRUE(frame.requests.empty());
}

TEST_F(EditorViewTest, AWindowSizeChangeAsksTheHostWhichAnswersWithOnSize) {
    IPlugView* view = createView();
    ASSERT_EQ(setScale(view, 2.0f), kResultTrue);
    ASSERT_EQ(open(view), kResultOk) << logText();
    frame.requests.clear();
    // A change in the editor (the window-size parameter): 800 x 200 units.
    writeNumbers(sizeParam(), {800.0, 200.0});
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(sizeOf(frame.requests[0]), std::make_pair(1600, 400));
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1600, 400)) << "the host's onSize came back";
    EXPECT_EQ(platform.getLastSurface()->getFrame().width, 800.0);

    // A restored state with another size: the same way.
    std::vector<char> state;
    {
        vst3test::TestStream stream;
        ASSERT_EQ(instance().component->getState(&stream), kResultOk);
        state = stream.bytes;
    }
    writeNumbers(sizeParam(), {1000.0, 250.0});
    ASSERT_EQ(frame.requests.size(), 2u);
    vst3test::TestStream restore;
    restore.bytes = state;
    ASSERT_EQ(instance().component->setState(&restore), kResultOk);
    instance().controller->getParameterCount();  // a main-thread call: deferred work runs
    ASSERT_EQ(frame.requests.size(), 3u);
    EXPECT_EQ(sizeOf(frame.requests[2]), std::make_pair(1600, 400));
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1600, 400));
}

// The main window's root view is laid out at the instance's unscaled size
// (the shipped data set says 748 x 192), and the surface follows it.
TEST_F(EditorViewTest, TheRootViewOpensAtTheStoredWindowSize) {
    struct Case {
        const char* uiScale;
        float contentScale;  // 0: none (the display's ratio, 1 here)
        std::pair<double, double> area;  // 900 x 240 x UI scale x ratio
    };
    const Case cases[] = {
        {"1.0", 0.0f, {900.0, 240.0}},
        {"1.0", 2.0f, {1800.0, 480.0}},
        {"1.25", 0.0f, {1125.0, 300.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ui-scale " << c.uiScale << ", content scale " << c.contentScale);
        appData.setLocal("ui-scale", c.uiScale);
        // A project reopened with the size its editor had.
        writeNumbers(sizeParam(), {900.0, 240.0});
        IPlugView* view = createView();
        if (c.contentScale > 0.0f) {
            ASSERT_EQ(setScale(view, c.contentScale), kResultTrue);
        }
        ASSERT_EQ(open(view), kResultOk) << logText();
        CView* root = rootOf(view);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(unitsOf(root), std::make_pair(900, 240));
        EXPECT_EQ(areaOf(root), c.area);
        const std::pair<int, int> pixels{int(c.area.first), int(c.area.second)};
        CHeadlessSurface* surface = platform.getLastSurface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(pixelsOf(surface), pixels) << "before the first paint";
        frameTick();
        EXPECT_EQ(pixelsOf(surface), pixels);
        EXPECT_EQ(sizeOf(sizeNow(view)), pixels);
        EXPECT_EQ(view->removed(), kResultOk);
    }
}

TEST_F(EditorViewTest, TheHostsSizeLaysTheRootViewOutAndFramesKeepIt) {
    // The shipped window is at least 560 x 144 units.
    struct Case {
        const char* uiScale;
        float contentScale;  // 0: none (the display's ratio, 1 here)
        std::pair<int, int> host;
        std::pair<int, int> units;
        std::pair<int, int> pixels;  // the surface after a frame
    };
    const Case cases[] = {
        {"1.0", 0.0f, {1000, 300}, {1000, 300}, {1000, 300}},
        {"1.25", 0.0f, {935, 240}, {748, 192}, {935, 240}},
        {"1.25", 0.0f, {1250, 375}, {1000, 300}, {1250, 375}},
        {"1.0", 2.0f, {2000, 600}, {1000, 300}, {2000, 600}},
        // Below the minimum the layout keeps the minimum.
        {"1.0", 0.0f, {300, 100}, {560, 144}, {560, 144}},
        {"1.25", 0.0f, {600, 160}, {560, 144}, {700, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ui-scale " << c.uiScale << ", content scale " << c.contentScale << ", "
                                        << c.host.first << " x " << c.host.second);
        appData.setLocal("ui-scale", c.uiScale);
        writeNumbers(sizeParam(), {748.0, 192.0});
        IPlugView* view = createView();
        if (c.contentScale > 0.0f) {
            ASSERT_EQ(setScale(view, c.contentScale), kResultTrue);
        }
        ASSERT_EQ(open(view), kResultOk) << logText();
        frameTick();
        ViewRect rect{0, 0, c.host.first, c.host.second};
        EXPECT_EQ(view->onSize(&rect), kResultTrue);
        CView* root = rootOf(view);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(unitsOf(root), c.units);
        EXPECT_EQ(areaOf(root), std::make_pair(double(c.pixels.first), double(c.pixels.second)));
        // The frames after it leave the surface at the layout's size.
        frameTick();
        frameTick();
        EXPECT_EQ(pixelsOf(platform.getLastSurface()), c.pixels);
        EXPECT_EQ(view->removed(), kResultOk);
    }
}

TEST_F(EditorViewTest, AWindowSizeWrittenElsewhereLaysTheRootViewOutOnTheUIThread) {
    // Prepared: the instance's timer runs its main-thread work.
    instance().prepare(48000.0, 512, kSample32);
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    frameTick();
    CView* root = rootOf(view);
    ASSERT_NE(root, nullptr);
    // On the UI thread (an undo step, say): at once.
    writeNumbers(sizeParam(), {800.0, 200.0});
    EXPECT_EQ(unitsOf(root), std::make_pair(800, 200));
    EXPECT_EQ(areaOf(root), std::make_pair(800.0, 200.0));
    // From another thread: the UI thread's next round applies it.
    std::thread writer([this] { writeNumbers(sizeParam(), {900.0, 250.0}); });
    writer.join();
    EXPECT_EQ(unitsOf(root), std::make_pair(800, 200));
    platform.advance(100);  // the instance's timer on the UI loop
    EXPECT_EQ(unitsOf(root), std::make_pair(900, 250));
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(900, 250)) << "the host's onSize came back";
    frameTick();
    EXPECT_EQ(pixelsOf(platform.getLastSurface()), std::make_pair(900, 250));
}

// ---------------------------------------------------------------------------
// Content scale
// ---------------------------------------------------------------------------

TEST_F(EditorViewTest, ContentScalesFromHalfToFourBecomeThePixelRatio) {
    IPlugView* view = createView();
    struct Case {
        float factor;
        tresult result;
        std::pair<int, int> size;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {2.0f, kResultTrue, {1496, 384}}, {0.49f, kResultFalse, {1496, 384}}, {0.0f, kResultFalse, {1496, 384}},
        {-1.0f, kResultFalse, {1496, 384}}, {nan, kResultFalse, {1496, 384}}, {inf, kResultFalse, {1496, 384}},
        {4.01f, kResultFalse, {1496, 384}}, {0.5f, kResultTrue, {374, 96}},  {4.0f, kResultTrue, {2992, 768}},
        {1.0f, kResultTrue, {748, 192}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(setScale(view, c.factor), c.result);
        EXPECT_EQ(sizeOf(sizeNow(view)), c.size);
    }

    // Before attached: the window opens at twice the pixels.
    ASSERT_EQ(setScale(view, 2.0f), kResultTrue);
    ASSERT_EQ(open(view), kResultOk) << logText();
    CAudioWrapperVST3Editor* editor = editorOf(view);
    CHeadlessSurface* surface = platform.getLastSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getPixelRatio(), 2.0);
    EXPECT_EQ(editor->getWindowRenderer()->getPixelRatio(), 2.0);
    EXPECT_EQ(surface->getFrameWidth(), 1496);
    EXPECT_EQ(surface->getFrameHeight(), 384);
    EXPECT_EQ(editor->getUIRoot()->getAttrDouble("VisualScale"), 1.0) << "the UI scale stays the instance's";

    // While open: the window rescales and the host is asked for the size.
    frame.requests.clear();
    ASSERT_EQ(setScale(view, 1.5f), kResultTrue);
    EXPECT_EQ(surface->getPixelRatio(), 1.5);
    EXPECT_EQ(editor->getWindowRenderer()->getPixelRatio(), 1.5);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(sizeOf(frame.requests[0]), std::make_pair(1122, 288));
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1122, 288));
    EXPECT_EQ(surface->getFrameWidth(), 1122);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

TEST(EditorViewKeys, HostKeysBecomeThePrivateCodesAndCharactersTheirCodePoints) {
    struct Case {
        char16 key;
        int16 keyCode;
        std::int32_t code;
    };
    const Case cases[] = {
        {0, KEY_TAB, 0xE005},      {0, KEY_RETURN, 0xE006},   {0, KEY_ENTER, 0xE006},   {0, KEY_ESCAPE, 0xE001},
        {0, KEY_DELETE, 0xE003},   {0, KEY_BACK, 0xE004},     {0, KEY_HOME, 0xE007},    {0, KEY_END, 0xE008},
        {0, KEY_PAGEUP, 0xE009},   {0, KEY_PAGEDOWN, 0xE00A}, {0, KEY_NEXT, 0xE00A},    {0, KEY_LEFT, 0xE00B},
        {0, KEY_RIGHT, 0xE00C},    {0, KEY_UP, 0xE00D},       {0, KEY_DOWN, 0xE00E},    {0, KEY_INSERT, 0xE002},
        {u'\t', KEY_TAB, 0xE005},  {u'a', 0, 'a'},            {u'Z', 0, 'Z'},           {u'\u00e9', 0, 0xE9},
        {u'\u20ac', 0, 0x20AC},    {0xD83D, 0, 0},            {0, 0, 0},                {u' ', KEY_SPACE, ' '},
        {0, KEY_NUMPAD0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " / " << c.keyCode);
        EXPECT_EQ(CAudioWrapperVST3Editor::privateKeyCode(c.key, c.keyCode), c.code);
    }
}

// "test:editor-key-view": a focusable view that records the keys it gets.
class TestKeyView : public CView {
    TRV_OBJECT_CLASS(TestKeyView, CView)
public:
    CError* onKeyPress(CAttrMap& args) override {
        auto flag = [&args](const char* name) {
            const CAttrValue* value = args.findAttr(name);
            return value ? value->getInt() : -1;
        };
        keys.push_back({flag("keycode"), flag("is-shift"), flag("is-alt"), flag("is-ctrl")});
        return nullptr;
    }
    // keycode, is-shift, is-alt, is-ctrl
    std::vector<std::vector<std::int32_t>> keys;
};

TRV_CLASS_INFO_BEGIN(TestKeyView)
TRV_CLASS_INFO_END

TEST_F(EditorViewTest, KeysAreTakenOnlyByAFocusedViewOfTheEditor) {
    static const bool registered = [] {
        static const CCreatorTableEntry kTable[] = {creatorRow<TestKeyView>("test:editor-key-view"), TRV_CREATOR_END};
        EXPECT_EQ(wrappertest::errorLines(CClassRegistry::registerCreators(kTable)), "");
        return true;
    }();
    (void)registered;
    IPlugView* view = createView();
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "not attached";
    ASSERT_EQ(open(view), kResultOk) << logText();
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "no key focus";
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);

    CObject* root = editorOf(view)->getUIRoot();
    CAttrMap attrs;
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"placement", "overlay"},
                                      {"width", "100"}, {"height", "40"}, {"is-focusable", "true"}})
        attrs.getOrCreate(name)->value.setFromText(CString(value));
    TestKeyView* keys = nullptr;
    ASSERT_EQ(wrappertest::errorLines(root->findObject(CString("ui.main-window"))
                                             ->createChild(&keys, CString("test:editor-key-view"), CString("keys"),
                                                           false, nullptr, &attrs)),
              "");
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(wrappertest::errorLines(shared->setKeyFocusView(keys, false)), "");

    struct Case {
        char16 key;
        int16 keyCode;
        int16 modifiers;
        tresult answer;
        std::vector<std::int32_t> received;  // keycode, is-shift, is-alt, is-ctrl; empty: nothing
    };
    const Case cases[] = {
        {u'a', 0, 0, kResultTrue, {'a', 0, 0, 0}},
        {0, KEY_RETURN, kShiftKey, kResultTrue, {0xE006, 1, 0, 0}},
        {u'x', 0, kAlternateKey, kResultTrue, {'x', 0, 1, 0}},
        {u'c', 0, kCommandKey, kResultTrue, {0xE016, 0, 0, 1}},  // Copy
        {u'z', 0, kControlKey | kShiftKey, kResultTrue, {0xE019, 1, 0, 1}},  // Redo
        {u'q', 0, kControlKey, kResultFalse, {}},  // a combination no view uses: the host's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.key) << " / " << c.keyCode << " / " << c.modifiers);
        keys->keys.clear();
        EXPECT_EQ(view->onKeyDown(c.key, c.keyCode, c.modifiers), c.answer);
        if (c.received.empty()) {
            EXPECT_TRUE(keys->keys.empty());
        } else {
            EXPECT_EQ(keys->keys, std::vector<std::vector<std::int32_t>>{c.received});
        }
        // The release sends nothing and answers as the press did.
        EXPECT_EQ(view->onKeyUp(c.key, c.keyCode, c.modifiers), c.answer);
        EXPECT_EQ(keys->keys.size(), c.received.empty() ? 0u : 1u);
    }

    ASSERT_EQ(wrappertest::errorLines(shared->setKeyFocusView(nullptr, false)), "");
    keys->keys.clear();
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "the focus went";
    EXPECT_TRUE(keys->keys.empty());
    EXPECT_EQ(view->onWheel(0.0f), kResultOk);
}

// ---------------------------------------------------------------------------
// A host that hides the editor's window without closing the view
// ---------------------------------------------------------------------------

// While the host hides its window the shipped editor draws nothing: the
// render timer has left its group (no system timer wakes for it), and the
// link's timers (the client connector's polls, the visualisation exchange's
// requests) are paused; shown again, everything runs and one whole frame is
// asked for.
TEST_F(EditorViewTest, WhileTheHostHidesTheWindowTheEditorAndItsLinkIdle) {
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    frameTick();
    CObject* root = editorOf(view)->getUIRoot();
    CWindowRenderer* window = editorOf(view)->getWindowRenderer();
    auto* shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    auto* render = dynamic_cast<CUpdateTimer*>(window->getRenderTimer());
    // The connector polls at the frame-rate setting's rate.
    auto* poll = dynamic_cast<CUpdateTimer*>(root->findObject(CString("ui.interface-client-connector.timer")));
    auto* viz = dynamic_cast<CTimerQueued*>(root->findObject(CString("ui.viz-exchange.timer")));
    ASSERT_TRUE(shared && render && poll && viz);
    ASSERT_NE(shared->findUpdateTimerGroup(render->getInterval()), nullptr);
    ASSERT_TRUE(!poll->isSuspended() && viz->isInstalled());
    CHeadlessSurface* surface = platform.getLastSurface();

    ASSERT_TRUE(surface->injectHostHidden(true));
    EXPECT_FALSE(window->isViewable());
    EXPECT_EQ(shared->findUpdateTimerGroup(render->getInterval()), nullptr);
    EXPECT_TRUE(shared->isLinkIdle());
    EXPECT_TRUE(poll->isSuspended());
    EXPECT_FALSE(viz->isInstalled());
    const std::uint32_t frames = window->getFrameCounter();
    surface->clearRecords();
    platform.advance(2000);
    EXPECT_EQ(window->getFrameCounter(), frames);
    EXPECT_TRUE(surface->getInvalidations().isEmpty()) << "nothing asks to be drawn";
    EXPECT_TRUE(surface->getBlits().isEmpty());

    ASSERT_TRUE(surface->injectHostHidden(false));
    EXPECT_TRUE(window->isViewable());
    EXPECT_NE(shared->findUpdateTimerGroup(render->getInterval()), nullptr);
    EXPECT_FALSE(shared->isLinkIdle());
    EXPECT_TRUE(!poll->isSuspended() && viz->isInstalled());
    ASSERT_FALSE(surface->getInvalidations().isEmpty());
    const CPlatformRect whole = surface->getInvalidations().last();
    EXPECT_EQ(whole.width, surface->getFrame().width);
    EXPECT_EQ(whole.height, surface->getFrame().height);
}

// The UI scale takes effect "after user interface reopening": a host that
// hides the window and shows it again reopens it as far as the user can
// tell, so a scale chosen meanwhile applies then (and only then).
TEST_F(EditorViewTest, AUIScaleChosenWhileOpenAppliesWhenTheHostShowsTheWindowAgain) {
    appData.setLocal("ui-scale", "1.0");
    IPlugView* view = createView();
    ASSERT_EQ(open(view), kResultOk) << logText();
    frameTick();
    CObject* root = editorOf(view)->getUIRoot();
    CHeadlessSurface* surface = platform.getLastSurface();
    ASSERT_EQ(sizeOf(sizeNow(view)), std::make_pair(748, 192));
    frame.requests.clear();

    appData.setLocal("ui-scale", "1.5");
    ASSERT_TRUE(surface->injectHostHidden(true));
    EXPECT_TRUE(frame.requests.empty()) << "not while hidden";
    EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.0);
    ASSERT_TRUE(surface->injectHostHidden(false));
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(sizeOf(frame.requests[0]), std::make_pair(1122, 288));
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1122, 288));
    EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.5);
    EXPECT_EQ(surface->getFrame().width, 1122.0);
    EXPECT_EQ(areaOf(rootOf(view)), std::make_pair(1122.0, 288.0)) << "laid out at the new scale";
    EXPECT_EQ(unitsOf(rootOf(view)), std::make_pair(748, 192));

    // Hidden and shown again with the scale unchanged: nothing to do.
    frame.requests.clear();
    ASSERT_TRUE(surface->injectHostHidden(true));
    ASSERT_TRUE(surface->injectHostHidden(false));
    EXPECT_TRUE(frame.requests.empty());
    EXPECT_EQ(sizeOf(sizeNow(view)), std::make_pair(1122, 288));
}

}  // namespace
