// The shipped editor as a host opens it, on the headless platform: the user-
// interface data set loads and paints without complaints, every exported
// parameter is reachable through its control, the layout fits at the
// default and the smallest size, a chosen UI scale holds on reopening, and
// every row of the lists (popup lists and the preset manager's) is reached.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAppData.h"
#include "Core/CClipboard.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"
#include "Core/FileTestSupport.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CParamInterfaceUni.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "Platform/VST3/RecordingRunLoop.h"
#include "Plugin/UIParamLinkSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "UI/CDynListPresets.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/ScriptedLauncher.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CScrollerBar.h"
#include "VST3AdaptorTestSupport.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;

namespace {

void* const kProductEditorParent = reinterpret_cast<void*>(std::uintptr_t(0x2A00007));  // an X11 window id

// A host context and frame that offer a run loop, as Linux hosts do.
class ProductEditorLoopContext : public vst3test::TestHostApplication {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj && uidEqual(iid, Linux::IRunLoop::iid)) {
            loop.addRef();
            *obj = static_cast<Linux::IRunLoop*>(&loop);
            return kResultOk;
        }
        return TestHostApplication::queryInterface(iid, obj);
    }
    vst3test::RecordingRunLoop loop;
};

class Frame : public vst3test::HostObject<IPlugFrame> {
public:
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultTrue; }
};

// The controls a user works with: what must neither overlap nor leave the
// window.
bool isControl(CObject* object) {
    return dynamic_cast<CKnob*>(object) || dynamic_cast<CButton*>(object) || dynamic_cast<CReadOutAlt*>(object) ||
           dynamic_cast<CLevelMeterSimple*>(object);
}

void collect(CObject* object, std::vector<CView*>& controls, std::vector<CCaption*>& captions) {
    auto* view = dynamic_cast<CView*>(object);
    if (view && view->getAttrBool("is-hidden")) return;
    if (view && isControl(object)) controls.push_back(view);
    if (auto* caption = dynamic_cast<CCaption*>(object)) captions.push_back(caption);
    // A control's own parts (a selector's buttons, a knob's labels) belong
    // to it.
    if (view && isControl(object)) return;
    for (CObject* child : object->getChildren()) collect(child, controls, captions);
}

// Every caption of a window, those inside its controls included; the
// windows of popups opened from it are their own.
void collectCaptions(CObject* object, bool isTop, std::vector<CCaption*>& captions) {
    auto* view = dynamic_cast<CView*>(object);
    if (view && view->getAttrBool("is-hidden")) return;
    if (!isTop && view && view->getAttrBool("is-root-view")) return;
    if (auto* caption = dynamic_cast<CCaption*>(object)) captions.push_back(caption);
    for (CObject* child : object->getChildren()) collectCaptions(child, false, captions);
}

std::string nameOf(const CObject* object) { return wrappertest::toStd(object->getFullName()); }

// The child of parent that holds an object at path (the last one that does):
// the window or list that a button or list opened below itself.
CObject* childHolding(CObject* parent, const char* path) {
    CObject* holder = nullptr;
    for (CObject* child : parent->getChildren())
        if (child->findObject(CString(path))) holder = child;
    return holder;
}

// The object at path below that child.
CObject* openedBelow(CObject* parent, const char* path) {
    CObject* holder = childHolding(parent, path);
    return holder ? holder->findObject(CString(path)) : nullptr;
}

// The "title" of the object at path below object.
std::string titleAt(CObject* object, const char* path) {
    return wrappertest::toStd(object->findObject(CString(path))->getAttrStr("title"));
}

bool overlaps(const CViewRect& a, const CViewRect& b) {
    const double w = std::fmin(a.x + a.width, b.x + b.width) - std::fmax(a.x, b.x);
    const double h = std::fmin(a.y + a.height, b.y + b.height) - std::fmax(a.y, b.y);
    return w > 0.01 && h > 0.01;
}

class ProductEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(appData.ok()); }
    void TearDown() override { close(); }

    // The instance, made once the test set its application data.
    Adaptor& instance() {
        if (!host) {
            host = std::make_unique<Adaptor>(&context);
            host->prepare(48000.0, 512, kSample32);
        }
        return *host;
    }
    // The editor attached to the host's window.
    void open() {
        view = instance().controller->createView("editor");
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(kProductEditorParent, kPlatformTypeX11EmbedWindowID), kResultOk) << logText();
        editor = static_cast<CAudioWrapperVST3Editor*>(view);
        window = editor->getWindowRenderer();
        ASSERT_NE(window, nullptr);
        surface = platform.getLastSurface();
        ASSERT_NE(surface, nullptr);
        paint();
    }
    void close() {
        if (!view) return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        editor = nullptr;
        window = nullptr;
        surface = nullptr;
    }
    // What the audio side queued for the editor, taken as the connector's
    // timer takes it, then one frame.
    void settle() {
        auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(find("ui.interface-client-connector"));
        ASSERT_NE(connector, nullptr);
        ASSERT_EQ(connector->pullBaseData(), nullptr);
        paint();
    }
    // One frame: the render timer's work, then the paint it asked for.
    void paint() {
        surface->injectPaint(surface->getFrame());
        surface->paintInvalidated();
    }
    CObject* find(const char* path) const { return editor->getUIRoot()->findObject(CString(path)); }
    // The timers that slow down while nothing changes: the render timer, the
    // link's poll and the meters' requests.
    struct Timers {
        CUpdateTimer* render;
        CParamInterfaceClientConnectorUni* connector;
        CVizExchange* viz;
    };
    Timers timers() const {
        return Timers{dynamic_cast<CUpdateTimer*>(window->getRenderTimer()),
                      dynamic_cast<CParamInterfaceClientConnectorUni*>(find("ui.interface-client-connector")),
                      dynamic_cast<CVizExchange*>(find("ui.viz-exchange"))};
    }
    CView* rootView() const { return dynamic_cast<CView*>(find("ui.main-window")); }

    // The centre of a view in the surface's points.
    std::pair<double, double> centreOf(CView* target) const {
        const CViewRect& r = target->getArea()->totalRect();
        const double ratio = window->getPixelRatio();
        double x = 0.0, y = 0.0;
        window->getActualPos(x, y);
        return {x + (r.x + r.width / 2.0) / ratio, y + (r.y + r.height / 2.0) / ratio};
    }
    void drag(CView* target, double dy) {
        const auto [x, y] = centreOf(target);
        // Hovered first: what the hover brings (the knob's label ring,
        // faded in) is there when the press comes.
        surface->injectMouseMove(x, y);
        platform.advance(300);
        paint();
        press(true);
        for (int i = 1; i <= 4; ++i) {
            surface->injectMouseMove(x, y + dy * i / 4.0);
            paint();
        }
        press(false);
    }
    void click(CView* target) {
        const auto [x, y] = centreOf(target);
        surface->injectMouseMove(x, y);
        press(true);
        press(false);
    }
    // Where a point of a view lies on its window's surface, in points.
    static std::pair<double, double> screenPoint(CView* view, double x, double y) {
        CWindowRenderer* owner = view->getWindow();
        double ox = 0.0, oy = 0.0;
        owner->getActualPos(ox, oy);
        const double ratio = owner->getPixelRatio();
        return {ox + x / ratio, oy + y / ratio};
    }
    // A click on a view of any of the editor's windows (popups included).
    void clickAnywhere(CView* target) {
        CWindowRenderer* owner = target->getWindow();
        ASSERT_NE(owner, nullptr);
        auto* ownerSurface = dynamic_cast<CHeadlessSurface*>(owner->getSurface());
        ASSERT_NE(ownerSurface, nullptr);
        const CViewRect& r = target->getArea()->totalRect();
        const auto [x, y] = screenPoint(target, r.x + r.width / 2.0, r.y + r.height / 2.0);
        ownerSurface->injectMouseMove(x, y);
        platform.pointer.setButtons(CPlatformPointer::kButtonLeft);
        ownerSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, true, 1);
        platform.pointer.setButtons(0u);
        ownerSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, false, 1);
        // One turn of the host's loop: what the click posted runs.
        context.loop.runReadyDescriptors();
        context.loop.fireTimers();
        paint();
    }
    // The popup window a button opened (its first child that is one).
    CObject* popupOf(CView* opener) const {
        for (CObject* child : opener->getChildren())
            if (child->findObject(CString(".window-renderer"))) return child;
        return nullptr;
    }
    // Clicks the button at buttonPath as a user does and gives the popup
    // window it opened; null when there is no such button or popup.
    CObject* openPopup(const char* buttonPath) {
        auto* button = dynamic_cast<CView*>(find(buttonPath));
        if (!button) return nullptr;
        click(button);
        paint();
        return popupOf(button);
    }
    // Opens the colours window from the settings popup's "Colours..." button
    // as a user does; its root, null when any step fails.
    CObject* openColoursWindow() {
        CObject* popup = openPopup("ui.main-window.header.controls.settings");
        auto* button = popup ? dynamic_cast<CView*>(popup->findObject(CString(".style-row.colors"))) : nullptr;
        if (!button) return nullptr;
        clickAnywhere(button);
        return childHolding(rootView(), ".c.picker");
    }
    void press(bool down) {
        platform.pointer.setButtons(down ? CPlatformPointer::kButtonLeft : 0u);
        surface->injectMouseButton(CWindowEventArgs::kButtonLeft, down, 1);
    }
    // Opens the preset manager as a user does (after the audio side's
    // news): its root, and its lists' views in *banks and *presets; null
    // when any of them is missing.
    CObject* openPresetManager(CTextView** banks, CTextView** presets) {
        settle();
        CObject* manager = openPopup("ui.main-window.header.controls.presets");
        if (!manager) return nullptr;
        settle();
        *banks = dynamic_cast<CTextView*>(manager->findObject(CString(".c.banks.frame.list")));
        *presets = dynamic_cast<CTextView*>(manager->findObject(CString(".c.presets.frame.list")));
        return *banks && *presets ? manager : nullptr;
    }
    // A click on row index of a list in a popup window.
    void clickRow(CTextView* list, std::int32_t index) {
        const CTextParagraph& row = list->getTextWrapper()->getParagraph(index);
        const CViewRect& area = list->getArea()->totalRect();
        CWindowRenderer* listWindow = list->getWindow();
        ASSERT_NE(listWindow, nullptr);
        auto* listSurface = dynamic_cast<CHeadlessSurface*>(listWindow->getSurface());
        ASSERT_NE(listSurface, nullptr);
        double originX = 0.0, originY = 0.0;
        listWindow->getActualPos(originX, originY);
        listSurface->injectMouseMove(originX + area.x + area.width / 2.0, originY + area.y + row.y + row.height / 2.0);
        platform.pointer.setButtons(CPlatformPointer::kButtonLeft);
        listSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, true, 1);
        platform.pointer.setButtons(0u);
        listSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, false, 1);
        paint();
    }
    // The host calls for one parameter id: 'b', 'p', 'e' in order.
    std::string kindsOf(std::int64_t id) const {
        std::string kinds;
        for (const auto& call : host->handler.calls)
            if (call.id == id && (call.kind == 'b' || call.kind == 'p' || call.kind == 'e')) kinds += call.kind;
        return kinds;
    }

    std::string logText() const {
        std::string text;
        for (const std::string& line : log.lines) text += line + "\n";
        return text;
    }

    uiparamlink::LogLines log;
    wrappertest::CTempAppData appData;
    CHeadlessPlatform platform;
    ProductEditorLoopContext context;
    Frame frame;
    std::unique_ptr<Adaptor> host;
    IPlugView* view = nullptr;
    CAudioWrapperVST3Editor* editor = nullptr;
    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(ProductEditorTest, TheShippedEditorLoadsAndPaintsWithoutComplaints) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(surface->getFrame().width, 748.0);
    EXPECT_EQ(surface->getFrame().height, 192.0);
    // Hovering a knob builds its label ring from the run-time templates.
    surface->injectMouseMove(centreOf(dynamic_cast<CView*>(find("ui.main-window.body.knobs.modulation.depth.knob-base")))
                                 .first,
                             centreOf(dynamic_cast<CView*>(find("ui.main-window.body.knobs.modulation.depth.knob-base")))
                                 .second);
    paint();
    EXPECT_NE(find("ui.main-window.body.knobs.modulation.depth.knob-base.knob-labels"), nullptr) << logText();
    paint();
    // Titles that follow other objects: the scheme's name, the A/B copy
    // direction, the UI scale.
    const std::pair<const char*, const char*> titles[] = {
        {"ui.main-window.header.controls.selector.title", "Default"},
        {"ui.main-window.header.controls.ab-copy.labels.a", "A"},
        {"ui.main-window.header.controls.ab-copy.labels.b", "B"},
    };
    for (const auto& [path, title] : titles) {
        CObject* caption = find(path);
        ASSERT_NE(caption, nullptr) << path;
        EXPECT_EQ(wrappertest::toStd(caption->getAttrStr("title")), title) << path;
    }
    // Each knob's range captions show the two ends of its range.
    for (const char* knob : {"modulation.freq", "modulation.depth", "modulation.delay", "modulation.feedback",
                             "tone.wetcut", "tone.drymix", "tone.outgain"}) {
        const std::string labels = std::string("ui.main-window.body.knobs.") + knob + ".labels.";
        CObject* low = find((labels + "label-min").c_str());
        CObject* high = find((labels + "label-max").c_str());
        ASSERT_TRUE(low && high) << knob;
        EXPECT_FALSE(low->getAttrStr("title").isEmpty()) << knob;
        EXPECT_NE(wrappertest::toStd(low->getAttrStr("title")), wrappertest::toStd(high->getAttrStr("title")))
            << knob;
    }
    for (const char* complaint : {"Creating CObject", "Target object not found", "Range not found", "Color not found",
                                  "NULL pointer usage detected!", "WRONG COLOR INDEX", "Run-time template",
                                  "not found", "Unable to", "Unknown event", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}

// ---------------------------------------------------------------------------
// Parameters through their controls
// ---------------------------------------------------------------------------

TEST_F(ProductEditorTest, EveryExportedParameterIsEditedThroughItsControl) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* extName;
        const char* control;
        bool isKnob;  // dragged; else clicked
    };
    const Case cases[] = {
        {"Freq", "ui.main-window.body.knobs.modulation.freq.knob-base", true},
        {"Depth", "ui.main-window.body.knobs.modulation.depth.knob-base", true},
        {"Delay", "ui.main-window.body.knobs.modulation.delay.knob-base", true},
        {"Feedbk", "ui.main-window.body.knobs.modulation.feedback.knob-base", true},
        {"WetCut", "ui.main-window.body.knobs.tone.wetcut.knob-base", true},
        {"DryMix", "ui.main-window.body.knobs.tone.drymix.knob-base", true},
        {"OutGain", "ui.main-window.body.knobs.tone.outgain.knob-base", true},
        {"Bypass", "ui.main-window.header.controls.bypass", false},
    };
    ASSERT_EQ(instance().exportedCount(), 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extName);
        auto* control = dynamic_cast<CView*>(find(c.control));
        ASSERT_NE(control, nullptr);
        const std::int64_t id = instance().idOf(c.extName);
        ASSERT_GE(id, 0);
        host->handler.calls.clear();
        // WetCut starts at its top ("Off"): it is dragged down, the others up.
        if (c.isKnob) {
            drag(control, std::string(c.extName) == "WetCut" ? 30.0 : -30.0);
        } else {
            click(control);
        }
        paint();
        const std::string kinds = kindsOf(id);
        ASSERT_GE(kinds.size(), 3u) << kinds << "\n" << logText();
        EXPECT_EQ(kinds.front(), 'b') << kinds;
        EXPECT_EQ(kinds.back(), 'e') << kinds;
        EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
        // Nothing else was edited.
        for (const auto& call : host->handler.calls) {
            if (call.kind == 'b') {
                EXPECT_EQ(call.id, id);
            }
        }
    }
}

