// The module's entry points as a host meets them: loading, the factory and
// its class information, and unloading.

#include <dlfcn.h>
#include <malloc.h>

#include <cstring>

#include "BundleTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of the bytes in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace bundletest;

namespace {

// Bytes the process holds from its allocator right now.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The 16 bytes of a GUID text: hex digit pairs in text order, dashes skipped.
std::string guidBytes(const std::string& text) {
    std::string bytes;
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// One full host session: load, create, initialise, negotiate, release,
// unload. Answers whether the library was really unmapped afterwards.
bool hostSession() {
    LoadedModule loaded;
    loaded.load();
    if (!loaded.module) return false;
    const std::string path = loaded.module->libraryPath();
    {
        auto plugin = loaded.create();
        if (!plugin) return false;
        EXPECT_EQ(plugin->setBusArrangements({SpeakerArr::kMono}, {SpeakerArr::kStereo}), kResultTrue);
        std::vector<std::uint8_t> state;
        EXPECT_EQ(plugin->getState(state), kResultOk);
        EXPECT_EQ(plugin->release(), 0u);
    }
    EXPECT_EQ(loaded.module->unload(), 0u);
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) dlclose(still);
    return still == nullptr;
}

}  // namespace

TEST(VST3Entry, FactoryAndClassInformationComeFromTheProject) {
    LoadedModule loaded;
    loaded.load();
    ASSERT_TRUE(loaded.module);
    const PFactoryInfo& factory = loaded.module->factoryInfo();
    EXPECT_EQ(std::string(factory.vendor), projectAttr("app-vendor"));
    EXPECT_EQ(std::string(factory.url), projectAttr("app-vendor-url"));
    EXPECT_EQ(std::string(factory.email), projectAttr("app-vendor-email"));
    EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);

    ASSERT_EQ(loaded.module->classes().size(), 1u);
    const vst3host::ClassInfo& cls = loaded.module->classes()[0];
    ASSERT_TRUE(cls.hasInfo2);
    ASSERT_TRUE(cls.hasInfoW);
    const PClassInfo2& info = cls.info2;
    EXPECT_EQ(std::string(info.cid, 16), guidBytes(projectAttr("plugin-uuid")));
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(cls.category, "Audio Module Class");
    EXPECT_EQ(std::string(info.name), projectAttr("app-name"));
    EXPECT_EQ(cls.name, projectAttr("app-name"));
    EXPECT_EQ(info.classFlags, 0u);
    EXPECT_EQ(std::string(info.subCategories), projectAttr("plugin-category-vst3"));
    EXPECT_STREQ(info.vendor, "");
    EXPECT_EQ(std::string(info.version), projectAttr("app-version"));
    EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");

    // The Unicode record says the same.
    const PClassInfoW& wide = cls.infoW;
    EXPECT_EQ(std::memcmp(wide.cid, info.cid, 16), 0);
    EXPECT_EQ(vst3host::utf8Of(wide.name, 64), projectAttr("app-name"));
    EXPECT_EQ(vst3host::utf8Of(wide.version, 64), projectAttr("app-version"));
    EXPECT_EQ(vst3host::utf8Of(wide.sdkVersion, 64), "VST 3.6.5");
    EXPECT_STREQ(wide.category, "Audio Module Class");
}

TEST(VST3Entry, ASecondCallReturnsTheSameFactoryWithOneMoreReference) {
    LoadedModule loaded;
    loaded.load();
    ASSERT_TRUE(loaded.module);
    IPluginFactory* first = loaded.module->factory();
    const uint32 before = refCountOf(first);
    IPluginFactory* second = loaded.module->getFactoryProc()();
    EXPECT_EQ(second, first);
    EXPECT_EQ(refCountOf(first), before + 1);
    second->release();
    EXPECT_EQ(refCountOf(first), before);
}

TEST(VST3Entry, AFactoryReleasedByTheHostIsMadeAnew) {
    const std::string path = vst3host::VST3Module::libraryPathOf(bundlePath());
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    auto get = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && get);
    ASSERT_TRUE(entry(handle));
    for (int round = 0; round < 2; ++round) {
        IPluginFactory* factory = get();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(refCountOf(factory), 1u) << "round " << round;
        PClassInfo info;
        EXPECT_EQ(factory->getClassInfo(0, &info), kResultOk);
        EXPECT_STREQ(info.category, "Audio Module Class");
        EXPECT_EQ(factory->release(), 0u);  // gone; the next call makes another
    }
    EXPECT_TRUE(exit());
    dlclose(handle);
}

TEST(VST3Entry, OnlyTheEntryPointsAreExported) {
    LoadedModule loaded;
    loaded.load();
    ASSERT_TRUE(loaded.module);
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit"})
        EXPECT_NE(dlsym(loaded.module->handle(), name), nullptr) << name;
    // Framework symbols stay inside the module (the runtime's are checked
    // after every link: dlsym would also search the runtime libraries that a
    // sanitizer build shares).
    for (const char* name : {"_Z8memAllocm", "_ZN7CString15initEmptyStringEv", "_Z12appBootstrapv",
                             "gEmbeddedResources", "_ZN17CAudioWrapperVST314createInstanceEPv"})
        EXPECT_EQ(dlsym(loaded.module->handle(), name), nullptr) << name;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(loaded.module->handle(), "bundleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(loaded.module->handle(), "bundleExit"));
    ASSERT_TRUE(entry && exit);
    EXPECT_TRUE(entry(nullptr));
    EXPECT_TRUE(exit());
}

TEST(VST3Entry, LoadsAndUnloadsRepeatedlyWithoutLeaking) {
    // Each session starts the framework when the library loads and finishes
    // it when it unloads: the library must really go away each time, and a
    // later session must work from a fresh start.
    ASSERT_TRUE(hostSession());
    const std::size_t afterFirst = allocatedBytes();
    ASSERT_TRUE(hostSession());
    ASSERT_TRUE(hostSession());
    const std::size_t afterThird = allocatedBytes();
    // What the first session leaves (the loader's own caches) stays; later
    // sessions add nothing of note.
    EXPECT_LT(afterThird, afterFirst + 64 * 1024) << "grew from " << afterFirst << " to " << afterThird;
}
