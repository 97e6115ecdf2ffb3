/*
 * Tests a shared attribute, an object that mirrors one of its attributes into a named item of the
 * global, group or local app-data store. The fixture points all three stores at a temporary folder
 * and installs them for the test, then restores the earlier ones. It also builds two object trees,
 * each with a bridge owner, and a stored value reaches an attribute only when the test calls
 * deliver on that tree's bridge. makeShared adds the object, sets its attributes and runs the
 * initialisation passes, collecting their error text. The cases cover bad settings, defaults
 * against stored values, spreading to both trees, raw text, a store that cannot be written, and
 * listener removal on destroy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Core/CAppData.h"
#include "Core/CObjectTree.h"
#include "Core/CSharedAttribute.h"
#include "EventTestSupport.h"
#include "FileTestSupport.h"
#include "ObjectTestSupport.h"

namespace {

// A shared attribute whose mirrored attribute "value" has a handler.
class CTestSharedAttr : public CSharedAttribute {
    TRV_OBJECT_CLASS(CTestSharedAttr, CSharedAttribute)
public:
    // Records each received text and returns no error, so a test can see whether the handler ran
    // and with which text.
    virtual CError* attrValue(const CAttrValue& value) {
        handled.push_back(utf8(value.getText()));
        return nullptr;
    }
    // Texts seen by attrValue in arrival order; back() is the most recent.
    std::vector<std::string> handled;
};

// Binds the attribute name "value" to attrValue, so setting that attribute calls the handler.
TRV_CLASS_INFO_BEGIN(CTestSharedAttr)
    TRV_BIND_ATTR("value", attrValue);
TRV_CLASS_INFO_END

const CCreatorTableEntry kSharedAttributeTestCreators[] = {
    creatorRow<CSharedAttribute>("test:sharedattr"),
    creatorRow<CTestSharedAttr>("test:sharedattr-handled"),
    TRV_CREATOR_END,
};

// Three stores on a temporary preferences folder, installed as the
// process's stores for the test; two trees, each with a bridge owner whose
// posts the test delivers.
class SharedAttributeTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kSharedAttributeTestCreators);
        registerEventTestCreators();
        ASSERT_TRUE(temp.ok());
        // Saved so TearDown can reinstall them; the stores made below are freed with the fixture,
        // and must not stay installed after it.
        mPrevious[0] = CAppData::globalStore();
        mPrevious[1] = CAppData::groupStore();
        mPrevious[2] = CAppData::localStore();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        for (CAppData* store : {global.get(), group.get(), local.get()})
            store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());
        owner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        // A second root with its own CObjectTree lets a test show a value crossing from one tree
        // to another.
        secondRoot = new CObject();
        secondRoot->initRootLinks(new CObjectTree());
        secondOwner = static_cast<TestBridgeOwner*>(makeChild(secondRoot, "test:events-owner", "ui"));
    }
    void TearDown() override {
        // secondRoot was created in SetUp, so it is destroyed here, before the base teardown runs.
        CObject::destroy(secondRoot);
        ObjectTestFixture::TearDown();
        // The earlier stores come back before the fixture, and with it the stores made in SetUp,
        // is destroyed.
        CAppData::installStores(mPrevious[0], mPrevious[1], mPrevious[2]);
    }

    // A shared attribute below parent with the given attributes, passes
    // run; error receives the passes' error text.
    template <typename T = CSharedAttribute>
    T* makeShared(CObject* parent, const char* name, std::vector<std::pair<const char*, const char*>> attrs,
                  std::string* error = nullptr, const char* tag = "test:sharedattr") {
        // addOnly adds the object without running passes, so every attribute is set before
        // initialisation reads it.
        CObject* object = addOnly(parent, tag, name);
        // Errors from setting attributes are taken and dropped; only the passes' errors are
        // checked.
        for (auto& [key, value] : attrs) takeErrorText(object->setAttribute(CString(key), CString(value), false));
        std::string text = takeErrorText(runPasses(object));
        // With no error pointer, any pass error fails the test; with one, the caller judges the
        // text.
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "");
        return static_cast<T*>(object);
    }

    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    TestBridgeOwner* owner = nullptr;
    CObject* secondRoot = nullptr;
    TestBridgeOwner* secondOwner = nullptr;

private:
    // The stores installed before SetUp, in the order global, group, local.
    CAppData* mPrevious[3] = {};
};

TEST_F(SharedAttributeTest, InitialisationErrors) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> attrs;
        std::string message;
    };
    // Storage types match only in lowercase: "Local" and "GLOBAL" are rejected, and a missing type
    // is reported as an empty quoted name.
    const Case cases[] = {
        {{{"storage-type", "Local"}, {"attribute", "value"}}, "Invalid storage type \"Local\" specified."},
        {{{"storage-type", "GLOBAL"}, {"attribute", "value"}}, "Invalid storage type \"GLOBAL\" specified."},
        {{{"attribute", "value"}}, "Invalid storage type \"\" specified."},
        {{{"storage-type", "group"}}, "No attached attribute name specified."},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string error;
        // Each case gets its own name, bad0 to bad3, so the objects never share a name under the
        // owner.
        auto* shared = makeShared(owner, ("bad" + std::to_string(i++)).c_str(), c.attrs, &error);
        // The first line of the error is the message; the full text must also name the source file
        // and the object's full name.
        EXPECT_EQ(error.substr(0, error.find('\n')), c.message);
        EXPECT_NE(error.find("Core/CSharedAttribute"), std::string::npos) << error;
        EXPECT_NE(error.find(utf8(shared->getFullName())), std::string::npos) << error;
    }
}

TEST_F(SharedAttributeTest, StartsWithTheDefaultAndPicksTheStore) {
    auto* a = makeShared(owner, "meter-mode", {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "peak"}});
    EXPECT_EQ(utf8(a->getAttrStr("value")), "peak");
    EXPECT_EQ(utf8(a->getDataName()), "meter-mode");  // the own name
    EXPECT_EQ(a->getStore(), local.get());

    // data-name sets the item name apart from the object name; with no def-value the mirrored
    // attribute starts empty.
    auto* b = makeShared(owner, "b", {{"storage-type", "group"}, {"attribute", "shown"}, {"data-name", "level"}});
    EXPECT_EQ(utf8(b->getAttrStr("shown")), "");
    EXPECT_EQ(b->getStore(), group.get());
    EXPECT_EQ(utf8(b->getDataName()), "level");

    auto* c = makeShared(owner, "c", {{"storage-type", "global"}, {"attribute", "value"}});
    EXPECT_EQ(c->getStore(), global.get());

    // A stored value wins over the default.
    local->writeString("stored", "7", nullptr);
    // The item name is the object name "stored", so the written 7 is read in place of the
    // def-value 1.
    auto* d = makeShared(owner, "stored", {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "1"}});
    EXPECT_EQ(utf8(d->getAttrStr("value")), "7");
}

TEST_F(SharedAttributeTest, StoredValueReachesEveryTreeThroughTheBridge) {
    const std::vector<std::pair<const char*, const char*>> attrs = {
        {"storage-type", "local"}, {"attribute", "value"}, {"data-name", "shared-setting"}, {"def-value", "a"}};
    auto* mine = makeShared(owner, "mine", attrs);
    auto* theirs = makeShared(secondOwner, "theirs", attrs);

    // storeValue leaves the attribute unchanged until the bridges run their posts.
    EXPECT_EQ(takeErrorText(mine->storeValue("b")), "");
    // The attribute follows only when the posted "update" runs.
    EXPECT_EQ(utf8(mine->getAttrStr("value")), "a");
    // deliver returns the number of posts it ran: one on each tree here.
    EXPECT_EQ(owner->bridge()->deliver(), 1);
    EXPECT_EQ(secondOwner->bridge()->deliver(), 1);
    EXPECT_EQ(utf8(mine->getAttrStr("value")), "b");
    EXPECT_EQ(utf8(theirs->getAttrStr("value")), "b");

    // Any other writer of the item reaches them as well.
    local->writeString("shared-setting", "c", nullptr);
    owner->bridge()->deliver();
    secondOwner->bridge()->deliver();
    EXPECT_EQ(utf8(mine->getAttrStr("value")), "c");
    EXPECT_EQ(utf8(theirs->getAttrStr("value")), "c");
    // No delivered update left an error on the first bridge.
    EXPECT_TRUE(owner->bridge()->errors.empty());
}

TEST_F(SharedAttributeTest, ItemTextIsSetRawWithTheHandlerAtOnce) {
    local->writeString("raw", "{full-name} {/ui value}", nullptr);
    auto* a = makeShared<CTestSharedAttr>(owner, "raw", {{"storage-type", "local"}, {"attribute", "value"}}, nullptr,
                                          "test:sharedattr-handled");
    EXPECT_EQ(utf8(a->getAttrStr("value")), "{full-name} {/ui value}");
    // handled is already non-empty without any deliver, so the handler ran during makeShared with
    // the unexpanded text.
    ASSERT_FALSE(a->handled.empty());
    EXPECT_EQ(a->handled.back(), "{full-name} {/ui value}");
}

TEST_F(SharedAttributeTest, UnwritableStoreLeavesTheAttribute) {
    // A plain file named blocker stands where the blocked store's folder would be, so writes below
    // it fail.
    filetest::writeFile(temp.path() + "/blocker", "x");
    auto blocked = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
    blocked->setFolderBases(CString(), CString((temp.path() + "/blocker/").c_str()));
    CAppData::installStores(global.get(), group.get(), blocked.get());
    auto* a = makeShared(owner, "a", {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "old"}});
    // The failed write posts nothing, so deliver runs no post and the attribute keeps "old".
    a->storeValue("new");
    EXPECT_EQ(owner->bridge()->deliver(), 0);
    EXPECT_EQ(utf8(a->getAttrStr("value")), "old");
    // a is destroyed here, while blocked still exists, because blocked is freed at the end of this
    // test.
    CObject::destroy(a);
}

TEST_F(SharedAttributeTest, DestroyedAttributeLeavesTheItem) {
    auto* a = makeShared(owner, "gone", {{"storage-type", "local"}, {"attribute", "value"}});
    CString name("gone");
    // The update id is looked up through the address of a CString holding the item name; a count
    // of 1 is the attribute's own listener.
    EXPECT_EQ(local->getListenerCount(local->getUpdateId(reinterpret_cast<std::uintptr_t>(&name))), 1);
    CObject::destroy(a);
    EXPECT_EQ(local->getListenerCount(local->getUpdateId(reinterpret_cast<std::uintptr_t>(&name))), 0);
    // After destroy, a write to the item reaches no listener, so no post is made.
    local->writeString("gone", "after", nullptr);
    EXPECT_EQ(owner->bridge()->deliver(), 0);
}

}  // namespace