TEST_F(ProductEditorTest, AValueTypedIntoAKnobsReadoutReachesTheHostAsOneEdit) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    auto* readout = dynamic_cast<CView*>(find("ui.main-window.body.knobs.modulation.depth.knob-base.readout"));
    ASSERT_NE(readout, nullptr);
    const std::int64_t id = instance().idOf("Depth");
    host->handler.calls.clear();
    click(readout);
    paint();
    for (const std::int32_t key : {std::int32_t('1'), std::int32_t('2'), std::int32_t(CTextWrapper::kKeyReturn)}) {
        EXPECT_TRUE(surface->injectKeyPress(key));
    }
    paint();
    EXPECT_EQ(kindsOf(id), "bpe") << logText();
    // 12 of 30 ms through the time converter's square law.
    double performed = -1.0;
    for (const auto& call : host->handler.calls)
        if (call.id == id && call.kind == 'p') performed = call.value;
    EXPECT_NEAR(performed, std::sqrt(12.0 / 30.0), 1e-9);
}

// A number typed with an exponent past a double's range is taken as
// infinity, and so as the parameter's end, however many digits the exponent
// has (a 32-bit counter once wrapped 5e4294967296 round to 5 ms).
TEST_F(ProductEditorTest, ATypedNumberWithAHugeExponentSetsTheParametersEnd) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    auto* readout = dynamic_cast<CView*>(find("ui.main-window.body.knobs.modulation.depth.knob-base.readout"));
    ASSERT_NE(readout, nullptr);
    const std::int64_t id = instance().idOf("Depth");
    struct Case {
        const char* typed;
        double normalized;  // 0 to 30 ms
    };
    const Case cases[] = {{"5e4294967296", 1.0}, {"1e-4294967296", 0.0}, {"1e2147483648", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        click(readout);
        paint();
        host->handler.calls.clear();
        EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeySelectAll));
        for (const char* k = c.typed; *k; ++k) EXPECT_TRUE(surface->injectKeyPress(std::int32_t(*k)));
        EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeyReturn));
        paint();
        EXPECT_EQ(kindsOf(id), "bpe") << logText();
        double performed = -1.0;
        for (const auto& call : host->handler.calls)
            if (call.id == id && call.kind == 'p') performed = call.value;
        EXPECT_EQ(performed, c.normalized);
    }
}

// A paste far longer than a readout holds is cut to the readout's length,
// so the editor does not lay out a megabyte of glyphs.
TEST_F(ProductEditorTest, APasteIntoAReadoutIsCutToItsLength) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    auto* readout = dynamic_cast<CReadOutAlt*>(find("ui.main-window.body.knobs.modulation.depth.knob-base.readout"));
    ASSERT_NE(readout, nullptr);
    click(readout);
    paint();
    setClipboardText(CString(std::string(1 << 20, '7').c_str()));
    EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeySelectAll));
    EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeyPaste));
    paint();
    const std::int32_t length = readout->getAttrStr("title").length();
    EXPECT_GT(length, 0);
    EXPECT_LE(length, 64);
    EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeyEscape));
}

// Preset names are the user's text: a name that starts with the unavailable
// marker or holds a style tag shows as written, in the name field and in the
// preset list, and stays choosable there.
TEST_F(ProductEditorTest, PresetNamesShowAsTextAndStayChoosable) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    auto* name = dynamic_cast<CTextView*>(find("ui.main-window.header.controls.instance-preset-selector.preset-name.readout"));
    ASSERT_NE(name, nullptr);
    auto* next = dynamic_cast<CView*>(find("ui.main-window.header.controls.instance-preset-selector.next"));
    ASSERT_NE(next, nullptr);
    auto* button = dynamic_cast<CView*>(find("ui.main-window.header.controls.preset-list"));
    ASSERT_NE(button, nullptr);
    struct Case {
        const char* name;
        const char* shown;
    };
    const Case cases[] = {{"[N/A]Pad", "[N/A ]Pad"}, {"[B]Bold[/B] pad", "[B ]Bold[/B ] pad"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The user renames the current program (the first) in the name field.
        ASSERT_EQ(wrappertest::errorLines(name->setAttributeRaw(CString("title"), CString(c.name), true)), "");
        ASSERT_EQ(wrappertest::errorLines(name->fireEvent(CString("text-changed"), false)), "");
        settle();
        EXPECT_EQ(wrappertest::toStd(name->getAttrStr("title")), c.shown);
        ASSERT_EQ(name->getTextWrapper()->getParagraphCount(), 1);
        EXPECT_FALSE(name->getTextWrapper()->getParagraph(0).disabled);
        EXPECT_EQ(wrappertest::toStd(name->getTextWrapper()->getParagraph(0).displayText), c.shown);
        // An edit that ends on the name as shown renames nothing.
        ASSERT_EQ(wrappertest::errorLines(name->fireEvent(CString("text-changed"), false)), "");
        settle();
        EXPECT_EQ(wrappertest::toStd(name->getAttrStr("title")), c.shown);

        // The preset list button's Session Bank shows it as written, and
        // choosable.
        auto* presets = dynamic_cast<CDynListPresets*>(find("ui.preset-list"));
        ASSERT_NE(presets, nullptr);
        CStringArray rows;
        presets->getItemTexts(CDynListPresets::kSessionListId, rows);
        ASSERT_GE(rows.count(), 1);
        EXPECT_EQ(wrappertest::toStd(rows[0]), c.shown);
        EXPECT_TRUE(CValueList::isItemEnabled(rows[0]));
        EXPECT_FALSE(presets->isItemDisabled(CDynListPresets::kSessionListId, 0));
    }
}

