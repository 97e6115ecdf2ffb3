#pragma once

// The product's identity texts and build information. The start-up keeps
// them as the application's global texts (CApplication) and builds the
// application data stores and the application name from them.

namespace product {

constexpr const char kMakerName[] = "Tarvelo";
constexpr const char kGroupName[] = "Audio Plug-Ins";
constexpr const char kProductName[] = "Ondalis";
constexpr const char kPluginFormat[] = "VST3";
// Named in the usage text of command-line tools.
constexpr const char kAuthorName[] = "Ilse Varnholt";
constexpr const char kSharedDataSet[] = "SharedData.xml";

#if defined(__x86_64__)
#define ONDALIS_BUILD_ARCH "x86_64"
#elif defined(__aarch64__)
#define ONDALIS_BUILD_ARCH "aarch64"
#else
#define ONDALIS_BUILD_ARCH "unknown"
#endif
#if defined(__clang__)
#define ONDALIS_BUILD_COMPILER "clang"
#else
#define ONDALIS_BUILD_COMPILER "gcc"
#endif

// key=value pairs separated by ";" (parseKeyValueList).
constexpr const char kBuildInfo[] =
    "_build-arch-list=" ONDALIS_BUILD_ARCH ";"
    "_build-plat=" ONDALIS_BUILD_COMPILER "-linux64;"
    "_bundle-id=com.tarvelo.ondalis.vst3;"
    "_is-release-version=true;"
    "_plugin-format=VST3";

}  // namespace product
