/*
 * Tests the application start-up layer: parsing of semicolon-separated key=value lists, one-time
 * creation of the shared object, root objects that get rising tree ids, and a full init that
 * registers creator tables and resources and then builds the shared object. The fixture clears the
 * registered shared object before each test. Afterwards it destroys whatever shared object the
 * test left and restores the saved one, so tests never see each other's shared object. The last
 * test covers identity, build-info and start-time texts and needs no fixture.
 */
#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "Core/CObjectTree.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Core/CScopedLock.h"
#include "DataSetTestSupport.h"
#include "ObjectTestSupport.h"

namespace {

// Minimal CObject subclass; the creator table rows below construct it under several names.
class CAppProbe : public CObject {
    TRV_OBJECT_CLASS(CAppProbe, CObject)
};
TRV_CLASS_INFO_BEGIN(CAppProbe)
TRV_CLASS_INFO_END

// Runs with no shared object registered and puts the previous one back.
class ApplicationTest : public testing::Test {
protected:
    // Saves the current shared object and clears it, so each initSharedObject call in a test
    // starts from none.
    void SetUp() override {
        ensurePlainClassInfo();
        mPrevious = CObject::getSharedObject();
        CObject::setSharedObject(nullptr);
    }
    void TearDown() override {
        // Destroys the shared object the test registered before the saved one is put back.
        CObject::destroy(CObject::getSharedObject());
        CObject::setSharedObject(mPrevious);
    }

private:
    CObject* mPrevious = nullptr;
};

// Each map is seeded with a "stale" entry that no expected list contains, so parseKeyValueList
// must empty the map first. The cases show several rules. Empty segments are skipped. A key
// without '=' gets an empty value. Only the text between the first and second '=' is kept ("c=x=y"
// gives c = x). Null and empty text both leave the map empty.
TEST(ParseKeyValueList, Pieces) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    const Case cases[] = {
        {"a=1;;b;c=x=y", {{"a", "1"}, {"b", ""}, {"c", "x"}}},
        {"", {}},
        {nullptr, {}},
        {";;k=;=v", {{"", "v"}, {"k", ""}}},
        {"_build-plat=gcc-linux64;_plugin-format=VST3", {{"_build-plat", "gcc-linux64"}, {"_plugin-format", "VST3"}}},
    };
    for (const Case& c : cases) {
        CStringMap map;
        map.set("stale", "x");
        parseKeyValueList(map, c.text);
        std::vector<std::pair<std::string, std::string>> got;
        // Iteration runs in key order, which is why ";;k=;=v" yields the empty key before "k".
        for (auto& node : map) got.emplace_back(utf8(node.key), utf8(node.value));
        EXPECT_EQ(got, c.entries) << (c.text ? c.text : "(null)");
    }
}

// An empty data-set name still gives a writable shared object in kStateInitChilds with no tree. A
// second call fails with a message line followed by a frame naming Core/CApplication, and the
// first object stays registered.
TEST_F(ApplicationTest, SharedObjectOnlyOnce) {
    ASSERT_EQ(takeErrorText(CApplication::initSharedObject(CString())), "");
    CObject* shared = CObject::getSharedObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getState(), CObject::kStateInitChilds);
    EXPECT_EQ(shared->getTree(), nullptr);
    EXPECT_FALSE(shared->isReadOnly());

    std::string error = takeErrorText(CApplication::initSharedObject(CString("TestEmpty.xml")));
    EXPECT_EQ(error.substr(0, error.find('\n')), "Shared object already exists.");
    EXPECT_NE(error.find("Core/CApplication"), std::string::npos);
    EXPECT_EQ(CObject::getSharedObject(), shared);
}

// Roots fail until a shared object exists. Each new root gets the next tree id and serial 0, and a
// failed load leaves the out pointer null.
TEST_F(ApplicationTest, RootsNeedTheSharedObjectAndGetRisingTreeIds) {
    CObject* root = nullptr;
    std::string error = takeErrorText(CApplication::initRootObject(&root, CString()));
    EXPECT_EQ(error.substr(0, error.find('\n')), "No shared object created.");
    EXPECT_EQ(root, nullptr);

    ASSERT_EQ(takeErrorText(CApplication::initSharedObject(CString())), "");
    // Taken after the shared object exists, so the expected root ids are relative to every id
    // issued so far.
    const std::uint32_t issued = CObjectTree::issuedIdCount();
    CObject* first = nullptr;
    ASSERT_EQ(takeErrorText(CApplication::initRootObject(&first, CString())), "");
    EXPECT_EQ(first->getState(), CObject::kStateInitChilds);
    EXPECT_EQ(std::uint32_t(first->getTreeId()), issued + 1);
    EXPECT_EQ(first->getSerial(), 0u);
    CObject::destroy(first);

    // Ids are never reused, whatever was destroyed in between.
    CObject* second = nullptr;
    ASSERT_EQ(takeErrorText(CApplication::initRootObject(&second, CString())), "");
    EXPECT_EQ(std::uint32_t(second->getTreeId()), issued + 2);

    // A failing load destroys the new root (and its tree record).
    CObject* third = nullptr;
    error = takeErrorText(CApplication::initRootObject(&third, CString("NoSuchDataSet.xml")));
    EXPECT_NE(error, "");
    EXPECT_EQ(third, nullptr);
    {
        // findTree is called with the registry mutex held, here by the scoped lock.
        CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
        EXPECT_EQ(CObjectTree::findTree(std::int32_t(issued + 3)), nullptr);
    }
    CObject::destroy(second);
}

