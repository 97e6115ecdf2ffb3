// The exported functions of the plug-in module: the factory function that
// VST 3 hosts call, the module entry and exit that Linux hosts call around
// it, and the bundle entry and exit. Built into the module only (not into
// the audio library), with these five as the module's only exported symbols.
//
// The framework itself starts when the module loads and finishes when it
// unloads or the process ends, once hosts let go of what they hold (the
// product's static start-up and CModuleLife), not in ModuleEntry/ModuleExit.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CModuleLife.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Platform/VST3/PluginFactory.h"
#include "Product/ProductStartup.h"

#define ONDALIS_VST3_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

#if defined(ONDALIS_STATIC_CXX_RUNTIME)
namespace __gnu_cxx {
// Frees the C++ runtime's emergency exception arena (the module's own copy
// of the runtime, linked statically).
void __freeres() noexcept;
}  // namespace __gnu_cxx

// The statically linked C++ runtime names arc4random (for std::random_device,
// which the module never uses), a C library function only since glibc 2.36.
// Defined here, inside the module and not exported, the name binds to this
// and the module needs no newer C library than the runtime's unwinder does
// (glibc 2.35, cmake/OndalisModule.cmake checks it).
extern "C" __attribute__((used)) std::uint32_t arc4random() noexcept {
    std::uint32_t value = 0;
    if (getentropy(&value, sizeof value) == 0) return value;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool read = ::read(fd, &value, sizeof value) == ssize_t(sizeof value);
        close(fd);
        if (read) return value;
    }
    // No entropy source at all: the clock, mixed.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t mixed = std::uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(now.tv_sec);
    mixed ^= mixed >> 29;
    return std::uint32_t(mixed ^ (mixed >> 32));
}
#endif

namespace {

constexpr const char kSdkVersion[] = "VST 3.6.5";

class CProductFactory;

// The process-wide factory while a host holds it; cleared when its last
// reference goes. Hosts ask for it on their main thread; the mutex keeps a
// scanning thread from creating a second one. Statically initialised and
// never destroyed, like everything of the module that a host's late release
// may reach (the teardown is not the C++ runtime's, see CModuleLife).
pthread_mutex_t gFactoryMutex = PTHREAD_MUTEX_INITIALIZER;
CProductFactory* gFactory = nullptr;

class CProductFactory final : public PluginFactory {
public:
    explicit CProductFactory(const PFactoryInfo& info) : PluginFactory(info) { CModuleLife::objectMade(); }
    ~CProductFactory() override {
        if (gFactory == this) gFactory = nullptr;
    }

    // Pool memory, as every framework object; once it is back, the module
    // hears that the factory is gone.
    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void operator delete(void* block) noexcept {
        if (!block) return;
        memFree(block);
        CModuleLife::objectGone();
    }
};

// Deletes a factory that a host never released, when the module's teardown
// runs while the host still holds it (it left the module and unloads it):
// first of the teardown, before the framework's own returns the pools.
void releaseLeftFactory() {
    CProductFactory* left = gFactory;
    gFactory = nullptr;
    delete left;
}

// Registered after the framework's start-up (which runs before every static
// object of default priority), so that it runs first at the teardown.
struct CFactoryTeardownStep {
    CFactoryTeardownStep() { atProductUnload("factory", &releaseLeftFactory); }
} gFactoryTeardownStep;

#if defined(ONDALIS_STATIC_CXX_RUNTIME)
// The statically linked C++ runtime keeps an arena for exceptions that it
// never frees; without this every load of the module would leave it behind
// in the host. Built first and so destroyed last, after every other static
// object of the module.
struct CRuntimeArenaRelease {
    ~CRuntimeArenaRelease() { __gnu_cxx::__freeres(); }
} gRuntimeArenaRelease __attribute__((init_priority(101)));
#endif

// A project attribute as UTF-8 into a fixed 8-bit field (cut between whole
// characters by the factory, which terminates every field).
template <std::size_t N>
void copyAttr(char8 (&field)[N], CObject* project, const char* name) {
    std::memset(field, 0, N);
    CByteBuffer utf8;
    project->getAttrStr(name).toUtf8(utf8);
    std::size_t n = utf8.size() > 0 ? utf8.size() - 1 : 0;  // without the 0
    if (n > N - 1) n = N - 1;
    if (n > 0) std::memcpy(field, utf8.data(), n);
}

PFactoryInfo makeFactoryInfo(CObject* project) {
    PFactoryInfo info;
    std::memset(&info, 0, sizeof info);
    copyAttr(info.vendor, project, "app-vendor");
    copyAttr(info.url, project, "app-vendor-url");
    copyAttr(info.email, project, "app-vendor-email");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

PClassInfo2 makeClassInfo(CObject* project, const std::uint8_t (&cid)[16]) {
    PClassInfo2 info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, cid, sizeof info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    std::strncpy(info.category, kVstAudioEffectClass, sizeof info.category - 1);
    copyAttr(info.name, project, "app-name");
    info.classFlags = 0;
    copyAttr(info.subCategories, project, "plugin-category-vst3");
    copyAttr(info.version, project, "app-version");
    std::strncpy(info.sdkVersion, kSdkVersion, sizeof info.sdkVersion - 1);
    return info;  // vendor empty: the factory's applies
}

CObject* findProject() {
    CObject* shared = CObject::getSharedObject();
    return shared ? shared->findObject(CString("project")) : nullptr;
}

}  // namespace

ONDALIS_VST3_EXPORT IPluginFactory* GetPluginFactory() {
    pthread_mutex_lock(&gFactoryMutex);
    if (gFactory) {
        gFactory->addRef();
        IPluginFactory* factory = static_cast<IPluginFactory*>(gFactory);
        pthread_mutex_unlock(&gFactoryMutex);
        return factory;
    }
    CObject* project = productStartFailed() ? nullptr : findProject();
    std::uint8_t cid[16];
    if (!project || !CSystem::parseGUID(project->getAttrStr("plugin-uuid"), cid)) {
        pthread_mutex_unlock(&gFactoryMutex);
        return nullptr;
    }
    // Both records are made once per load of the module.
    static const PFactoryInfo factoryInfo = makeFactoryInfo(project);
    static const PClassInfo2 classInfo = makeClassInfo(project, cid);
    CProductFactory* factory = new CProductFactory(factoryInfo);
    factory->registerClass(classInfo, &CAudioWrapperVST3::createInstance, nullptr);
    gFactory = factory;
    pthread_mutex_unlock(&gFactoryMutex);
    return static_cast<IPluginFactory*>(factory);
}

// Linux hosts call ModuleEntry right after loading and ModuleExit before
// unloading, possibly more than once; the calls are counted: the module's
// teardown learns from them whether the host still holds it. ModuleExit
// comes on the host's main thread, maybe before its run loop turns again:
// what instances terminated on other threads left registered with that loop
// is unregistered there and then, as the unload may follow at once.
ONDALIS_VST3_EXPORT bool ModuleEntry(void*) {
    CModuleLife::hostEntered();
    return true;
}

ONDALIS_VST3_EXPORT bool ModuleExit() {
    CModuleLife::hostExited();
    // Once the teardown came, it finishes them itself (or did already, and
    // nothing of the framework may be touched any more).
    if (!CModuleLife::ending()) CHostRunLoopDriver::finishPendingRemovals();
    return true;
}

ONDALIS_VST3_EXPORT bool bundleEntry(void*) {
    return true;
}

ONDALIS_VST3_EXPORT bool bundleExit() {
    return true;
}
