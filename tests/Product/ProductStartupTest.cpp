// The library's real start-up and unload, as a test program that links the
// product runs them: the start-up when the program loads (before main), the
// unload after main returns.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioAppDataStore.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CAttrDoubler.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Core/CResourceMap.h"
#include "Core/CSeedSource.h"
#include "Core/CSharedAttribute.h"
#include "Core/CSystem.h"
#include "Core/CUpdateNotifier.h"
#include "Other/CImageLayer.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"
#include "Product/ProductCreators.h"
#include "Product/ProductStartup.h"
#include "UI/CFileDialog.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CStdEventBridge.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"

namespace {

std::string utf8(const CString& s) {
    CByteBuffer bytes;
    s.toUtf8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

std::string takeErrorText(CError* error) {
    if (!error) return "";
    std::string text = utf8(CError::getText(error));
    CError::destroy(error);
    return text;
}

// Records every log line from before the start-up to after the unload. With
// ONDALIS_PRODUCT_TEST_ECHO set it also writes them to the standard output
// (the unload test reads them from a second run of this program).
class StartupLog : public CConsole {
public:
    StartupLog() : mEcho(std::getenv("ONDALIS_PRODUCT_TEST_ECHO") != nullptr) { setLogConsole(this); }
    ~StartupLog() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override {
        lines.emplace_back(text);
        if (mEcho) {
            std::string line = std::string("log: ") + text + "\n";
            (void)!::write(1, line.data(), line.size());
        }
    }
    std::vector<std::string> lines;

private:
    bool mEcho;
};

// Before the library's start-up (which runs at priority 1000).
StartupLog gStartupLog __attribute__((init_priority(101)));

// The user's preferences folder of this run: a fresh temporary folder, set
// before any store looks at it (stores resolve their folders on first use).
class PreferencesFolder {
public:
    PreferencesFolder() {
        char pattern[] = "/tmp/ondalis-product-XXXXXX";
        if (mkdtemp(pattern)) {
            path = pattern;
            setenv("XDG_CONFIG_HOME", pattern, 1);
        }
    }
    ~PreferencesFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
PreferencesFolder gPreferences;

// Every step of the start-up left its effect before the first test runs
// (the tests below look at the identity, the creators, the resources, the
// shared tree, the stores and the later subsystems' statics in detail).
TEST(ProductStartup, RanEveryStepAtLoad) {
    ASSERT_FALSE(gStartupLog.lines.empty());
    EXPECT_EQ(gStartupLog.lines.front(), "Initializing application...");
    EXPECT_FALSE(productStartFailed());
    EXPECT_TRUE(CApplication::isStaticStartupDone());
    EXPECT_NE(CApplication::getApplication(), nullptr);

    // The start stamp was taken, before now.
    EXPECT_GT(CApplication::getStartTimeNs(), 0u);
    EXPECT_LE(CApplication::getStartTimeNs(), CMonotonicClock::nowRaw());
    // The seed source counts up from its start.
    const std::uint64_t seed = CSeedSource::take();
    EXPECT_EQ(CSeedSource::take(), seed + 1);
    // The pools: 40 bytes come from the 48-byte size class.
    void* block = memAlloc(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(memBlockSize(block), 48u);
    memFree(block);
    EXPECT_TRUE(CString::emptyString.isEmpty());
    // The main run loop belongs to the thread that loaded the library.
    ASSERT_NE(CRunLoop::getMain(), nullptr);
    EXPECT_EQ(CRunLoop::getMain(), CRunLoop::findCurrent());
    // Notifiers enter the live registry.
    {
        CUpdateNotifier notifier;
        EXPECT_TRUE(CUpdateNotifier::isAlive(&notifier));
    }
    // The three application data stores, each with its folder.
    ASSERT_NE(CAppData::globalStore(), nullptr);
    ASSERT_NE(CAppData::groupStore(), nullptr);
    ASSERT_NE(CAppData::localStore(), nullptr);
    EXPECT_EQ(utf8(CAppData::globalStore()->getStoreFolderName()), "Tarvelo/");
    EXPECT_EQ(utf8(CAppData::groupStore()->getStoreFolderName()), "Tarvelo/Audio Plug-Ins/");
    EXPECT_EQ(utf8(CAppData::localStore()->getStoreFolderName()), "Tarvelo/Audio Plug-Ins/Ondalis/");
    // The application registered its creators and built the shared tree.
    EXPECT_GT(CClassRegistry::creatorCount(), 0);
    ASSERT_NE(CObject::getSharedObject(), nullptr);
}

// The shared data set's load line stamps the load against the library's
// start: no earlier than the load's own duration, no later than now.
TEST(ProductStartup, DataSetLoadLineCountsFromTheLibraryStart) {
    const double sinceStart = CApplication::getSecondsSinceStart();
    const std::string prefix = "loadXMLData \"SharedData.xml\" init time: ";
    const std::string* line = nullptr;
    for (const std::string& l : gStartupLog.lines)
        if (l.rfind(prefix, 0) == 0) line = &l;
    ASSERT_NE(line, nullptr);
    double took = -1.0, at = -1.0;
    ASSERT_EQ(std::sscanf(line->c_str() + prefix.size(), "%lf s @ %lf s", &took, &at), 2) << *line;
    EXPECT_GE(took, 0.0);
    EXPECT_GE(at, took) << *line;
    EXPECT_LE(at, sinceStart + 0.0001) << *line;
}

TEST(ProductStartup, IdentityAndBuildInformation) {
    EXPECT_EQ(utf8(CApplication::getApplicationName()), "Tarvelo Ondalis VST3 ");
    EXPECT_EQ(utf8(CApplication::getMakerName()), "Tarvelo");
    EXPECT_EQ(utf8(CApplication::getGroupName()), "Audio Plug-Ins");
    EXPECT_EQ(utf8(CApplication::getProductName()), "Ondalis");
    EXPECT_EQ(utf8(CApplication::getPluginFormat()), "VST3");
    EXPECT_FALSE(CApplication::getAuthorName().isEmpty());
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_plugin-format")), "VST3");
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_build-plat")).substr(0, 3) == "gcc" ||
                  utf8(CApplication::getBuildInfo("_build-plat")).substr(0, 5) == "clang",
              true);
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_is-release-version")), "true");
    EXPECT_FALSE(CApplication::getBuildInfo("_bundle-id").isEmpty());
    EXPECT_FALSE(CSystem::bundlePath().isEmpty());
}

TEST(ProductStartup, RegisteredEveryCreatorTable) {
    int rows = 0;
    for (const CCreatorTableEntry* table : product::kCreatorTables)
        for (const CCreatorTableEntry* row = table; row->creator; ++row, ++rows)
            EXPECT_NE(CClassRegistry::findCreator(CString(row->tag)), nullptr) << row->tag;
    EXPECT_EQ(CClassRegistry::creatorCount(), rows);
    for (const char* tag : {"core:shared-attribute", "core:timer", "core:attr-doubler", "core:object",
                            "ui:interval-timer", "ui:ui-event-bridge", "audio:param"})
        EXPECT_NE(CClassRegistry::findCreator(CString(tag)), nullptr) << tag;
    EXPECT_NE(CClassRegistry::plainClassInfo().events.lookup("release-child-bridged"), nullptr);
}

TEST(ProductStartup, MappedTheResourcesAndLoadedTheSharedDataSet) {
    EXPECT_NE(CResourceMap::find("SharedData.xml"), nullptr);
    CObject* shared = CObject::getSharedObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getState(), CObject::kStateBuilt);
    EXPECT_EQ(utf8(shared->getAttrStr("plugin-tag")), "plugin");
    CObject* project = shared->findObject("project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(utf8(project->getAttrStr("app-name")), "Ondalis");
    // Data-set tags were made by the registered classes.
    EXPECT_NE(dynamic_cast<CAttrDoubler*>(shared->findObject("doubler")), nullptr);
    EXPECT_EQ(utf8(shared->findObject("right")->getAttrStr("gain")), "0.5");
    EXPECT_TRUE(CObject::hasRunTimeTemplate(shared, "plugin"));
}

TEST(ProductStartup, LaterSubsystemStaticsExist) {
    EXPECT_NE(CFileDialog::getInstance(), nullptr);
    EXPECT_EQ(utf8(CFileDialog::getInstance()->getDefaultFolder()), ".");
    EXPECT_GE(CWindowRenderer::getProcessorCount(), 1);
    ASSERT_NE(CWindowRenderer::getWindowList(), nullptr);
    EXPECT_TRUE(CWindowRenderer::getWindowList()->isEmpty());
    ASSERT_NE(CKeyTargetWindow::get(), nullptr);
    EXPECT_EQ(CKeyTargetWindow::get()->window, nullptr);
    EXPECT_EQ(CAudioVizSlotManager::getTable(), nullptr);
    EXPECT_NE(CAppData::globalStore(), nullptr);
    EXPECT_NE(CAppData::groupStore(), nullptr);
    EXPECT_NE(CAppData::localStore(), nullptr);
    EXPECT_EQ(takeErrorText(initProductInstance()), "");
    finishProductInstance();
}

// The view tags make views with the view chain's tables; the children of
// views and the event bridge owner make their classes with the tables of a
// plain object.
TEST(ProductStartup, ViewCoreCreators) {
    for (const char* tag : {"ui:view", "ui:multichange-display-item"}) {
        const CCreatorEntry* entry = CClassRegistry::findCreator(CString(tag));
        ASSERT_NE(entry, nullptr) << tag;
        CObject* object = entry->creator();
        EXPECT_NE(dynamic_cast<CView*>(object), nullptr) << tag;
        CObject::destroy(object);
        for (const char* attr : {"alignment-h", "is-click-through", "color", "is-gradient-animated"})
            EXPECT_NE(entry->info->attrs.lookup(CString(attr)), nullptr) << tag << " " << attr;
        for (const char* event : {"release-child-bridged", "set-state", "mouse-press", "request-view-area-updates"})
            EXPECT_NE(entry->info->events.lookup(CString(event)), nullptr) << tag << " " << event;
    }
    struct Case {
        const char* tag;
        bool (*isClass)(CObject*);
    };
    const Case cases[] = {
        {"ui:view-state",
         [](CObject* o) {
             auto* state = dynamic_cast<CViewState*>(o);
             return state && state->getStateName().isEmpty() && !state->getParentView();
         }},
        {"ui:view-command",
         [](CObject* o) {
             auto* command = dynamic_cast<CViewCommand*>(o);
             return command && !command->getParentView();
         }},
        {"ui:view-color-slot",
         [](CObject* o) {
             auto* slot = dynamic_cast<CViewColorSlot*>(o);
             return slot && !slot->getParentView();
         }},
        {"ui:ui-event-bridge", [](CObject* o) { return dynamic_cast<CStdEventBridge*>(o) != nullptr; }},
    };
    for (const Case& c : cases) {
        const CCreatorEntry* entry = CClassRegistry::findCreator(CString(c.tag));
        ASSERT_NE(entry, nullptr) << c.tag;
        CObject* object = entry->creator();
        EXPECT_TRUE(c.isClass(object)) << c.tag;
        CObject::destroy(object);
        EXPECT_TRUE(entry->info->attrs.isEmpty()) << c.tag;
        EXPECT_EQ(entry->info->events.count(), 1) << c.tag;
        EXPECT_NE(entry->info->events.lookup(CString("release-child-bridged")), nullptr) << c.tag;
    }
}

// The window classes: each tag makes its class, with the events that the
// data set and the views reach it by.
TEST(ProductStartup, WindowCreators) {
    struct Case {
        const char* tag;
        bool (*isClass)(CObject*);
        std::vector<const char*> events;
    };
    const Case cases[] = {
        {"ui:window-renderer", [](CObject* o) { return dynamic_cast<CWindowRenderer*>(o) != nullptr; }, {}},
        {"ui:window-opener", [](CObject* o) { return dynamic_cast<CWindowOpener*>(o) != nullptr; }, {"update-timer"}},
        {"ui:window-closer",
         [](CObject* o) { return dynamic_cast<CWindowCloser*>(o) != nullptr; },
         {"confirm-close-window", "deny-close-window"}},
    };
    for (const Case& c : cases) {
        const CCreatorEntry* entry = CClassRegistry::findCreator(CString(c.tag));
        ASSERT_NE(entry, nullptr) << c.tag;
        CObject* object = entry->creator();
        EXPECT_TRUE(c.isClass(object)) << c.tag;
        CObject::destroy(object);
        EXPECT_NE(entry->info->events.lookup(CString("release-child-bridged")), nullptr) << c.tag;
        for (const char* event : c.events)
            EXPECT_NE(entry->info->events.lookup(CString(event)), nullptr) << c.tag << " " << event;
    }
}

// The audio layer reads the installed stores: controller tables the product
// store, shared parameters the store of their storage type.
TEST(ProductStartup, LinkedTheAudioLayerToTheStores) {
    CAudioParamSharedStore* local = CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageLocal);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(CAudioCCTable::getProductStore(), local);
    const auto provider = CAudioProcessDefBase::getSharedStoreProvider();
    ASSERT_NE(provider, nullptr);
    for (auto type : {CAudioParamSharedStorage::kStorageNone, CAudioParamSharedStorage::kStorageLocal,
                      CAudioParamSharedStorage::kStorageGroup, CAudioParamSharedStorage::kStorageGlobal})
        EXPECT_EQ(provider(type), CAudioAppDataStore::forStorageType(type)) << type;
    EXPECT_EQ(provider(CAudioParamSharedStorage::kStorageNone), nullptr);

    // A controller map written to the product store reaches the adapter.
    CByteBuffer written;
    const std::uint8_t bytes[] = {1, 2, 3};
    written.assign(bytes, 3);
    CAppData::localStore()->write(CString("ccmap-link-probe"), written, nullptr, CAudioParamSharedStore::kRawChunkId);
    CByteBuffer read;
    local->read(CString("ccmap-link-probe"), read, CAudioParamSharedStore::kRawChunkId);
    EXPECT_EQ(read.size(), 3u);
}

TEST(ProductStartup, InstanceAndEditorRootsGetRisingTreeIds) {
    CObject* instance = nullptr;
    CObject* editor = nullptr;
    ASSERT_EQ(takeErrorText(CApplication::initRootObject(&instance, CString())), "");
    ASSERT_EQ(takeErrorText(CApplication::initRootObject(&editor, CString())), "");
    EXPECT_EQ(instance->getState(), CObject::kStateInitChilds);
    EXPECT_GE(instance->getTreeId(), 1);
    EXPECT_EQ(editor->getTreeId(), instance->getTreeId() + 1);

    // The instance makes its plug-in object from the template the shared
    // data set names.
    CObject* plugin = nullptr;
    ASSERT_EQ(takeErrorText(instance->createChild<CObject>(
                                  &plugin, CObject::getSharedObject()->getAttrStr("plugin-tag"), "plugin", true,
                                  nullptr, nullptr)),
              "");
    EXPECT_EQ(utf8(plugin->getAttrStr("kind")), "plugin");
    CObject::destroy(editor);
    CObject::destroy(instance);
}

// Two editors (each with its own bridge owner on this thread) mirror one
// product-store item: a value stored through one reaches the other once the
// main run loop has run the posted updates.
TEST(ProductStartup, SharedAttributeCarriesAValueAcrossTrees) {
    ASSERT_FALSE(gPreferences.path.empty());
    CObject* roots[2] = {};
    CSharedAttribute* mirrors[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(takeErrorText(CApplication::initRootObject(&roots[i], CString())), "");
        CObject* ui = nullptr;
        ASSERT_EQ(takeErrorText(roots[i]->createChild<CObject>(&ui, "ui:ui-event-bridge", "ui", false, nullptr,
                                                               nullptr)),
                  "");
        ASSERT_NE(dynamic_cast<CStdEventBridge*>(ui), nullptr);
        CAttrMap attrs;
        attrs.getOrCreate("storage-type")->value.setFromText("local");
        attrs.getOrCreate("attribute")->value.setFromText("value");
        attrs.getOrCreate("data-name")->value.setFromText("meter-mode");
        attrs.getOrCreate("def-value")->value.setFromText("peak");
        ASSERT_EQ(takeErrorText(ui->createChild<CSharedAttribute>(&mirrors[i], "core:shared-attribute", "mode",
                                                                  false, nullptr, &attrs)),
                  "");
        EXPECT_EQ(utf8(mirrors[i]->getAttrStr("value")), "peak");
    }
    mirrors[0]->storeValue("rms");
    CRunLoop::acquireCurrent()->pump();
    CRunLoop::findCurrent()->release();
    EXPECT_EQ(utf8(mirrors[0]->getAttrStr("value")), "rms");
    EXPECT_EQ(utf8(mirrors[1]->getAttrStr("value")), "rms");
    EXPECT_TRUE(std::filesystem::exists(gPreferences.path + "/Tarvelo/Audio Plug-Ins/Ondalis/meter-mode"));
    for (CObject* root : roots) CObject::destroy(root);
}

// Run only inside the second run of this program (see below): leaves state
// for the unload to clear: a shared attribute in the shared tree attached to
// a store, items written in every store, a worker-free run loop, resizer
// workspaces on their free list.
TEST(ProductUnload, ChildScenario) {
    if (!std::getenv("ONDALIS_PRODUCT_TEST_CHILD")) GTEST_SKIP() << "part of ProductUnload.RunsInReverseWithoutLeaks";
    CObject* shared = CObject::getSharedObject();
    CAttrMap attrs;
    attrs.getOrCreate("storage-type")->value.setFromText("group");
    attrs.getOrCreate("attribute")->value.setFromText("value");
    CSharedAttribute* mirror = nullptr;
    ASSERT_EQ(takeErrorText(shared->createChild<CSharedAttribute>(&mirror, "core:shared-attribute", "level", false,
                                                                  nullptr, &attrs)),
              "");
    CAppData::globalStore()->writeString("a", "1", nullptr);
    CAppData::groupStore()->writeString("level", "2", nullptr);
    CAppData::localStore()->writeString("c", "3", nullptr);
    CObject* root = nullptr;
    ASSERT_EQ(takeErrorText(CApplication::initRootObject(&root, CString())), "");
    CObject::destroy(root);

    // Resizer workspaces with their buffers on the free list: copies of
    // layers made on three threads at once (and at two scales one after the
    // other on each). The unload frees them all.
    EXPECT_EQ(CImageLayer::freeWorkspaceCount(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            CImageLayer layer;
            layer.scale = 2.0;
            layer.invScale = 0.5;
            layer.width = 40 + t;
            layer.height = 30;
            layer.channels = 2;
            layer.pixelBuffer.reallocate(std::uint32_t(layer.width * layer.height * 2));
            std::memset(layer.pixelBuffer.data(), 0x80, layer.pixelBuffer.size());
            layer.getScaledData(1.0);
            layer.getScaledData(1.5);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(CImageLayer::freeWorkspaceCount(), 1);
}

TEST(ProductUnload, RunsInReverseWithoutLeaks) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv("ONDALIS_PRODUCT_TEST_ECHO", "1", 1);
        setenv("ONDALIS_PRODUCT_TEST_CHILD", "1", 1);
        execl("/proc/self/exe", "product_tests", "--gtest_filter=ProductUnload.ChildScenario", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    const std::size_t start = output.find("log: Initializing application...");
    const std::size_t passed = output.find("[  PASSED  ] 1 test");
    const std::size_t finish = output.find("log: Finalizing application...");
    ASSERT_NE(start, std::string::npos) << output;
    ASSERT_NE(passed, std::string::npos) << output;
    ASSERT_NE(finish, std::string::npos) << output;
    EXPECT_LT(start, passed);
    EXPECT_LT(passed, finish);
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

}  // namespace
