/*
 * Checks that the data-set compiler of this build turns the parameter XML into a file that a
 * shared object loads, and that the converters, parameter definitions, alloc, remap and shared
 * storage objects come back with their values. SetUp installs a fresh shared object and TearDown
 * restores the previous one; load compiles into a temporary folder through the shell and then
 * loads the output. Test bodies call load first and return early when it reports false.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/ParamObjectTestSupport.h"
#include "Core/FileTestSupport.h"

using namespace prmtest;

namespace {

namespace fs = std::filesystem;

// The parameter objects of a shared data set, compiled from
// tests/data/Audio/ParamDataSet.xml by the data-set compiler of this build
// and loaded from the file into a shared object.
class AudioParamDataSetTest : public testing::Test {
protected:
    void SetUp() override {
        // Creators must be registered before loading, or the data set's tags would find no class.
        registerParamCreators();
        mPreviousShared = CObject::getSharedObject();
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
    }
    void TearDown() override {
        CObject::destroy(shared);
        CObject::setSharedObject(mPreviousShared);
    }

    // Compiles the source and loads it; false (with the test skipped or
    // failed) when that is not possible.
    bool load() {
        // The compiler sits beside the tests folder of the build: an executable build/tests/x
        // gives build/tools/ondalis_dsc. Reading /proc/self/exe works only on Linux.
        const fs::path compiler = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "ondalis_dsc";
        // A missing compiler counts as a failure, not a skip.
        if (!fs::exists(compiler)) {
            ADD_FAILURE() << "the data-set compiler of this build is missing: " << compiler;
            return false;
        }
        // The test data folder as CTest passes it, else beside this source.
        const char* data = std::getenv("ONDALIS_TEST_DATA");
        // Without the variable, two levels up from this source (tests/Audio to tests) and then
        // "data".
        const fs::path folderPath = data ? fs::path(data) : fs::path(__FILE__).parent_path().parent_path() / "data";
        const fs::path source = folderPath / "Audio" / "ParamDataSet.xml";
        const std::string output = folder.file("ParamDataSet.bin");
        // Each path is wrapped in single quotes, so paths with spaces reach the compiler whole.
        const std::string command = "'" + compiler.string() + "' '" + source.string() + "' '" + output + "'";
        // Any nonzero exit status of the command counts as a failed compile.
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "compiling failed: " << command;
            return false;
        }
        CError* error = shared->loadXMLData(CString(output.c_str()), true);
        // A load error fails the check but load still returns true, so each later find reports its
        // own missing object.
        EXPECT_EQ(takeMessage(error), "<no error>");
        return true;
    }

    template <typename T>
    T* find(const char* path) {
        T* found = dynamic_cast<T*>(shared->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    static std::vector<double> group0(const CAudioParamInfo& info) {
        const double* v = info.defaults.getGroupValues(0);
        // Element count of group 0 times the element size: the four-value "delays" default gives
        // four doubles.
        return std::vector<double>(v, v + info.defaults.getElementCount(0) * info.elementSize);
    }
    static std::string text(const CAudioParamInfo& info, int i, int form, double value) {
        // Converter i formats value in form form, with the defaults' data passed as context.
        return narrowOf(info.converters[i]->valueToText(info, i, &info.defaults.getData(), form, value));
    }

    filetest::TempFolder folder;
    CObject* shared = nullptr;

private:
    CObject* mPreviousShared = nullptr;
};

TEST_F(AudioParamDataSetTest, ConvertersAndDefinitionsFromTheDataSet) {
    ASSERT_TRUE(folder.ok());
    if (!load()) return;

    // A path with the "shared::" prefix and plain paths both resolve in the shared tree.
    auto* gain = find<CAudioParamConverterGain>("shared::audio.paramcvt.gain");
    auto* time = find<CAudioParamConverterTime>("audio.paramcvt.time");
    auto* enable = find<CAudioParamConverterEnum>("audio.paramcvt.enum-enable");
    ASSERT_TRUE(gain && time && enable);
    EXPECT_EQ(gain->decimals, 1);
    EXPECT_EQ(narrowOf(gain->label), "dB");
    EXPECT_EQ(time->scale, 0.001);
    EXPECT_TRUE(enable->isBoolean);
    EXPECT_TRUE(enable->isDiscrete);
    EXPECT_EQ(enable->stateNames.count(), 2);
    EXPECT_NE(find<CAudioParamConverter>("audio.paramcvt.time-sec"), nullptr);
    EXPECT_NE(find<CAudioParamConverter>("audio.paramcvt.text"), nullptr);
    EXPECT_NE(find<CAudioParamConverter>("audio.paramcvt.real"), nullptr);

    auto* freq = find<CAudioParamDef>("audio.modChorus.freq");
    ASSERT_NE(freq, nullptr);
    EXPECT_EQ(freq->info.converters[0], find<CAudioParamConverter>("audio.paramcvt.freq"));
    EXPECT_TRUE(freq->info.isStorable && freq->info.isGlobal);
    EXPECT_EQ(freq->info.minValues[0], 0.1);
    EXPECT_EQ(group0(freq->info), std::vector<double>{1.0});
    // Decimals come from the converter: the default 1.0 prints as "1.0".
    EXPECT_EQ(text(freq->info, 0, 0, 1.0), "1.0");

    auto* wetcut = find<CAudioParamDef>("audio.modChorus.wetcut");
    ASSERT_NE(wetcut, nullptr);
    EXPECT_EQ(group0(wetcut->info), std::vector<double>{21000.0});
    // The default 21000 prints as "Off", and 9995 rounds to "10.0k".
    EXPECT_EQ(text(wetcut->info, 0, 0, 21000.0), "Off");
    EXPECT_EQ(text(wetcut->info, 0, 0, 9995.0), "10.0k");

    auto* gainDef = find<CAudioParamDef>("audio.modChorus.gain");
    ASSERT_NE(gainDef, nullptr);
    EXPECT_TRUE(gainDef->info.isPersistent);
    EXPECT_FALSE(gainDef->info.isStorable);
    EXPECT_TRUE(gainDef->info.isGlobal);
    EXPECT_NEAR(gainDef->info.minValues[0], 0.01, 1e-15);
    // Form 3 prints two decimals where form 0 prints one.
    EXPECT_EQ(text(gainDef->info, 0, 3, group0(gainDef->info)[0]), "-6.00");
    EXPECT_EQ(text(gainDef->info, 0, 0, 0.0), "-40.0");  // no factor below the range's lowest text

    auto* filter = find<CAudioParamDef>("audio.modChorus.filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(group0(filter->info), std::vector<double>{1.0});
    // Form 1 prints the value 2.0 as "LP-".
    EXPECT_EQ(text(filter->info, 0, 1, 2.0), "LP-");

    auto* delays = find<CAudioParamDef>("audio.modChorus.delays");
    ASSERT_NE(delays, nullptr);
    const std::vector<double> values = group0(delays->info);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_DOUBLE_EQ(values[0], 0.0075);
    EXPECT_DOUBLE_EQ(values[1], 0.5);
    EXPECT_DOUBLE_EQ(values[2], 0.01);
    EXPECT_DOUBLE_EQ(values[3], 0.0);  // -20 % clamped to the range 0 .. 100 %
    EXPECT_EQ(text(delays->info, 0, 0, values[0]), "7.50");
    // The second element is shown through converter 1 in form 1: 0.5 prints as "50".
    EXPECT_EQ(text(delays->info, 1, 1, values[1]), "50");

    auto* alloc = find<CAudioParamAllocDef>("audio.modChorus.alloc");
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(narrowOf(alloc->getParamName()), "freq");
    // The alloc object names its parameter by the short name "freq", not the full path.
    EXPECT_TRUE(alloc->isSmoothUpdate);

    auto* remap = find<CAudioParamRemapDef>("audio.modChorus.remap");
    ASSERT_NE(remap, nullptr);
    ASSERT_EQ(remap->remaps.count(), 2);
    EXPECT_EQ(narrowOf(remap->remaps[0].oldName), "modLP.freq");
    // The remap list keeps source order: entry 0 holds the old name, entry 1 the new one.
    EXPECT_EQ(narrowOf(remap->remaps[1].newName), "freq");

    auto* storage = find<CAudioParamSharedStorage>("audio.modChorus.rms");
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->storageType, CAudioParamSharedStorage::kStorageLocal);
}

}  // namespace