TEST_F(ProductEditorTest, ThePresetListButtonListsTheBanksAndActivatesAChoice) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    auto* button = dynamic_cast<CView*>(find("ui.main-window.header.controls.preset-list"));
    ASSERT_NE(button, nullptr);
    click(button);
    paint();
    auto* list = dynamic_cast<CTextView*>(openedBelow(button, ".list"));
    ASSERT_NE(list, nullptr) << logText();
    ASSERT_GE(list->getTextWrapper()->getParagraphCount(), 2);
    EXPECT_EQ(wrappertest::toStd(list->getTextWrapper()->getParagraph(0).displayText), "Session Bank");
    EXPECT_EQ(wrappertest::toStd(list->getTextWrapper()->getParagraph(1).displayText), "Factory ROM");
    // "Factory ROM" opens its presets beside it; a click on the third,
    // "Wide Stereo", makes it the instance's program.
    clickRow(list, 1);
    auto* presets = dynamic_cast<CTextView*>(openedBelow(list, ".list"));
    ASSERT_NE(presets, nullptr) << logText();
    ASSERT_GE(presets->getTextWrapper()->getParagraphCount(), 10);
    EXPECT_EQ(wrappertest::toStd(presets->getTextWrapper()->getParagraph(2).displayText), "Wide Stereo");
    clickRow(presets, 2);
    settle();
    auto* name = find("ui.main-window.header.controls.instance-preset-selector.preset-name.readout");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(wrappertest::toStd(name->getAttrStr("title")), "Wide Stereo") << logText();
    for (const char* complaint : {"not found", "Unable to", "Unknown event", "Creating CObject", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}

TEST_F(ProductEditorTest, TheInstanceSelectorStepsThroughTheTenProgramsAndWraps) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    auto* next = dynamic_cast<CView*>(find("ui.main-window.header.controls.instance-preset-selector.next"));
    auto* prev = dynamic_cast<CView*>(find("ui.main-window.header.controls.instance-preset-selector.prev"));
    ASSERT_TRUE(next && prev);
    // The program parameter reports program i of the ten as i / 9; the host
    // may hear the same program more than once per step, each time as one
    // whole gesture.
    auto programValues = [&] {
        std::vector<double> values;
        for (const auto& call : host->handler.calls)
            if (call.id == CAudioWrapperVST3::kProgramListId && call.kind == 'p' &&
                (values.empty() || values.back() != call.value))
                values.push_back(call.value);
        return values;
    };
    auto balanced = [&] {
        const std::string kinds = kindsOf(CAudioWrapperVST3::kProgramListId);
        if (kinds.empty() || kinds.size() % 3 != 0) return false;
        for (std::size_t i = 0; i < kinds.size(); i += 3)
            if (kinds.compare(i, 3, "bpe") != 0) return false;
        return true;
    };
    settle();
    host->handler.calls.clear();
    for (int i = 0; i < 10; ++i) {
        click(next);
        settle();
    }
    std::vector<double> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back(double(i % 10) / 9.0);
    const std::vector<double> stepped = programValues();
    ASSERT_EQ(stepped.size(), expected.size()) << logText();
    for (std::size_t i = 0; i < stepped.size(); ++i) {
        EXPECT_NEAR(stepped[i], expected[i], 1e-9) << i;
    }
    EXPECT_TRUE(balanced()) << kindsOf(CAudioWrapperVST3::kProgramListId);
    // Back from the first program wraps to the last; the shown name follows.
    host->handler.calls.clear();
    click(prev);
    settle();
    ASSERT_EQ(programValues().size(), 1u);
    EXPECT_NEAR(programValues().front(), 1.0, 1e-9);
    auto* readout = find("ui.main-window.header.controls.instance-preset-selector.preset-name.readout");
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(wrappertest::toStd(readout->getAttrStr("title")), "Deep Space");
}

TEST_F(ProductEditorTest, ThePresetManagerOpensAndShowsItsErrorsInMessageWindows) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    CObject* manager = openPopup("ui.main-window.header.controls.presets");
    ASSERT_NE(manager, nullptr) << logText();
    auto* managerWindow = dynamic_cast<CWindowRenderer*>(manager->findObject(CString(".window-renderer")));
    ASSERT_TRUE(managerWindow && managerWindow->isOpen());
    // The bank list starts with the instance's two banks.
    CObject* banks = manager->findObject(CString(".bank-items"));
    ASSERT_NE(banks, nullptr);
    auto* bankList = dynamic_cast<CValueList*>(banks);
    ASSERT_NE(bankList, nullptr);
    ASSERT_GE(bankList->getItems().count(), 2);
    EXPECT_EQ(wrappertest::toStd(*bankList->getItems().at(0)), "Session Bank");
    EXPECT_EQ(wrappertest::toStd(*bankList->getItems().at(1)), "Factory ROM");

    // A failed bank load shows its message in a window of its own.
    const int before = platform.getSurfaces().count();
    auto* managerView = dynamic_cast<CView*>(manager);
    ASSERT_NE(managerView, nullptr);
    ASSERT_EQ(wrappertest::errorLines(managerView->runCommand(CString("error-bank-load"), nullptr)), "");
    paint();
    EXPECT_EQ(platform.getSurfaces().count(), before + 1);
    CObject* message = childHolding(manager, ".message");
    ASSERT_NE(message, nullptr) << logText();
    EXPECT_EQ(titleAt(message, ".title-bar.title"), "Bank file load");
    EXPECT_EQ(titleAt(message, ".message"), "Unsupported file or file read error.");

    // Deleting a bank asks first; the question's confirm button runs the
    // deletion on the manager, which answers without complaint.
    auto* remove = dynamic_cast<CView*>(manager->findObject(CString(".c.banks.buttons.delete")));
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(wrappertest::errorLines(remove->runCommand(CString("mouse-release"), nullptr)), "");
    CObject* question = childHolding(manager, ".buttons.confirm");
    ASSERT_NE(question, nullptr) << logText();
    EXPECT_EQ(titleAt(question, ".title-bar.title"), "Delete bank?");
    EXPECT_EQ(titleAt(question, ".buttons.confirm.title"), "Delete");
    auto* confirm = dynamic_cast<CView*>(question->findObject(CString(".buttons.confirm")));
    ASSERT_EQ(wrappertest::errorLines(confirm->runCommand(CString("mouse-release"), nullptr)), "");
    paint();
    for (const char* complaint : {"not found", "Unable to", "Unknown event", "Creating CObject", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}

// A change that the settings folder cannot take, in the shipped preset
// manager: the user's "Add" opens a message titled after what was changed
// (the shared banks, no file), naming the cause; a change that another
// program's write made pointless is told the same way.
TEST_F(ProductEditorTest, ThePresetManagerTellsWhyAChangeWasNotStored) {
    ASSERT_TRUE(appData.local()->resolveFolders());
    const std::string folder = wrappertest::toStd(appData.local()->getFirstFolder());
    ASSERT_TRUE(std::filesystem::create_directories(folder + "shared-banks/inside"));
    open();
    ASSERT_FALSE(HasFatalFailure());
    CObject* manager = openPopup("ui.main-window.header.controls.presets");
    ASSERT_NE(manager, nullptr) << logText();
    auto* add = dynamic_cast<CView*>(manager->findObject(CString(".c.banks.buttons.add")));
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(wrappertest::errorLines(add->runCommand(CString("mouse-release"), nullptr)), "");
    paint();
    CObject* message = childHolding(manager, ".message");
    ASSERT_NE(message, nullptr) << logText();
    EXPECT_EQ(titleAt(message, ".title-bar.title"), "Shared banks");
    EXPECT_EQ(titleAt(message, ".message"), "Your change was not stored:[BR]the item is a folder.");
    auto* bankList = dynamic_cast<CValueList*>(manager->findObject(CString(".bank-items")));
    ASSERT_NE(bankList, nullptr);
    EXPECT_EQ(bankList->getItems().count(), 2);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "shared-banks/inside"));
    EXPECT_EQ(log.count("was not written: the item is a folder"), 1) << logText();

    // The user closes it.
    auto* ok = dynamic_cast<CView*>(message->findObject(CString(".buttons.ok")));
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(wrappertest::errorLines(ok->runCommand(CString("mouse-release"), nullptr)), "");
    // The window goes at the next turn of the host's loop.
    context.loop.runReadyDescriptors();
    context.loop.fireTimers();
    paint();
    EXPECT_EQ(childHolding(manager, ".message"), nullptr);

    auto* managerView = dynamic_cast<CView*>(manager);
    CAttrMap args;
    args.getOrCreate("message-text")->value.setText(CString("The bank \"b2\" is no longer there."));
    ASSERT_EQ(wrappertest::errorLines(managerView->runCommand(CString("error-change-refused"), &args)), "");
    paint();
    CObject* refused = childHolding(manager, ".message");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(titleAt(refused, ".title-bar.title"), "Shared banks");
    EXPECT_EQ(titleAt(refused, ".message"), "The bank \"b2\" is no longer there.");
}

