#include "Product/ProductStartup.h"

#include <new>

#include "Audio/CAudioAppDataStore.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CClassInfo.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Core/CModuleLife.h"
#include "Core/CObject.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Core/CSeedSource.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CImageLayer.h"
#include "Platform/CChildReaper.h"
#include "Platform/CClipboardBackend.h"
#include "Platform/CRunLoop.h"
#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Product/ProductCreators.h"
#include "Product/ProductIdentity.h"
#include "UI/CFileDialog.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

extern const CResourceTableEntry gEmbeddedResources[];

namespace {

// ---------------------------------------------------------------------------
// The unload list: filled while the library starts, run backwards once.
// Fixed storage: it must outlive the pools.
// ---------------------------------------------------------------------------

struct UnloadStep {
    const char* name;
    void (*run)();
};

constexpr int kMaxUnloadSteps = 48;
UnloadStep gUnloadSteps[kMaxUnloadSteps];
int gUnloadStepCount = 0;

void atUnload(const char* name, void (*run)()) {
    if (gUnloadStepCount == kMaxUnloadSteps) __builtin_trap();  // raise kMaxUnloadSteps
    gUnloadSteps[gUnloadStepCount++] = UnloadStep{name, run};
}

void runUnloadSteps() {
    while (gUnloadStepCount > 0) gUnloadSteps[--gUnloadStepCount].run();
}

// ---------------------------------------------------------------------------
// Process-wide objects that live here
// ---------------------------------------------------------------------------

const CApplicationSetup kSetup = {
    product::kCreatorTables,
    product::kCreatorTableCount,
    gEmbeddedResources,
    product::kSharedDataSet,
};

bool gStartFailed = false;

CAppData* gGlobalStore = nullptr;
CAppData* gGroupStore = nullptr;
CAppData* gLocalStore = nullptr;

// A parameter value storage, made cleared at load.
CAudioParamStorage* gParamValueStorage = nullptr;

void initParamValueStorage() {
    gParamValueStorage = ::new (memAlloc(sizeof(CAudioParamStorage))) CAudioParamStorage();
    gParamValueStorage->clear();
}

void releaseParamValueStorage() {
    if (!gParamValueStorage) return;
    gParamValueStorage->~CAudioParamStorage();
    memFree(gParamValueStorage);
    gParamValueStorage = nullptr;
}

// The main run loop is the loading thread's.
void initMainRunLoop() {
    CRunLoop* loop = CRunLoop::acquireCurrent();
    CRunLoop::setMain(loop);
    loop->release();
}

void releaseMainRunLoop() { CRunLoop::setMain(nullptr); }

void releaseGlobalStore() {
    CAppData::installStores(nullptr, CAppData::groupStore(), CAppData::localStore());
    delete gGlobalStore;
    gGlobalStore = nullptr;
}

void releaseGroupStore() {
    CAppData::installStores(CAppData::globalStore(), nullptr, CAppData::localStore());
    delete gGroupStore;
    gGroupStore = nullptr;
}

void releaseLocalStore() {
    CAppData::installStores(CAppData::globalStore(), CAppData::groupStore(), nullptr);
    delete gLocalStore;
    gLocalStore = nullptr;
}

// The application-data stores the audio layer reads: the controller tables'
// "ccmap" in the product store, shared parameters in the store of their
// storage type. The adapters are made here, during the start-up, and never
// destroyed; their listeners are detached here, while the stores and pools
// still exist.
CAudioParamSharedStore* sharedStoreOfType(CAudioParamSharedStorage::StorageType type) {
    return CAudioAppDataStore::forStorageType(type);
}

void initAudioStoreLinks() {
    CAudioCCTable::setProductStore(CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageLocal));
}

void releaseAudioStoreLinks() {
    CAudioCCTable::setProductStore(nullptr);
    CAudioAppDataStore::detachProcessStoreListeners();
}

void initSharedStoreProvider() { CAudioProcessDefBase::setSharedStoreProvider(&sharedStoreOfType); }

void releaseSharedStoreProvider() { CAudioProcessDefBase::setSharedStoreProvider(nullptr); }

void releaseSharedObject() {
    CObject* shared = CObject::getSharedObject();
    CObject::setSharedObject(nullptr);
    CObject::destroy(shared);
}

// The scaled-copy lock and the free list of image-resizer workspaces: set
// up empty at load; at unload every workspace on the list is freed.
void initResizerWorkspaceChain() { CImageLayer::initScaledCopyState(); }
void releaseResizerWorkspaceChain() { CImageLayer::releaseScaledCopyState(); }

void releaseStaticStartupMark() { CApplication::markStaticStartupDone(false); }

// ---------------------------------------------------------------------------
// mainStaticInit: each step registers its undoing right after it is made.
// ---------------------------------------------------------------------------

