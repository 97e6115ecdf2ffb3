#pragma once

// Helpers of the bundle tests: the built bundle's path, the shipped project
// attributes read from the data-set source, a loaded module with one
// instance, and small reference-count helpers.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "VST3Host.h"

namespace bundletest {

using namespace Steinberg;
using namespace Steinberg::Vst;

inline const char* bundlePath() { return ONDALIS_BUNDLE_PATH; }

// An attribute of the shipped "project" object, read from the data-set
// source ("" when absent).
inline std::string projectAttr(const std::string& name) {
    std::ifstream file(ONDALIS_SHARED_DATA_SOURCE);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const std::size_t start = all.find("name=\"project\"");
    if (start == std::string::npos) return "";
    const std::size_t end = all.find("/>", start);
    const std::string element = all.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(element, match, std::regex("\\s" + name + "=\"([^\"]*)\""))) return match[1];
    return "";
}

// The current count of a counted object (one addRef and one release).
inline uint32 refCountOf(FUnknown* object) {
    object->addRef();
    return object->release();
}

// The module loaded and its effect class found.
struct LoadedModule {
    std::unique_ptr<vst3host::VST3Module> module;
    const vst3host::ClassInfo* effect = nullptr;

    void load() {
        std::string error;
        module = vst3host::VST3Module::load(bundlePath(), error);
        ASSERT_TRUE(module) << error;
        effect = module->findClass(kVstAudioEffectClass);
        ASSERT_NE(effect, nullptr);
    }
    std::unique_ptr<vst3host::VST3Plugin> create(vst3host::HostComponentHandler* handler = nullptr,
                                                 IHostApplication* context = nullptr) {
        std::string error;
        auto plugin = vst3host::VST3Plugin::create(*module, effect->info2.cid, error, context, handler);
        EXPECT_TRUE(plugin) << error;
        return plugin;
    }
};

}  // namespace bundletest
