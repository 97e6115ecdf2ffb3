/*
 * Checks that audio:param-shared-storage objects map the storage-type attribute to a StorageType
 * value and require both a param name and a data-name. Each case creates a fresh object under
 * shared and takes the error lines it produced. A valid object has no lines and reports its names
 * back. An invalid one reports a message and a second line that names the object.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamSharedStorageTest : public ParamObjectFixture {};

TEST_F(CAudioParamSharedStorageTest, StorageTypes) {
    const struct {
        const char* type;  // null: attribute missing
        CAudioParamSharedStorage::StorageType expected;
        const char* message;
    } cases[] = {
        {"local", CAudioParamSharedStorage::kStorageLocal, "<no error>"},
        {"group", CAudioParamSharedStorage::kStorageGroup, "<no error>"},
        {"global", CAudioParamSharedStorage::kStorageGlobal, "<no error>"},
        {"Local", CAudioParamSharedStorage::kStorageNone, "Invalid storage type \"Local\" specified."},
        {nullptr, CAudioParamSharedStorage::kStorageNone, "Invalid storage type \"\" specified."},
    };
    int serial = 0;
    for (const auto& c : cases) {
        // Distinct names (s0, s1, …) keep the objects apart and let the location line be matched
        // to its case.
        const std::string name = "s" + std::to_string(serial++);
        CError* error = nullptr;
        // A null type leaves storage-type out entirely. The test expects that to report the same
        // message as an empty value.
        CObject* object =
            c.type ? makeObject(shared, "audio:param-shared-storage", name.c_str(),
                                {{"param", "meter-rmstime"}, {"data-name", "integration-time"}, {"storage-type", c.type}},
                                &error)
                   : makeObject(shared, "audio:param-shared-storage", name.c_str(),
                                {{"param", "meter-rmstime"}, {"data-name", "integration-time"}}, &error);
        const auto lines = takeLines(error);
        auto* storage = dynamic_cast<CAudioParamSharedStorage*>(object);
        // The storage type is checked even when set-up fails, where it is expected to stay
        // kStorageNone. "Local" shows the match is case-sensitive.
        EXPECT_EQ(storage->storageType, c.expected);
        if (std::string(c.message) == "<no error>") {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(narrowOf(storage->getParamName()), "meter-rmstime");
            EXPECT_EQ(narrowOf(storage->getDataName()), "integration-time");
        } else {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], c.message);
            EXPECT_NE(lines[1].find(" // " + name), std::string::npos) << lines[1];
        }
    }
}

TEST_F(CAudioParamSharedStorageTest, NamesAreRequired) {
    CError* error = nullptr;
    // Without param, the parameter-name error is reported. Below, without data-name, the
    // shared-data-name error is reported.
    makeObject(shared, "audio:param-shared-storage", "a", {{"data-name", "x"}, {"storage-type", "local"}}, &error);
    EXPECT_EQ(takeMessage(error), "Invalid parameter name specified.");
    makeObject(shared, "audio:param-shared-storage", "b", {{"param", "palette"}, {"storage-type", "local"}}, &error);
    EXPECT_EQ(takeMessage(error), "Invalid shared data name specified.");
}

}  // namespace