// Save... of a bank and of a preset to a file the user chose in the file
// dialog, where the file cannot go (a folder has its name; a folder that
// does not exist): the message names the cause under the save's title, and
// nothing is written.
TEST_F(ProductEditorTest, ThePresetManagerTellsWhyAFileWasNotSaved) {
    filetest::TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string folder = temp.path();
    std::filesystem::create_directories(folder + "/taken.cbf");
    ScriptedLauncher launcher;
    launcher.programs.insert("zenity");
    launcher.answers.push_back({folder + "/taken.cbf\n", 0, ""});
    launcher.answers.push_back({folder + "/missing/one.cpf\n", 0, ""});
    open();
    ASSERT_FALSE(HasFatalFailure());
    CTextView *banks = nullptr, *presets = nullptr;
    CObject* manager = openPresetManager(&banks, &presets);
    ASSERT_NE(manager, nullptr) << logText();
    const struct {
        const char* what;
        const char* button;
        const char* title;
        const char* text;
    } cases[] = {
        {"bank", ".c.banks.buttons.save", "Bank file save", "The file was not written:[BR]a folder has that name."},
        {"preset", ".c.presets.buttons.save", "Preset file save",
         "The file was not written:[BR]the folder does not exist."},
    };
    clickRow(banks, 1);  // the Factory ROM
    settle();
    clickRow(presets, 0);
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* save = dynamic_cast<CView*>(manager->findObject(CString(c.button)));
        ASSERT_NE(save, nullptr);
        clickAnywhere(save);
        // The dialog's answer, then the audio side's copy of the bank or
        // preset.
        CObject* message = nullptr;
        for (int turn = 0; turn < 20 && !message; ++turn) {
            context.loop.runReadyDescriptors();
            context.loop.fireTimers();
            settle();
            message = childHolding(manager, ".message");
        }
        ASSERT_NE(message, nullptr) << logText();
        EXPECT_EQ(titleAt(message, ".title-bar.title"), c.title);
        EXPECT_EQ(titleAt(message, ".message"), c.text);
        auto* ok = dynamic_cast<CView*>(message->findObject(CString(".buttons.ok")));
        ASSERT_NE(ok, nullptr);
        clickAnywhere(ok);
        context.loop.runReadyDescriptors();
        context.loop.fireTimers();
        paint();
        ASSERT_EQ(childHolding(manager, ".message"), nullptr);
    }
    EXPECT_EQ(launcher.started.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/taken.cbf"));
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/taken.cbf"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

TEST_F(ProductEditorTest, ControlsFitTheDefaultAndTheSmallestWindowWithoutOverlapping) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    CView* root = rootView();
    ASSERT_NE(root, nullptr);
    for (const auto& [width, height] : {std::pair{748, 192}, std::pair{560, 144}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        ASSERT_EQ(root->setAttrInt(CString("width"), width, true), nullptr);
        ASSERT_EQ(root->setAttrInt(CString("height"), height, true), nullptr);
        ASSERT_EQ(root->updateLayout(), nullptr);
        paint();
        const CViewRect& windowRect = root->getArea()->totalRect();
        EXPECT_EQ(windowRect.width, width);
        EXPECT_EQ(windowRect.height, height);

        std::vector<CView*> controls;
        std::vector<CCaption*> captions;
        collect(root, controls, captions);
        // Seven knobs (their readouts inside), two meters, twelve header
        // buttons.
        EXPECT_EQ(controls.size(), 7u + 2u + 12u);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const CViewRect& a = controls[i]->getArea()->totalRect();
            EXPECT_TRUE(a.width > 0.0 && a.height > 0.0) << nameOf(controls[i]);
            EXPECT_TRUE(a.x >= 0.0 && a.y >= 0.0 && a.x + a.width <= width + 0.01 && a.y + a.height <= height + 0.01)
                << nameOf(controls[i]) << " leaves the window: " << wrappertest::toStd(CViewRect::toText(a));
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const CViewRect& b = controls[j]->getArea()->totalRect();
                EXPECT_FALSE(overlaps(a, b)) << nameOf(controls[i]) << " overlaps " << nameOf(controls[j]);
            }
        }
        for (CCaption* caption : captions) {
            double textWidth = 0.0, textHeight = 0.0;
            caption->measureText(textWidth, textHeight, true);
            const CViewRect& r = caption->getArea()->totalRect();
            EXPECT_LE(textWidth, r.width + 0.01) << nameOf(caption) << " \""
                                                 << wrappertest::toStd(caption->getAttrStr("title")) << "\"";
            EXPECT_LE(textHeight, r.height + 0.01) << nameOf(caption) << " \""
                                                   << wrappertest::toStd(caption->getAttrStr("title")) << "\"";
        }
    }
}

TEST_F(ProductEditorTest, AChosenScaleOf125PercentHoldsOnReopening) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    // The settings popup is a window of its own. Its scale button passes
    // the list's choice, the fifth entry "125%;1.25", to the selector.
    CObject* popup = openPopup("ui.main-window.header.controls.settings");
    ASSERT_NE(popup, nullptr) << logText();
    auto* popupWindow = dynamic_cast<CWindowRenderer*>(popup->findObject(CString(".window-renderer")));
    ASSERT_NE(popupWindow, nullptr);
    ASSERT_NE(popupWindow->getSurface(), nullptr);
    EXPECT_FALSE(popupWindow->getSurface()->isEmbedded());
    EXPECT_NE(popupWindow->getSurface(), surface);
    // Its update line: no check made yet, so no date.
    CObject* lastCheck = popup->findObject(CString(".update-row.last-check-date"));
    ASSERT_NE(lastCheck, nullptr);
    EXPECT_EQ(wrappertest::toStd(lastCheck->getAttrStr("title")), "");
    auto* scaleButton = dynamic_cast<CView*>(popup->findObject(CString(".scale-row.scale.button")));
    ASSERT_NE(scaleButton, nullptr);
    // Its list opens with the seven scales.
    ASSERT_EQ(wrappertest::errorLines(scaleButton->runCommand(CString("mouse-press"), nullptr)), "");
    paint();
    CObject* list = openedBelow(scaleButton, ".list");
    ASSERT_NE(list, nullptr) << logText();
    auto* listView = dynamic_cast<CTextView*>(list);
    ASSERT_NE(listView, nullptr);
    EXPECT_EQ(listView->getTextWrapper()->getParagraphCount(), 7);
    // A click on the fifth row, "125%".
    clickRow(listView, 4);
    for (const char* complaint : {"not found", "Unable to", "Unknown event", "Creating CObject", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
    close();

    open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(surface->getFrame().width, 935.0);
    EXPECT_EQ(surface->getFrame().height, 240.0);
    EXPECT_EQ(window->getPixelRatio(), 1.0);
}


TEST_F(ProductEditorTest, TheSettingsPopupsButtonsChangeTheirSettings) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    CObject* popup = openPopup("ui.main-window.header.controls.settings");
    ASSERT_NE(popup, nullptr) << logText();
    // The toggles flip their global setting, and the button follows; the
    // style switches restyle the editor at once.
    const std::pair<const char*, const char*> toggles[] = {
        {".toggles-row.knob-labels", "show-knob-labels"},
        {".toggles-row.radial-knobs", "radial-knob-mode"},
        {".style-row.shadows", "ui-shadows"},
        {".style-row.spotlight", "ui-spotlight"},
        {".style-row.textures", "ui-textures"},
    };
    for (const auto& [path, name] : toggles) {
        SCOPED_TRACE(name);
        auto* button = dynamic_cast<CView*>(popup->findObject(CString(path)));
        CObject* setting = find((std::string("ui.global-data.") + name).c_str());
        ASSERT_TRUE(button && setting);
        const bool before = setting->getAttrBool(name);
        EXPECT_EQ(button->getAttrBool("is-active"), before);
        clickAnywhere(button);
        EXPECT_EQ(setting->getAttrBool(name), !before) << logText();
        EXPECT_EQ(button->getAttrBool("is-active"), !before);
        if (std::string(name).compare(0, 3, "ui-") == 0) {
            EXPECT_EQ(find("ui.style")->getAttrBool(name), !before);
        }
    }
    // Spotlight and shadows were on and are off now: the light over the
    // window is hidden, and so are shadows.
    EXPECT_TRUE(find("ui.main-window.overlay-global-light")->getAttrBool("is-hidden"));
    EXPECT_TRUE(find("ui.style")->getAttrBool("is-shadow-hidden"));
    // Each frame-rate button shows its rate in full; a click on one makes it
    // the rate the editor renders at.
    const char* const rates[] = {"20", "30", "40", "50", "60", "72"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(rates[i]);
        auto* button = dynamic_cast<CView*>(popup->findObject(CString(".fps-row.fps.button") + CString::fromInt(i)));
        ASSERT_NE(button, nullptr);
        std::vector<CView*> controls;
        std::vector<CCaption*> captions;
        for (CObject* child : button->getChildren()) collect(child, controls, captions);
        ASSERT_EQ(captions.size(), 1u);
        EXPECT_EQ(wrappertest::toStd(captions[0]->getAttrStr("title")), rates[i]);
        double textWidth = 0.0, textHeight = 0.0;
        captions[0]->measureText(textWidth, textHeight, true);
        EXPECT_GT(textWidth, 0.0);
        EXPECT_LE(textWidth, captions[0]->getArea()->totalRect().width + 0.01);
    }
    clickAnywhere(dynamic_cast<CView*>(popup->findObject(CString(".fps-row.fps.button0"))));
    EXPECT_EQ(find("ui.global-data.frames-per-second")->getAttrInt("frames-per-second"), 20) << logText();
    EXPECT_EQ(find("ui.main-window.window-renderer.render-timer")->getAttrInt("fps"), 20);
    // The editor polls the audio side at that rate too.
    auto* poll = dynamic_cast<CUpdateTimer*>(find("ui.interface-client-connector.timer"));
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->getAttrInt("fps"), 20);
    for (const char* complaint : {"not found", "Unable to", "Unknown event", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}


TEST_F(ProductEditorTest, TabMovesTheKeyFocusAlongTheKnobReadouts) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    // Left to right through both panels, then round to the first.
    const char* const order[] = {"modulation.freq", "modulation.depth", "modulation.delay", "modulation.feedback",
                                 "tone.wetcut",     "tone.drymix",      "tone.outgain",     "modulation.freq"};
    auto readout = [&](const char* cell) {
        return dynamic_cast<CView*>(find((std::string("ui.main-window.body.knobs.") + cell + ".knob-base.readout").c_str()));
    };
    click(readout(order[0]));
    paint();
    ASSERT_EQ(window->getKeyFocusView(), readout(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
        EXPECT_TRUE(surface->injectKeyPress(CTextWrapper::kKeyTab));
        paint();
        CView* focus = window->getKeyFocusView();
        EXPECT_EQ(focus, readout(order[i])) << order[i] << " but " << (focus ? nameOf(focus) : "none");
    }
}


TEST_F(ProductEditorTest, EveryWindowsControlsAndButtonTitlesFitIt) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    // The main window, the settings popup and the preset manager, opened
    // the way a user opens them.
    std::vector<CView*> roots = {rootView()};
    for (const char* opener : {"ui.main-window.header.controls.settings", "ui.main-window.header.controls.presets"}) {
        auto* popup = dynamic_cast<CView*>(openPopup(opener));
        ASSERT_NE(popup, nullptr) << opener << "\n" << logText();
        roots.push_back(popup);
    }
    for (CView* root : roots) {
        SCOPED_TRACE(nameOf(root));
        const CViewRect& window = root->getArea()->totalRect();
        std::vector<CView*> controls;
        std::vector<CCaption*> unused;
        collect(root, controls, unused);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const CViewRect& a = controls[i]->getArea()->totalRect();
            EXPECT_TRUE(a.x >= window.x - 0.01 && a.y >= window.y - 0.01 &&
                        a.x + a.width <= window.x + window.width + 0.01 &&
                        a.y + a.height <= window.y + window.height + 0.01)
                << nameOf(controls[i]) << " leaves the window: " << wrappertest::toStd(CViewRect::toText(a));
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                EXPECT_FALSE(overlaps(a, controls[j]->getArea()->totalRect()))
                    << nameOf(controls[i]) << " overlaps " << nameOf(controls[j]);
            }
        }
        std::vector<CCaption*> captions;
        collectCaptions(root, true, captions);
        for (CCaption* caption : captions) {
            double textWidth = 0.0, textHeight = 0.0;
            caption->measureText(textWidth, textHeight, true);
            const CViewRect& r = caption->getArea()->totalRect();
            EXPECT_LE(textWidth, r.width + 0.01) << nameOf(caption) << " \""
                                                 << wrappertest::toStd(caption->getAttrStr("title")) << "\"";
        }
    }
}


