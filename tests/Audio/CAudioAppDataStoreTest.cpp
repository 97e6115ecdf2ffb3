/*
 * Checks that a parameter shared through a product store keeps two parameter worlds in step.
 * Setting one parameter writes its formatted value into the app-data item, and the other world
 * picks that value up. A write made straight to the item updates both worlds. A second test checks
 * which store each shared storage type maps to: local and global give distinct stores, and none
 * gives null.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Audio/CAudioAppDataStore.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CAppData.h"
#include "Core/FileTestSupport.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

// Two instances share a parameter through one product store on disk.
class CAudioAppDataStoreTest : public ParamWorldFixture {
protected:
    // The prefs and bundle folders are made under a temporary folder, so the store writes only
    // there. The second world is built after the adapter exists.
    void SetUp() override {
        ParamWorldFixture::SetUp();
        ASSERT_TRUE(temp.ok());
        const std::string prefs = temp.path() + "/prefs/", bundle = temp.path() + "/bundle/";
        std::filesystem::create_directories(prefs);
        std::filesystem::create_directories(bundle);
        appData = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        appData->setFolderBases(CString(bundle.c_str()), CString(prefs.c_str()));
        adapter = std::make_unique<CAudioAppDataStore>(appData.get());
        other = new ParamWorld();
    }
    // Both worlds go first and the adapter and app data last, so that no collector that was handed
    // the adapter through addSharedParam is torn down after it.
    void TearDown() override {
        delete other;
        ParamWorldFixture::TearDown();
        adapter.reset();
        appData.reset();
    }
    filetest::TempFolder temp;
    std::unique_ptr<CAppData> appData;
    std::unique_ptr<CAudioAppDataStore> adapter;
    ParamWorld* other = nullptr;
};

TEST_F(CAudioAppDataStoreTest, InstancesStayInStepThroughTheStore) {
    InfoSetup chanDesc;
    chanDesc.minValue = 0.0;
    chanDesc.maxValue = 100.0;
    chanDesc.groups = {{10.0}};
    // Each world gets its own converter object under the same name. The same info setup is reused
    // for the other world's parameter.
    chanDesc.converter = dynamic_cast<TestConverter*>(world->add("converter", "cvt"));
    CAudioParam* a = world->param("p.mix", chanDesc);
    chanDesc.converter = dynamic_cast<TestConverter*>(other->add("converter", "cvt"));
    CAudioParam* b = other->param("p.mix", chanDesc);
    // Registering the same parameter path under the same item name in both collectors is what ties
    // the two worlds together.
    world->collector->addSharedParam(CString("p.mix"), adapter.get(), CString("shared-mix"));
    other->collector->addSharedParam(CString("p.mix"), adapter.get(), CString("shared-mix"));

    // Setting 42.0 on a stores the text 42.00, with two decimals, and b's group 0 follows with the
    // single value 42.
    a->setValue(0, nullptr, nullptr, 42.0);
    EXPECT_EQ(narrow(appData->readString(CString("shared-mix"), CString("none"))), "42.00");
    EXPECT_EQ(groupOf(b->values, 0), std::vector<double>{42.0});

    // A write to the app data that goes through neither parameter still reaches both: the text 7
    // is read back as 7.0.
    appData->writeString(CString("shared-mix"), CString("7"), nullptr);
    EXPECT_EQ(groupOf(a->values, 0), std::vector<double>{7.0});
    EXPECT_EQ(groupOf(b->values, 0), std::vector<double>{7.0});
}

TEST(CAudioAppDataStoreTypes, StorageTypesNameTheProcessStores) {
    EXPECT_NE(CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageLocal), nullptr);
    EXPECT_NE(CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageGlobal),
              CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageLocal));
    EXPECT_EQ(CAudioAppDataStore::forStorageType(CAudioParamSharedStorage::kStorageNone), nullptr);
}

}  // namespace