void mainStaticInit() {
    CApplication::setStartTime();
    CSeedSource::init();
    atUnload("seed source", &CSeedSource::release);

    memPoolsInit();
    atUnload("pools", &memPoolsRelease);
    benchCountersClear();
    atUnload("bench counters", &benchCountersReport);
    CWindowRenderer::initProcessorCount();
    CString::initEmptyString();
    atUnload("empty string", &CString::releaseEmptyString);
    CApplication::markStaticStartupDone(true);
    atUnload("static start-up mark", &releaseStaticStartupMark);

    CApplication::initBuildInfo(product::kBuildInfo);
    atUnload("build information", &CApplication::releaseBuildInfo);
    atUnload("bundle paths", &CSystem::releaseBundlePaths);
    atUnload("clipboard", &releaseClipboardBackend);
    CApplication::initIdentity(product::kAuthorName, product::kMakerName, product::kGroupName,
                               product::kProductName, product::kPluginFormat);
    atUnload("identity texts", &CApplication::releaseIdentity);

    atUnload("worker threads", &CWorkerThreadPool::releaseFreeThreads);
    initMainRunLoop();
    atUnload("main run loop", &releaseMainRunLoop);
    // Children still being reaped (a browser opener) leave the loops first.
    atUnload("child reapers", &CChildReaper::releaseAll);
    CUpdateNotifier::initRegistry();
    atUnload("update notifier registry", &CUpdateNotifier::releaseRegistry);
    atUnload("resource map", &CResourceMap::clear);

    gGlobalStore = new CAppDataGlobal(product::kMakerName, product::kGroupName);
    atUnload("global store", &releaseGlobalStore);
    gGroupStore = new CAppDataGroup(product::kMakerName, product::kGroupName);
    atUnload("group store", &releaseGroupStore);
    gLocalStore = new CAppDataLocal(product::kMakerName, product::kGroupName, product::kProductName);
    atUnload("product store", &releaseLocalStore);
    CAppData::installStores(gGlobalStore, gGroupStore, gLocalStore);
    initAudioStoreLinks();
    atUnload("controller-table store", &releaseAudioStoreLinks);
    initSharedStoreProvider();
    atUnload("shared-parameter stores", &releaseSharedStoreProvider);

    // The class registry (plain class information, creators, class
    // information list) goes after the shared tree, whose objects use it.
    atUnload("class registry", &CClassRegistry::release);
    CObject::setSharedObject(nullptr);
    atUnload("shared object", &releaseSharedObject);

    CAudioVizSlotManager::initProcessState();
    atUnload("visualisation slot table", &CAudioVizSlotManager::releaseProcessState);
    initParamValueStorage();
    atUnload("parameter value storage", &releaseParamValueStorage);
    CKeyTargetWindow::initRecord();
    atUnload("key-target window", &CKeyTargetWindow::releaseRecord);
    CWindowRenderer::initWindowList();
    atUnload("window list", &CWindowRenderer::releaseWindowList);
    CView::installViewAccess();
    atUnload("view access", &CView::removeViewAccess);
    CFileDialog::createInstance();
    atUnload("file dialog", &CFileDialog::releaseInstance);
    initResizerWorkspaceChain();
    atUnload("resizer workspace chain", &releaseResizerWorkspaceChain);

    // Process definitions that ask for several bands are built as multiband
    // processes, stacked ones as stacked processes.
    CAudioProcessMB::installFactory();
    CAudioProcessStack::installFactory();

    // The X11 back-end an editor installed goes after the instances and
    // their editors, while the run loops still exist.
    atUnload("editor platform", &CAudioWrapperVST3Editor::releasePlatform);

    // The application runner: last to start, first to finish.
    if (CError* error = appBootstrap()) {
        CSystem::showErrorMessage(error);
        gStartFailed = true;
    }
    atUnload("application", &appShutdown);
}

struct MainStaticRunner {
    MainStaticRunner() { mainStaticInit(); }
    ~MainStaticRunner() {
        // The module's static objects are being destroyed: it unloads, or
        // the process ends. The teardown runs now, or once the host lets go
        // of the last object it still holds (CModuleLife). A host that left
        // the module while its audio thread still runs an instance's blocks
        // leaves everything, with its memory, for the system to take back
        // when the process ends.
        CModuleLife::end(&runUnloadSteps, CAudioWrapperVST3::liveInstanceMayProcess());
    }
};

// Before every static object of default priority, so that the pools and
// the registries exist when any of them is built, and gone only after all
// of them are destroyed.
MainStaticRunner gMainStaticRunner __attribute__((init_priority(1000)));

}  // namespace

// ---------------------------------------------------------------------------
// Application start and finish
// ---------------------------------------------------------------------------

CError* appBootstrap() {
    const CString applicationName = CApplication::getApplicationName();
    if (CFileDialog* dialog = CFileDialog::getInstance()) {
        if (CError* error = dialog->init(applicationName)) return TRV_FRAME(error);
    }
    CSystem::getBundlePath();
    CAudioWrapper::setInstanceHooks(&initProductInstance, &finishProductInstance);

    CApplication* application = new CApplication(kSetup);
    CApplication::setApplication(application);
    if (CError* error = application->init()) {
        CApplication::finish(application);
        CApplication::setApplication(nullptr);
        return TRV_FRAME(error);
    }
    return nullptr;
}

void appShutdown() {
    // Instances that a host never released (it left the module and unloads
    // it while holding one) go first, while everything they use still
    // exists; nothing of theirs is left for the teardown to meet.
    CAudioWrapperVST3::releaseLiveInstances();
    if (CApplication* application = CApplication::getApplication()) {
        CApplication::finish(application);
        CApplication::setApplication(nullptr);
    }
    // Instances terminated on other threads (without a ModuleExit on the
    // host's thread since) left their run-loop registrations to the loop's
    // next turn, which runs no code of this module any more: dropped now,
    // with the loops they kept and their descriptors.
    CHostRunLoopDriver::finishPendingRemovals(true);
}

CError* initProductInstance() { return nullptr; }

void finishProductInstance() {}

const CApplicationSetup& productApplicationSetup() { return kSetup; }

bool productStartFailed() { return gStartFailed; }

int productUnloadStepCount() { return gUnloadStepCount; }

void atProductUnload(const char* name, void (*run)()) { atUnload(name, run); }

const char* productUnloadStepName(int index) {
    return index >= 0 && index < gUnloadStepCount ? gUnloadSteps[index].name : "";
}