TEST_F(ProductEditorTest, APopupListMarksTheRowUnderThePointer) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    CObject* popup = openPopup("ui.main-window.header.controls.selector");
    ASSERT_NE(popup, nullptr) << logText();
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    CWindowRenderer* listWindow = list->getWindow();
    auto* listSurface = dynamic_cast<CHeadlessSurface*>(listWindow->getSurface());
    ASSERT_NE(listSurface, nullptr);
    // The second row's pixels, away from the pointer and under it.
    const CTextParagraph& row = list->getTextWrapper()->getParagraph(1);
    const CViewRect& area = list->getArea()->totalRect();
    auto rowPixels = [&] {
        const CPlatformRect frame = listSurface->getFrame();
        listSurface->injectPaint(CPlatformRect{0.0, 0.0, frame.width, frame.height});
        std::vector<std::uint32_t> pixels;
        for (int y = int(area.y + row.y); y < int(area.y + row.y + row.height); ++y)
            for (int x = int(area.x); x < int(area.x + area.width); ++x) pixels.push_back(listSurface->pixelAt(x, y));
        return pixels;
    };
    double originX = 0.0, originY = 0.0;
    listWindow->getActualPos(originX, originY);
    listSurface->injectMouseMove(originX + area.x + area.width / 2.0, originY + area.y + area.height - 1.0);
    paint();
    const std::vector<std::uint32_t> away = rowPixels();
    listSurface->injectMouseMove(originX + area.x + area.width / 2.0, originY + area.y + row.y + row.height / 2.0);
    paint();
    EXPECT_TRUE(rowPixels() != away) << "the row under the pointer is not marked";
    for (const char* complaint : {"not found", "WRONG COLOR INDEX"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}


TEST_F(ProductEditorTest, ThePresetManagerMarksTheChosenPreset) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    CObject* manager = openPopup("ui.main-window.header.controls.presets");
    settle();
    ASSERT_NE(manager, nullptr) << logText();
    auto* list = dynamic_cast<CTextView*>(manager->findObject(CString(".c.presets.frame.list")));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->getTextWrapper()->getParagraphCount(), 3);
    CWindowRenderer* managerWindow = list->getWindow();
    auto* managerSurface = dynamic_cast<CHeadlessSurface*>(managerWindow->getSurface());
    ASSERT_NE(managerSurface, nullptr);
    const CViewRect& area = list->getArea()->totalRect();
    auto rowPixels = [&] {
        const CTextParagraph& row = list->getTextWrapper()->getParagraph(2);
        const CPlatformRect frame = managerSurface->getFrame();
        managerSurface->injectPaint(CPlatformRect{0.0, 0.0, frame.width, frame.height});
        std::vector<std::uint32_t> pixels;
        for (int y = int(area.y + row.y); y < int(area.y + row.y + row.height); ++y)
            for (int x = int(area.x); x < int(area.x + area.width); ++x) pixels.push_back(managerSurface->pixelAt(x, y));
        return pixels;
    };
    const std::vector<std::uint32_t> before = rowPixels();
    clickRow(list, 2);
    // The pointer leaves the list: what stays marked is the choice.
    double originX = 0.0, originY = 0.0;
    managerWindow->getActualPos(originX, originY);
    managerSurface->injectMouseMove(originX + 2.0, originY + 2.0);
    paint();
    EXPECT_EQ(list->getTextWrapper()->selectedParagraph, 2);
    EXPECT_TRUE(rowPixels() != before) << "the chosen preset's row looks as before";
}


TEST_F(ProductEditorTest, TheUpdateCheckOpensTheVersionPageAndShowsTheDate) {
    ScriptedLauncher launcher;
    launcher.programs.insert("xdg-open");
    launcher.defaultStatus = 0;
    open();
    ASSERT_FALSE(HasFatalFailure());
    CObject* popup = openPopup("ui.main-window.header.controls.settings");
    ASSERT_NE(popup, nullptr) << logText();
    auto* check = dynamic_cast<CView*>(popup->findObject(CString(".update-row.check-update")));
    ASSERT_TRUE(check && popup->findObject(CString(".update-row.last-check-date")));
    clickAnywhere(check);
    for (int turn = 0; turn < 4; ++turn) {
        context.loop.runReadyDescriptors();
        context.loop.fireTimers();
    }
    ASSERT_EQ(launcher.started.size(), 1u) << logText();
    EXPECT_EQ(launcher.started[0],
              (std::vector<std::string>{"xdg-open", "https://www.example.com/ondalis/version-check"}));
    // The popup closed after the check; opened again, it shows the date.
    auto* settings = dynamic_cast<CView*>(find("ui.main-window.header.controls.settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(popupOf(settings), nullptr) << "the settings popup stays open";
    popup = openPopup("ui.main-window.header.controls.settings");
    ASSERT_NE(popup, nullptr) << logText();
    CObject* date = popup->findObject(CString(".update-row.last-check-date"));
    ASSERT_NE(date, nullptr);
    const std::string shown = wrappertest::toStd(date->getAttrStr("title"));
    const std::string lead = "(last checked on ";
    EXPECT_EQ(shown.compare(0, lead.size(), lead), 0) << shown;
    EXPECT_GT(shown.size(), lead.size() + 1) << shown;
    EXPECT_EQ(shown.back(), ')') << shown;
}


TEST_F(ProductEditorTest, AHoveredKnobShowsItsWholeLabelRing) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    for (const char* cell : {"modulation.freq", "modulation.delay", "tone.outgain"}) {
        SCOPED_TRACE(cell);
        const std::string knobPath = std::string("ui.main-window.body.knobs.") + cell + ".knob-base";
        auto* knob = dynamic_cast<CView*>(find(knobPath.c_str()));
        ASSERT_NE(knob, nullptr);
        const auto [x, y] = centreOf(knob);
        surface->injectMouseMove(x, y);
        for (int i = 0; i < 10; ++i) {
            platform.advance(50);
            paint();
        }
        auto* ring = dynamic_cast<CView*>(find((knobPath + ".knob-labels").c_str()));
        ASSERT_NE(ring, nullptr) << logText();
        std::vector<CView*> controls;
        std::vector<CCaption*> labels;
        collect(ring, controls, labels);
        EXPECT_EQ(labels.size(), 7u);
        // Each label is seen whole: nothing of it is cut away by the knob's
        // cell or its panel.
        for (CCaption* label : labels) {
            const CViewRect& total = label->getArea()->totalRect();
            const CViewRect& clip = label->getArea()->clipRect();
            EXPECT_TRUE(total.width > 0.0 && std::fabs(clip.width - total.width) < 0.01 &&
                        std::fabs(clip.height - total.height) < 0.01)
                << nameOf(label) << " \"" << wrappertest::toStd(label->getAttrStr("title")) << "\" "
                << wrappertest::toStd(CViewRect::toText(total)) << " shows only "
                << wrappertest::toStd(CViewRect::toText(clip));
        }
    }
}


// What the label ring adds to a hovered knob, at UI scales 1 and 2: the
// editor with the pointer over each knob, the ring on, compared pixel by
// pixel with the same with the ring off ("show-knob-labels", as the settings
// popup's toggle sets it). The ring (its texts and backdrop) leaves every
// knob's ticks, its own included (they end 22.5 units from a knob's centre,
// on which the knob's 48-unit pictures are centred), every knob's title,
// readout and range captions and the panels' captions as they were; it is
// centred on the knob as drawn, as is the circle the knob's hover goes by.
TEST_F(ProductEditorTest, AHoveredKnobsLabelRingCoversNoOtherKnobNorAnyTitleReadoutOrRange) {
    const std::vector<std::string> cells = {"modulation.freq", "modulation.depth", "modulation.delay",
                                            "modulation.feedback", "tone.wetcut", "tone.drymix", "tone.outgain"};
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        appData.setLocal("ui-scale", scale);
        open();
        ASSERT_FALSE(HasFatalFailure());
        settle();
        const double s = std::atof(scale);
        const int width = int(surface->getFrame().width * window->getPixelRatio());
        const int height = int(surface->getFrame().height * window->getPixelRatio());
        auto pixels = [&] {
            std::vector<std::uint32_t> all(std::size_t(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) all[std::size_t(y) * width + x] = surface->pixelAt(x, y);
            return all;
        };
        auto run = [&] {
            for (int i = 0; i < 10; ++i) {
                platform.advance(50);
                paint();
            }
        };
        // A change the eye sees: some channel moves by more than 8 of 255
        // (resampled pictures leave faint traces a level or two deep).
        auto differs = [](std::uint32_t a, std::uint32_t b) {
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)) > 8) return true;
            return false;
        };
        // Where a caption's text is inked: what blanking its title changes.
        struct Box {
            int x0, y0, x1, y1;
            bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
        };
        auto inkOf = [&](CCaption* caption) {
            const std::vector<std::uint32_t> shown = pixels();
            const CString title = caption->getAttrStr("title");
            EXPECT_EQ(caption->setAttributeRaw(CString("title"), CString::emptyString, true), nullptr);
            run();
            const std::vector<std::uint32_t> blank = pixels();
            EXPECT_EQ(caption->setAttributeRaw(CString("title"), title, true), nullptr);
            run();
            Box ink{width, height, -1, -1};
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (differs(shown[std::size_t(y) * width + x], blank[std::size_t(y) * width + x])) {
                        ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                        ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
                    }
            EXPECT_GE(ink.x1, ink.x0) << nameOf(caption) << " shows no text";
            return ink;
        };
        auto boxOf = [](CView* view) {
            const CViewRect& r = view->getArea()->totalRect();
            return Box{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.x + r.width)) - 1,
                       int(std::ceil(r.y + r.height)) - 1};
        };
        // What the ring must leave as it is: texts and the knobs' centres.
        std::vector<std::pair<std::string, Box>> keep;
        std::vector<std::pair<double, double>> centres;
        for (const char* panel : {"modulation", "tone"}) {
            auto* caption = dynamic_cast<CCaption*>(find((std::string("ui.main-window.body.knobs.") + panel + ".caption").c_str()));
            ASSERT_NE(caption, nullptr);
            keep.push_back({nameOf(caption), inkOf(caption)});
        }
        for (const std::string& cell : cells) {
            const std::string path = "ui.main-window.body.knobs." + cell;
            auto* title = dynamic_cast<CCaption*>(find((path + ".name").c_str()));
            auto* knob = dynamic_cast<CKnob*>(find((path + ".knob-base").c_str()));
            ASSERT_TRUE(title && knob);
            keep.push_back({nameOf(title), inkOf(title)});
            for (const char* part : {".knob-base.readout", ".labels.label-min", ".labels.label-max"}) {
                auto* view = dynamic_cast<CView*>(find((path + part).c_str()));
                ASSERT_NE(view, nullptr) << path << part;
                keep.push_back({nameOf(view), boxOf(view)});
            }
            centres.push_back({knob->getImageX() + 24.0 * s, knob->getImageY() + 24.0 * s});
        }
        ASSERT_FALSE(HasFailure());
        double originX = 0.0, originY = 0.0;
        window->getActualPos(originX, originY);
        CObject* showLabels = find("ui.global-data.show-knob-labels");
        ASSERT_NE(showLabels, nullptr);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            SCOPED_TRACE(cells[k]);
            const std::string path = "ui.main-window.body.knobs." + cells[k] + ".knob-base";
            auto* knob = dynamic_cast<CKnob*>(find(path.c_str()));
            // Plain variables, not a structured binding: the lambda below captures
            // them, which clang 14 does not allow of a binding.
            const double cx = centres[k].first, cy = centres[k].second;
            const double ratio = window->getPixelRatio();
            auto hover = [&](bool ring) {
                surface->injectMouseMove(originX + 1.0, originY + 1.0);
                run();
                EXPECT_EQ(showLabels->setAttrInt(CString("show-knob-labels"), ring ? 1 : 0, true), nullptr);
                surface->injectMouseMove(originX + cx / ratio, originY + cy / ratio);
                run();
            };
            hover(false);
            ASSERT_TRUE(knob->isHovered());
            ASSERT_EQ(find((path + ".knob-labels").c_str()), nullptr);
            const std::vector<std::uint32_t> before = pixels();
            hover(true);
            auto* ring = dynamic_cast<CView*>(find((path + ".knob-labels").c_str()));
            ASSERT_NE(ring, nullptr) << logText();
            // Centred on the knob as drawn: the ring, and the circle the
            // hover and the drags go by.
            const CViewRect& r = ring->getArea()->totalRect();
            const CViewRect& own = knob->getArea()->totalRect();
            EXPECT_NEAR(r.x + r.width / 2.0, cx, 0.51);
            EXPECT_NEAR(r.y + r.height / 2.0, cy, 0.51);
            EXPECT_NEAR(own.x + knob->getHitX(), cx, 0.51);
            EXPECT_NEAR(own.y + knob->getHitY(), cy, 0.51);
            std::vector<CView*> controls;
            std::vector<CCaption*> labels;
            collect(ring, controls, labels);
            ASSERT_EQ(labels.size(), 7u);
            for (std::size_t i = 0; i + 1 < labels.size(); ++i)
                EXPECT_FALSE(overlaps(labels[i]->getArea()->totalRect(), labels[i + 1]->getArea()->totalRect()))
                    << wrappertest::toStd(labels[i]->getAttrStr("title"));
            const std::vector<std::uint32_t> after = pixels();
            int shown = 0;
            std::vector<std::string> covered;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (!differs(before[std::size_t(y) * width + x], after[std::size_t(y) * width + x])) continue;
                    ++shown;
                    const double px = x + 0.5, py = y + 0.5;
                    for (std::size_t j = 0; j < centres.size(); ++j) {
                        const double d = std::hypot(px - centres[j].first, py - centres[j].second);
                        if (d <= 22.5 * s)
                            covered.push_back((j == k ? "its own ticks at " : "the ticks of " + cells[j] + " at ") +
                                              std::to_string(x) + "," + std::to_string(y));
                    }
                    for (const auto& [name, box] : keep)
                        if (box.holds(x, y)) covered.push_back(name + " at " + std::to_string(x) + "," + std::to_string(y));
                }
            }
            EXPECT_GT(shown, 0);
            EXPECT_TRUE(covered.empty()) << covered.size() << " pixels, first: " << covered.front();
        }
        close();
    }
}