// Two resources before the end marker and one after it.
const std::uint8_t kAppBlockA[] = {3, 0, 0, 0, 'a', 'b', 'c'};
const std::uint8_t kAppBlockB[] = {1, 0, 0, 0, 'z'};
// Each block starts with a four-byte size (3 for A) followed by its bytes; the init test expects a
// resource's data to point just past those four bytes.
const CResourceTableEntry kResources[] = {
    {kAppBlockA, "test:application-res-a"},
    {kAppBlockB, "test:application-res-b"},
    {nullptr, nullptr},
    {kAppBlockA, "test:application-res-after-end"},
};

// Registers the probe name first, so the same name in kDuplicateTable is the duplicate.
const CCreatorTableEntry kFirstTable[] = {
    creatorRow<CAppProbe>("test:application-probe"),
    TRV_CREATOR_END,
};
// A duplicate stops its own table only; the next table still registers.
const CCreatorTableEntry kDuplicateTable[] = {
    creatorRow<CAppProbe>("test:application-probe"),
    creatorRow<CAppProbe>("test:application-skipped"),
    TRV_CREATOR_END,
};
const CCreatorTableEntry kLastTable[] = {
    creatorRow<CAppProbe>("test:application-last"),
    TRV_CREATOR_END,
};
// Passed with count 3, so init walks all three tables in this order.
const CCreatorTableEntry* const kTables[] = {kFirstTable, kDuplicateTable, kLastTable};

// init logs "Initializing application..." first and logs the duplicate. It drops the row after the
// duplicate but still registers the last table, and adds the "release-child-bridged" event to the
// plain class info. Loading TestEmpty.xml brings the shared object to kStateBuilt.
TEST_F(ApplicationTest, InitRegistersTablesResourcesAndTheSharedTree) {
    datasettest::registerTestResources();
    const CApplicationSetup setup = {kTables, 3, kResources, "TestEmpty.xml"};
    LogCapture log;
    auto* application = new CApplication(setup);
    EXPECT_EQ(takeErrorText(application->init()), "");
    EXPECT_EQ(log.lines.front(), "Initializing application...");
    EXPECT_TRUE(log.contains("Creator for 'test:application-probe' has already been registered."));

    EXPECT_NE(CClassRegistry::findCreator("test:application-probe"), nullptr);
    EXPECT_EQ(CClassRegistry::findCreator("test:application-skipped"), nullptr);
    EXPECT_NE(CClassRegistry::findCreator("test:application-last"), nullptr);
    EXPECT_NE(CClassRegistry::plainClassInfo().events.lookup("release-child-bridged"), nullptr);

    const CResourceEntry* a = CResourceMap::find("test:application-res-a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, kAppBlockA + 4);
    EXPECT_EQ(a->size, 3u);
    EXPECT_NE(CResourceMap::find("test:application-res-b"), nullptr);
    EXPECT_EQ(CResourceMap::find("test:application-res-after-end"), nullptr);

    ASSERT_NE(CObject::getSharedObject(), nullptr);
    EXPECT_EQ(CObject::getSharedObject()->getState(), CObject::kStateBuilt);

    // Cleared so the comparison covers only finish, which writes a single line.
    log.lines.clear();
    CApplication::finish(application);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Finalizing application..."});
    CResourceTable::unregisterAll(kResources);
}

// With no tables and no resources, a missing shared data set is only logged (more than one line).
// init still returns no error.
TEST_F(ApplicationTest, AMissingSharedDataSetIsLoggedAndTheStartGoesOn) {
    // A one-element array gives a valid table pointer, while the count of 0 keeps it from being
    // walked.
    static const CCreatorTableEntry* const noTables[] = {nullptr};
    const CApplicationSetup setup = {noTables, 0, nullptr, "NoSuchSharedData.xml"};
    LogCapture log;
    CApplication application(setup);
    EXPECT_EQ(takeErrorText(application.init()), "");
    EXPECT_GT(log.lines.size(), 1u);
    // The shared object stays registered with what was built.
    EXPECT_NE(CObject::getSharedObject(), nullptr);
}

// The application name joins the second, fourth and fifth identity strings, each followed by a
// space; the group name is the third. Build info uses the same key=value format, and a missing key
// reads as empty. Each release call empties its texts again.
TEST(ApplicationTexts, IdentityBuildInformationAndStartTime) {
    CApplication::initIdentity("Author", "Tarvelo", "Audio Plug-Ins", "Ondalis", "VST3");
    EXPECT_EQ(utf8(CApplication::getApplicationName()), "Tarvelo Ondalis VST3 ");
    EXPECT_EQ(utf8(CApplication::getGroupName()), "Audio Plug-Ins");
    CApplication::releaseIdentity();
    EXPECT_EQ(utf8(CApplication::getMakerName()), "");

    CApplication::initBuildInfo("_bundle-id=com.example;_is-release-version=true");
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_bundle-id")), "com.example");
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_missing")), "");
    CApplication::releaseBuildInfo();
    EXPECT_EQ(utf8(CApplication::getBuildInfo("_bundle-id")), "");

    CApplication::setStartTime();
    const double seconds = CApplication::getSecondsSinceStart();
    EXPECT_GE(seconds, 0.0);
    // Only a loose upper bound, since the time is read right after setStartTime.
    EXPECT_LT(seconds, 10.0);
}

}  // namespace
