#include "Platform/PlatformBundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(PlatformBundleTest, BundlePathOfModulePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Ondalis.vst3/Contents/x86_64-linux/Ondalis.so", "/p/Ondalis.vst3"},
        {"/p/X.vst3/Contents/aarch64-linux/X.so", "/p/X.vst3"},
        {"/X.vst3/Contents/x86_64-linux/X.so", "/X.vst3"},
        {"/p/X.vst3/Contents/x86_64-win/X.so", "/p/X.vst3/Contents/x86_64-win"},
        {"/p/X.vst3/Contents/-linux/X.so", "/p/X.vst3/Contents/-linux"},
        {"/p/X.vst3/Other/x86_64-linux/X.so", "/p/X.vst3/Other/x86_64-linux"},
        {"/p/X/Contents/x86_64-linux/X.so", "/p/X/Contents/x86_64-linux"},
        {"/p/.vst3/Contents/x86_64-linux/X.so", "/p/.vst3/Contents/x86_64-linux"},
        {"/usr/lib/vst3/X.so", "/usr/lib/vst3"},
        {"/X.so", "/"},
    };
    for (const auto& [module, bundle] : cases) {
        char out[256];
        ASSERT_TRUE(platformBundlePathOfModule(module, out, sizeof(out))) << module;
        EXPECT_STREQ(out, bundle) << module;
    }
    char small[8];
    // "/p/X.vst3" needs 10 bytes with its terminator, more than 8, so the call must fail.
    EXPECT_FALSE(platformBundlePathOfModule("/p/X.vst3/Contents/x86_64-linux/X.so", small, sizeof(small)));
}

TEST(PlatformBundleTest, ModulePathOfOwnCodeIsTheProgram) {
    char out[4096];
    // This function's own address lies in the test program, so its module is the executable that
    // /proc/self/exe links to.
    ASSERT_TRUE(platformModulePath(reinterpret_cast<const void*>(&platformModulePath), out, sizeof(out)));
    EXPECT_EQ(std::string(out), std::filesystem::read_symlink("/proc/self/exe").string());
    // Four bytes cannot hold the path, so the call fails.
    EXPECT_FALSE(platformModulePath(reinterpret_cast<const void*>(&platformModulePath), out, 4));
}