// ---------------------------------------------------------------------------
// Lists that scroll
// ---------------------------------------------------------------------------

// Rows are brought into a list's visible part as a user does: by turns of
// the wheel over the list, or by dragging its scroller bar's thumb. A row
// counts as shown when its rectangle lies inside the list's clip.
class ShippedListScrollTest : public ProductEditorTest {
protected:
    enum Way { kWheel, kScroller };
    // The large store: banks of presets each.
    static constexpr int kBanks = 45, kPresets = 40;

    void expectNoComplaints() {
        for (const char* complaint : {"not found", "Unable to", "Unknown event", "Creating CObject", "rror"}) {
            EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
        }
    }

    // The factory bank's names, in the order of its table.
    static std::vector<std::string> factoryNames() {
        return {"Default",        "Subtle Doubler",  "Wide Stereo",   "Slow Lush",     "Fast Vibrato",
                "Resonant Sweep", "Hollow Feedback", "Dark Ensemble", "Twelve String", "Deep Space"};
    }
    static std::string bankName(int b) { return "Bank " + std::to_string(b + 1); }
    static std::string presetName(int b, int p) { return "B" + std::to_string(b + 1) + " P" + std::to_string(p + 1); }

    // banks banks of count presets each as the shared-bank store holds
    // them, each preset the data of a factory preset under its own name.
    void storeSharedBanks(int banks, int count) {
        CAudioParamRegistry* registry = instance().plugin->paramRegistry;
        ASSERT_NE(registry, nullptr);
        std::vector<CAudioPresetBank> made(banks);
        for (int b = 0; b < banks; ++b) {
            made[b].name = CString(bankName(b).c_str());
            for (int p = 0; p < count; ++p) {
                CAudioPreset preset = wrappertest::acquiredPresetOf(registry, true, p % 10);
                preset.name = CString(("Onds:" + presetName(b, p)).c_str());
                made[b].presets.addCopy(preset);
            }
        }
        ASSERT_TRUE(CAppData::localStore()->write(CString("shared-banks"), paramtest::bankListItem(made), nullptr,
                                                  CAppData::kChunkList));
    }
    // A screen of 1920 points by height, all of it visible.
    void useScreen(double height) {
        platform.screens.clearScreens();
        platform.screens.addScreen(CPlatformRect{0.0, 0.0, 1920.0, height}, CPlatformRect{0.0, 0.0, 1920.0, height});
    }

    static std::string rowText(CTextView* list, int index) {
        return wrappertest::toStd(list->getTextWrapper()->getParagraph(index).displayText);
    }
    // Whether row index lies wholly inside the list's clip.
    static bool isShown(CTextView* list, int index) {
        const CTextParagraph& row = list->getTextWrapper()->getParagraph(index);
        const CViewRect& total = list->getArea()->totalRect();
        const CViewRect& clip = list->getArea()->clipRect();
        const double top = total.y + row.y;
        return row.height > 0.0 && top >= clip.y - 0.01 && top + row.height <= clip.y + clip.height + 0.01;
    }
    // Whether every row is shown.
    static bool allShown(CTextView* list) {
        for (int i = 0; i < list->getTextWrapper()->getParagraphCount(); ++i)
            if (!isShown(list, i)) return false;
        return true;
    }
    static CHeadlessSurface* surfaceOf(CView* view) {
        CWindowRenderer* owner = view->getWindow();
        return owner ? dynamic_cast<CHeadlessSurface*>(owner->getSurface()) : nullptr;
    }
    // The vertical distance (pixels) from the middle of the list's clip to
    // the middle of row index.
    static double distanceTo(CTextView* list, int index) {
        const CTextParagraph& row = list->getTextWrapper()->getParagraph(index);
        const CViewRect& total = list->getArea()->totalRect();
        const CViewRect& clip = list->getArea()->clipRect();
        return total.y + row.y + row.height / 2.0 - (clip.y + clip.height / 2.0);
    }
    // Turns of the wheel over the list until row index is shown.
    bool wheelTo(CTextView* list, int index) {
        CHeadlessSurface* listSurface = surfaceOf(list);
        if (!listSurface) return false;
        const CViewRect& clip = list->getArea()->clipRect();
        const auto [x, y] = screenPoint(list, clip.x + clip.width / 2.0, clip.y + clip.height / 2.0);
        listSurface->injectMouseMove(x, y);
        for (int turns = 0; turns < 200 && !isShown(list, index); ++turns) {
            // A positive turn moves towards the start.
            listSurface->injectMouseWheel(distanceTo(list, index) < 0.0 ? 1.0 : -1.0);
            paint();
        }
        return isShown(list, index);
    }
    // Drags of the list's scroller bar's thumb until row index is shown.
    bool dragTo(CTextView* list, int index) {
        auto* bar = dynamic_cast<CScrollerBar*>(list->findObject(CString(".scroller-v.bar")));
        CHeadlessSurface* listSurface = surfaceOf(list);
        if (!bar || !listSurface) return false;
        // The bar fades in while part of the list is hidden.
        platform.advance(300);
        paint();
        for (int drags = 0; drags < 20 && !isShown(list, index); ++drags) {
            const CViewRect& barRect = bar->getArea()->totalRect();
            const CViewRect zone = bar->getZone(CScrollerBar::kPartMiddle);
            if (zone.height < 1.0) return false;
            // The thumb covers offset to offset + ratio of the bar; an
            // enlarged thumb moves at half the pointer's speed.
            double dy = distanceTo(list, index) / list->getArea()->totalRect().height * barRect.height;
            if (bar->getThumbLength() > bar->getRatio() + 1e-9) dy *= 2.0;
            const auto [x, y] = screenPoint(bar, barRect.x + zone.x + zone.width / 2.0,
                                            barRect.y + zone.y + zone.height / 2.0);
            const double ratio = list->getWindow()->getPixelRatio();
            listSurface->injectMouseMove(x, y);
            platform.pointer.setButtons(CPlatformPointer::kButtonLeft);
            listSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, true, 1);
            for (int step = 1; step <= 4; ++step) listSurface->injectMouseMove(x, y + dy * step / 4.0 / ratio);
            platform.pointer.setButtons(0u);
            listSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, false, 1);
            paint();
        }
        return isShown(list, index);
    }
    bool bringIntoView(CTextView* list, int index, Way way) {
        return way == kWheel ? wheelTo(list, index) : dragTo(list, index);
    }
    // The list that the header's preset list button opens.
    CTextView* openPresetList() {
        auto* button = dynamic_cast<CView*>(find("ui.main-window.header.controls.preset-list"));
        if (!button) return nullptr;
        click(button);
        paint();
        return dynamic_cast<CTextView*>(openedBelow(button, ".list"));
    }
    // The sub-list that row index of a popup list opens beside it.
    CTextView* openSubList(CTextView* list, int index) {
        clickRow(list, index);
        return dynamic_cast<CTextView*>(openedBelow(list, ".list"));
    }
    // Row index of a popup list chosen by a click; the popups close on the
    // next turn of the host's loop and the audio side's answer arrives.
    // The bank list that opened the sub-list stays until the focus leaves
    // it, which the headless platform does not play: it is closed here.
    void choose(CTextView* list, int index) {
        clickRow(list, index);
        turn();
        auto* button = dynamic_cast<CView*>(find("ui.main-window.header.controls.preset-list"));
        CObject* popup = button ? popupOf(button) : nullptr;
        if (CObject* renderer = popup ? popup->findObject(CString(".window-renderer")) : nullptr) {
            EXPECT_EQ(wrappertest::errorLines(renderer->runEvent(CString("close-window"))), "");
        }
        turn();
        settle();
    }
    // One turn of the host's loop: what was posted runs.
    void turn() {
        context.loop.runReadyDescriptors();
        context.loop.fireTimers();
        paint();
    }
    std::string programName() {
        CObject* readout = find("ui.main-window.header.controls.instance-preset-selector.preset-name.readout");
        return readout ? wrappertest::toStd(readout->getAttrStr("title")) : std::string();
    }
    // The popup window keeps inside the screen, short of the 50-point
    // margin at its bottom; it is at most as tall as the screen less both.
    static void expectWithinScreen(CTextView* list, double screenHeight) {
        const CPlatformRect frame = list->getWindow()->getSurface()->getFrame();
        double x = 0.0, y = 0.0;
        list->getWindow()->getActualPos(x, y);
        EXPECT_LE(frame.height, screenHeight - 100.0 + 0.5);
        EXPECT_GE(y, -0.5);
        EXPECT_LE(y + frame.height, screenHeight - 50.0 + 0.5);
    }
};

// The header's preset list shows the Factory ROM's ten presets: on a screen
// with room for them the popup is as tall as its rows and shows them all; on
// a low screen it keeps inside the screen and every preset is brought into
// view by the wheel and by the scroller bar, then chosen.
TEST_F(ShippedListScrollTest, EveryFactoryPresetIsShownOrScrolledIntoTheHeadersPresetListAndChosen) {
    struct Case {
        const char* scale;
        double screenHeight;
        bool scrolls;
    };
    const Case cases[] = {{"1", 1080.0, false}, {"2", 1080.0, false}, {"2", 300.0, true}};
    const std::vector<std::string> names = factoryNames();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", screen " << c.screenHeight);
        appData.setLocal("ui-scale", c.scale);
        useScreen(c.screenHeight);
        open();
        ASSERT_FALSE(HasFatalFailure());
        settle();
        for (Way way : {kWheel, kScroller}) {
            for (int i = 0; i < int(names.size()); ++i) {
                SCOPED_TRACE(testing::Message() << names[i] << (way == kWheel ? " by wheel" : " by scroller"));
                CTextView* banks = openPresetList();
                ASSERT_NE(banks, nullptr) << logText();
                CTextView* presets = openSubList(banks, 1);
                ASSERT_NE(presets, nullptr) << logText();
                ASSERT_EQ(presets->getTextWrapper()->getParagraphCount(), int(names.size()));
                EXPECT_EQ(rowText(presets, i), names[i]);
                expectWithinScreen(presets, c.screenHeight);
                if (!c.scrolls) {
                    EXPECT_TRUE(allShown(presets));
                } else {
                    EXPECT_FALSE(allShown(presets));
                    ASSERT_TRUE(bringIntoView(presets, i, way));
                }
                choose(presets, i);
                EXPECT_EQ(programName(), names[i]);
            }
        }
        close();
    }
    expectNoComplaints();
}

// A store of 45 banks of 40 presets in the preset manager: every bank row
// and every preset row of every bank is brought into its list's view by the
// wheel (going down) and by the scroller bar (going up), then chosen.
TEST_F(ShippedListScrollTest, EveryRowOfALargeStoreIsReachedInThePresetManager) {
    storeSharedBanks(kBanks, kPresets);
    ASSERT_FALSE(HasFatalFailure());
    open();
    ASSERT_FALSE(HasFatalFailure());
    CTextView *bankList = nullptr, *presetList = nullptr;
    CObject* manager = openPresetManager(&bankList, &presetList);
    ASSERT_NE(manager, nullptr) << logText();
    ASSERT_EQ(bankList->getTextWrapper()->getParagraphCount(), 2 + kBanks);
    EXPECT_FALSE(allShown(bankList));

    // Bank rows top to bottom by wheel, bottom to top by scroller, each with
    // its presets the same way.
    for (Way way : {kWheel, kScroller}) {
        for (int n = 0; n < kBanks; ++n) {
            const int b = way == kWheel ? n : kBanks - 1 - n;
            SCOPED_TRACE(testing::Message() << bankName(b) << (way == kWheel ? " by wheel" : " by scroller"));
            ASSERT_TRUE(bringIntoView(bankList, 2 + b, way));
            clickRow(bankList, 2 + b);
            ASSERT_EQ(bankList->getTextWrapper()->selectedParagraph, 2 + b);
            EXPECT_EQ(rowText(bankList, 2 + b), bankName(b));
            ASSERT_EQ(presetList->getTextWrapper()->getParagraphCount(), kPresets);
            EXPECT_FALSE(allShown(presetList));
            for (int m = 0; m < kPresets; ++m) {
                const int p = way == kWheel ? m : kPresets - 1 - m;
                ASSERT_TRUE(bringIntoView(presetList, p, way)) << presetName(b, p);
                clickRow(presetList, p);
                ASSERT_EQ(presetList->getTextWrapper()->selectedParagraph, p);
                EXPECT_EQ(rowText(presetList, p), presetName(b, p));
            }
        }
    }
    // A preset added to the first bank, seen from its top, becomes its last
    // row, selected and brought into view for its new name.
    ASSERT_TRUE(bringIntoView(presetList, 0, kWheel));
    auto* add = dynamic_cast<CView*>(manager->findObject(CString(".c.presets.buttons.add")));
    ASSERT_NE(add, nullptr);
    clickAnywhere(add);
    // The audio side's preset comes back, the store is written and every
    // window reloads it.
    CHeadlessSurface* managerSurface = surfaceOf(presetList);
    ASSERT_NE(managerSurface, nullptr);
    for (int i = 0; i < 3; ++i) {
        settle();
        turn();
        managerSurface->injectPaint(managerSurface->getFrame());
        managerSurface->paintInvalidated();
    }
    ASSERT_EQ(presetList->getTextWrapper()->getParagraphCount(), kPresets + 1);
    EXPECT_EQ(presetList->getTextWrapper()->selectedParagraph, kPresets);
    EXPECT_TRUE(isShown(presetList, kPresets));
    // The built-in banks at the top are reached again.
    for (int row : {1, 0}) {
        ASSERT_TRUE(bringIntoView(bankList, row, kScroller));
        clickRow(bankList, row);
        EXPECT_EQ(bankList->getTextWrapper()->selectedParagraph, row);
    }
    expectNoComplaints();
}

// The same store in the header's preset list on a low screen: every bank
// row, and every preset of the first and the last bank, is brought into
// view by the wheel and by the scroller bar and chosen.
TEST_F(ShippedListScrollTest, TheHeadersPresetListReachesEveryBankOfALargeStore) {
    storeSharedBanks(kBanks, kPresets);
    ASSERT_FALSE(HasFatalFailure());
    useScreen(400.0);
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    for (Way way : {kWheel, kScroller}) {
        for (int b = 0; b < kBanks; ++b) {
            SCOPED_TRACE(testing::Message() << bankName(b) << (way == kWheel ? " by wheel" : " by scroller"));
            CTextView* banks = openPresetList();
            ASSERT_NE(banks, nullptr) << logText();
            ASSERT_EQ(banks->getTextWrapper()->getParagraphCount(), 2 + kBanks);
            expectWithinScreen(banks, 400.0);
            ASSERT_TRUE(bringIntoView(banks, 2 + b, way));
            CTextView* presets = openSubList(banks, 2 + b);
            ASSERT_NE(presets, nullptr) << logText();
            ASSERT_EQ(presets->getTextWrapper()->getParagraphCount(), kPresets);
            expectWithinScreen(presets, 400.0);
            const bool every = b == 0 || b == kBanks - 1;
            const int p = every ? 0 : b % kPresets;
            for (int q = p; q < (every ? kPresets : p + 1); ++q) {
                if (q > p) {
                    banks = openPresetList();
                    ASSERT_NE(banks, nullptr);
                    ASSERT_TRUE(bringIntoView(banks, 2 + b, way));
                    presets = openSubList(banks, 2 + b);
                    ASSERT_NE(presets, nullptr);
                }
                ASSERT_TRUE(bringIntoView(presets, q, way)) << presetName(b, q);
                EXPECT_EQ(rowText(presets, q), presetName(b, q));
                choose(presets, q);
                EXPECT_EQ(programName(), presetName(b, q));
            }
        }
    }
    expectNoComplaints();
}

}  // namespace

namespace {

// The colours window's list holds every palette colour, more than its
// window shows: each row is reached by the wheel and by the scroller bar.
TEST_F(ShippedListScrollTest, EveryRowOfTheColoursListIsReachedByWheelAndScroller) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    CObject* colours = openColoursWindow();
    ASSERT_NE(colours, nullptr) << logText();
    auto* list = dynamic_cast<CTextView*>(colours->findObject(CString(".c.list-frame.list")));
    ASSERT_NE(list, nullptr);
    const int rows = list->getTextWrapper()->getParagraphCount();
    ASSERT_GT(rows, 1);
    ASSERT_FALSE(allShown(list)) << "the list is taller than its window";
    for (const Way way : {kWheel, kScroller}) {
        SCOPED_TRACE(way == kWheel ? "wheel" : "scroller");
        for (const int index : {rows - 1, 0, rows / 2, rows - 1}) {
            EXPECT_TRUE(bringIntoView(list, index, way)) << index;
        }
    }
    expectNoComplaints();
}

TEST_F(ProductEditorTest, TheColoursWindowEditsAPaletteColourAndUndoTakesItBack) {
    open();
    ASSERT_FALSE(HasFatalFailure());
    settle();
    // A window of its own below the main window: it stays when the settings
    // popup closes.
    CObject* colours = openColoursWindow();
    ASSERT_NE(colours, nullptr) << logText();
    auto* coloursWindow = dynamic_cast<CWindowRenderer*>(colours->findObject(CString(".window-renderer")));
    ASSERT_TRUE(coloursWindow && coloursWindow->isOpen());
    auto* list = dynamic_cast<CTextView*>(colours->findObject(CString(".c.list-frame.list")));
    auto* readout = colours->findObject(CString(".c.picker.tone.frame.readout"));
    auto* field = dynamic_cast<CView*>(colours->findObject(CString(".c.picker.grad-frame.grad")));
    CObject* panel = find("ui.palette.Panel");
    ASSERT_TRUE(list && readout && field && panel);
    // The list shows the palette's list: the row of "Panel" is chosen.
    auto* items = dynamic_cast<CValueList*>(find("ui.color-list"));
    ASSERT_NE(items, nullptr);
    std::int32_t row = -1;
    for (std::int32_t i = 0; i < items->getItems().count(); ++i) {
        const std::string item = wrappertest::toStd(*items->getItems().at(i));
        if (item.size() > 6 && item.compare(item.size() - 6, 6, ";Panel") == 0) row = i;
    }
    ASSERT_GE(row, 0);
    ASSERT_GT(list->getTextWrapper()->getParagraphCount(), row);
    clickRow(list, row);
    const std::string tone = wrappertest::toStd(panel->getAttrStr("tone"));
    EXPECT_EQ(wrappertest::toStd(readout->getAttrStr("title")), tone) << logText();

    // The main window's status line shows the panel colour.
    auto* status = dynamic_cast<CView*>(find("ui.main-window.status"));
    ASSERT_NE(status, nullptr);
    auto statusPixel = [&] {
        const CViewRect& r = status->getArea()->totalRect();
        surface->injectPaint(surface->getFrame());
        return surface->pixelAt(int(r.x + r.width / 2.0), int(r.y + r.height / 2.0));
    };
    const std::uint32_t before = statusPixel();
    // A drag to the field's top right corner: the brightest, fullest shade
    // of the colour's hue, written at the window's next frames.
    auto* fieldSurface = dynamic_cast<CHeadlessSurface*>(coloursWindow->getSurface());
    ASSERT_NE(fieldSurface, nullptr);
    const CViewRect& f = field->getArea()->totalRect();
    const auto [startX, startY] = screenPoint(field, f.x + f.width / 2.0, f.y + f.height / 2.0);
    const auto [endX, endY] = screenPoint(field, f.x + f.width - 1.0, f.y + 1.0);
    fieldSurface->injectMouseMove(startX, startY);
    platform.pointer.setButtons(CPlatformPointer::kButtonLeft);
    fieldSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, true, 1);
    fieldSurface->injectMouseMove(endX, endY);
    platform.pointer.setButtons(0u);
    fieldSurface->injectMouseButton(CWindowEventArgs::kButtonLeft, false, 1);
    auto frames = [&] {
        for (int i = 0; i < 4; ++i) {
            platform.advance(100);
            context.loop.runReadyDescriptors();
            context.loop.fireTimers();
            settle();
        }
    };
    frames();
    const std::string edited = wrappertest::toStd(panel->getAttrStr("tone"));
    EXPECT_NE(edited, tone) << logText();
    EXPECT_EQ(wrappertest::toStd(readout->getAttrStr("title")), edited);
    EXPECT_NE(statusPixel(), before) << "the editor does not show the edited colour";

    // The window's Undo takes the edit back.
    clickAnywhere(dynamic_cast<CView*>(colours->findObject(CString(".title-bar.undo"))));
    frames();
    EXPECT_EQ(wrappertest::toStd(panel->getAttrStr("tone")), tone) << logText();
    EXPECT_EQ(wrappertest::toStd(readout->getAttrStr("title")), tone);
    EXPECT_EQ(statusPixel(), before);
    for (const char* complaint : {"not found", "Unable to", "Unknown event", "Creating CObject", "target null", "rror"}) {
        EXPECT_EQ(log.count(complaint), 0) << complaint << "\n" << logText();
    }
}

// Nothing changes while the instance does not process: the render, link
// and meter timers slow down to a few ticks a second and nothing is drawn.
// A host's edit then reaches the screen at the full frame rate again.
TEST_F(ProductEditorTest, AnIdleEditorSlowsItsTimersAndAHostEditWakesThem) {
    open();
    settle();
    const auto [render, connector, viz] = timers();
    ASSERT_TRUE(render && connector && viz);
    ASSERT_FALSE(render->isSlowed());
    for (int i = 0; i < 40; ++i) {
        platform.advance(50);
        surface->paintInvalidated();
    }
    EXPECT_TRUE(render->isSlowed());
    EXPECT_TRUE(connector->isSlowed());
    EXPECT_TRUE(viz->isSlowed());
    surface->clearRecords();
    platform.advance(1000);
    surface->paintInvalidated();
    EXPECT_TRUE(surface->getBlits().isEmpty());

    ASSERT_EQ(instance().controller->setParamNormalized(ParamID(instance().idOf("Depth")), 0.9), kResultOk);
    EXPECT_FALSE(connector->isSlowed()) << "a message on the editor's thread wakes the link";
    // The poll that takes the value, the frame that shows it.
    platform.advance(std::uint64_t(2 * render->getInterval() + 1));
    surface->paintInvalidated();
    EXPECT_FALSE(render->isSlowed());
    EXPECT_FALSE(surface->getBlits().isEmpty()) << "the new value is drawn within two frames";
}

// A host that processes: blocks of silence bring the meters nothing new,
// so the render, link and meter timers slow down and nothing is drawn; a
// tone lights lamps, which wakes them, and each frame then copies only
// lamps that changed, not the meters around them.
TEST_F(ProductEditorTest, ProcessingSilenceSlowsTheTimersAndChangedLampsAloneAreDrawn) {
    open();
    settle();
    // Plain variables, not a structured binding: the lambdas below capture
    // them, which clang 14 does not allow of a binding.
    const Timers found = timers();
    CUpdateTimer* const render = found.render;
    CParamInterfaceClientConnectorUni* const connector = found.connector;
    CVizExchange* const viz = found.viz;
    std::vector<CLevelMeterSimple*> meters;
    std::vector<CObject*> stack{find("ui.main-window")};
    while (!stack.empty()) {
        CObject* object = stack.back();
        stack.pop_back();
        if (auto* meter = dynamic_cast<CLevelMeterSimple*>(object)) meters.push_back(meter);
        for (CObject* child : object->getChildren()) stack.push_back(child);
    }
    ASSERT_TRUE(render && connector && viz);
    ASSERT_EQ(meters.size(), 2u);

    // One 512-frame block at 48 kHz for every 10 ms of the editor's clock
    // (close enough to real time for the timers), a tone of the amplitude
    // given (0: silence). A host of a longer period processes blocksPerTurn
    // of them at once, then waits as long.
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    std::vector<double> samples(512);
    std::int64_t position = 0;
    auto run = [&](double amplitude, int ms, const std::function<void()>& afterFrame = nullptr,
                   int blocksPerTurn = 1) {
        for (int t = 0; t < ms; t += 10 * blocksPerTurn) {
            for (int block = 0; block < blocksPerTurn; ++block) {
                for (std::size_t i = 0; i < samples.size(); ++i)
                    samples[i] = amplitude * std::sin(2.0 * 3.141592653589793 * 440.0 *
                                                      double(position + std::int64_t(i)) / 48000.0);
                position += 512;
                for (int32 c = 0; c < 2; ++c) buffers.setInput(c, samples.data(), 512);
                ASSERT_EQ(buffers.process(instance().processor, 512, nullptr), kResultOk);
            }
            platform.advance(10 * blocksPerTurn);
            surface->paintInvalidated();
            if (afterFrame) afterFrame();
        }
    };
    run(0.0, 3000);
    EXPECT_TRUE(render->isSlowed());
    EXPECT_TRUE(connector->isSlowed());
    EXPECT_TRUE(viz->isSlowed());
    surface->clearRecords();
    run(0.0, 1000);
    EXPECT_TRUE(surface->getBlits().isEmpty()) << "silence draws nothing";
    EXPECT_TRUE(surface->getInvalidations().isEmpty());

    // Where the lamps are drawn: every layer of a meter at its place.
    struct Lamp {
        double x, y, width, height;
    };
    std::vector<Lamp> lamps;
    for (CLevelMeterSimple* meter : meters) {
        for (const CLevelMeterSimple::DrawEntry& entry : meter->getDrawList()) {
            ASSERT_NE(entry.info, nullptr);
            lamps.push_back(Lamp{double(entry.x + entry.info->originX), double(entry.y + entry.info->originY),
                                 double(entry.info->width), double(entry.info->height)});
        }
    }
    ASSERT_EQ(lamps.size(), 2u * 2u * 6u) << "silence: two meters of two columns of six unlit lamps";
    const double ratio = window->getPixelRatio();
    // A copied rectangle lies in one lamp (a pixel of rounding aside).
    auto inOneLamp = [&](const CHeadlessSurface::Blit& blit) {
        const double x = blit.destination.x * ratio, y = blit.destination.y * ratio;
        const double w = blit.destination.width * ratio, h = blit.destination.height * ratio;
        for (const Lamp& lamp : lamps)
            if (x >= lamp.x - 1.0 && y >= lamp.y - 1.0 && x + w <= lamp.x + lamp.width + 2.0 &&
                y + h <= lamp.y + lamp.height + 2.0)
                return true;
        return false;
    };
    int frames = 0, blits = 0;
    bool woke = false;
    std::string outside;
    run(0.5, 600, [&] {
        if (!woke && !render->isSlowed() && !connector->isSlowed() && !viz->isSlowed() && !surface->getBlits().isEmpty())
            woke = true;
        if (!surface->getBlits().isEmpty()) ++frames;
        for (const CHeadlessSurface::Blit& blit : surface->getBlits()) {
            ++blits;
            if (!inOneLamp(blit))
                outside += std::to_string(blit.destination.x) + "," + std::to_string(blit.destination.y) + " " +
                           std::to_string(blit.destination.width) + "x" + std::to_string(blit.destination.height) + "; ";
        }
        surface->clearRecords();
    });
    EXPECT_TRUE(woke) << "a lamp that lights brings the timers back";
    EXPECT_GT(frames, 0);
    EXPECT_GT(blits, 0);
    EXPECT_EQ(outside, "") << "copied beyond a lamp";

    // Silence again, from a host whose period (4096 frames) is longer than
    // the meters' requests: once the levels have fallen below the meters'
    // silence, the timers rest, though many a request falls between two of
    // its blocks.
    run(0.0, 10000, nullptr, 8);
    bool resting = true;
    run(0.0, 2000, [&] { resting = resting && render->isSlowed() && connector->isSlowed() && viz->isSlowed(); }, 8);
    EXPECT_TRUE(resting) << "requests between a long period's blocks kept the timers awake";
}

}  // namespace

