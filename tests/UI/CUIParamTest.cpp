// UI params without an audio side: what their initialisation accepts, the
// group they address, and values kept in a simple attribute or a shared
// attribute.

#include "UI/CUIParam.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "Core/EventTestSupport.h"
#include "Core/FileTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParamGroupSource.h"
#include "UI/CUIParamUpdateHandler.h"

namespace {

// A direct-mode owner that counts the updates it is told of.
class UIParamOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(UIParamOwner, CObject)
public:
    // Counts every update regardless of its arguments; tests reset the count to isolate each step.
    CError* onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) override {
        ++updates;
        return nullptr;
    }
    int updates = 0;
};

// What a group selector offers a UI param: its group, and "group-change".
class GroupSource : public CObject, public CUIParamGroupSource {
    TRV_OBJECT_CLASS(GroupSource, CObject)
public:
    // Always reports group 3, the group a UI param following this selector takes.
    std::int32_t getCurrentGroup() override { return 3; }
};

}  // namespace

TRV_CLASS_INFO_BEGIN(UIParamOwner)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(GroupSource)
TRV_CLASS_INFO_END

namespace {

// Maps the type names passed to makeChild and addOnly to classes; SetUp registers the table.
const CCreatorTableEntry kUIParamTestCreators[] = {
    creatorRow<CUIParam>("test:uiparam-param"),
    creatorRow<CParamBridge>("test:uiparam-bridge"),
    creatorRow<UIParamOwner>("test:uiparam-owner"),
    creatorRow<GroupSource>("test:uiparam-group-source"),
    creatorRow<CSharedAttribute>("test:uiparam-shared"),
    TRV_CREATOR_END,
};

using UIParamAttrs = std::vector<std::pair<const char*, const char*>>;

// A bridge owner "ui" with an owner "ui.knob"; application data in a
// temporary folder.
class UIParamTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kUIParamTestCreators);
        ASSERT_TRUE(temp.ok());
        // Keeps the current global, group and local stores, in that order, so TearDown can
        // reinstall them.
        for (int i = 0; i < 3; ++i) mPrevious[i] = i == 0 ? CAppData::globalStore() : i == 1 ? CAppData::groupStore() : CAppData::localStore();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        // Points every store's folder base at the temporary folder, so writes such as the local
        // store's in the shared attribute test stay inside it.
        for (CAppData* store : {static_cast<CAppData*>(global.get()), static_cast<CAppData*>(group.get()),
                                static_cast<CAppData*>(local.get())})
            store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());
        ui = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        // The owner's full name is "ui.knob", below the bridge owner "ui".
        owner = static_cast<UIParamOwner*>(makeChild(ui, "test:uiparam-owner", "knob"));
    }
    void TearDown() override {
        EventTestFixture::TearDown();
        // The base fixture tears down first; the saved stores are reinstalled after.
        CAppData::installStores(mPrevious[0], mPrevious[1], mPrevious[2]);
    }

    // A UI param below parent; error receives the passes' error text (a
    // failure of the test when null).
    CUIParam* param(CObject* parent, const char* name, const UIParamAttrs& attrs, std::string* error = nullptr) {
        // addOnly creates the object without running passes, so the attributes set next are in
        // place when runPasses initialises it; errors from setAttribute are discarded.
        CObject* object = addOnly(parent, "test:uiparam-param", name);
        for (const auto& [key, text] : attrs) takeErrorText(object->setAttribute(CString(key), CString(text), false));
        const std::string text = takeErrorText(runPasses(object));
        // When error is given, the text is handed back for checking instead of failing the test.
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "") << name;
        return static_cast<CUIParam*>(object);
    }

    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    TestBridgeOwner* ui = nullptr;
    UIParamOwner* owner = nullptr;

private:
    CAppData* mPrevious[3] = {};
};

// Keeps the text up to the first newline, or all of it when there is none.
std::string uiParamFirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

TEST_F(UIParamTest, InitialisationNeedsAHandlerAndARealSharedAttribute) {
    CObject* plain = makeChild(ui, "core:object", "plain");
    makeChild(ui, "test:uiparam-group-source", "selector");
    struct Case {
        CObject* parent;
        UIParamAttrs attrs;
        std::string error;       // first line
        std::int32_t group = 0;  // when it initialises
    };
    // A plain parent has no update handler; "^nothing" and "ui.selector" (a group source, not a
    // shared attribute) are refused; a number fixes the group, -1 included; no selector gives 0; a
    // named selector takes its current group, 3.
    const Case cases[] = {
        {plain, {}, "Parent object does not support ui-param."},
        {owner, {{"shared-attribute", "^nothing"}}, "Invalid parameter shared attribute '^nothing'."},
        {owner, {{"shared-attribute", "ui.selector"}}, "Invalid parameter shared attribute 'ui.selector'."},
        {owner, {{"group-selector", "2"}}, "", 2},
        {owner, {{"group-selector", "-1"}}, "", -1},
        {owner, {}, "", 0},
        {owner, {{"group-selector", "ui.selector"}}, "", 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        std::string error;
        // The running index gives every case its own name, p0 to p6.
        CUIParam* p = param(c.parent, ("p" + std::to_string(i++)).c_str(), c.attrs, &error);
        EXPECT_EQ(uiParamFirstLine(error), c.error);
        if (!c.error.empty()) {
            // Error texts carry the source frame of the UI param.
            EXPECT_NE(error.find("UI/CUIParam"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(p->getGroup(), c.group);
    }
}

TEST_F(UIParamTest, ANamedGroupSelectorIsFollowedAFixedGroupIsNot) {
    CObject* selector = makeChild(ui, "test:uiparam-group-source", "selector");
    CUIParam* following = param(owner, "following", {{"group-selector", "ui.selector"}});
    CUIParam* fixed = param(owner, "fixed", {{"group-selector", "2"}});
    owner->updates = 0;
    const struct {
        const char* index;
        std::int32_t group;
        int updates;
    } steps[] = {{"5", 5, 1}, {"5", 5, 0}, {"x", -1, 1}, {"3", 3, 1}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.index);
        CAttrMap args;
        args.getOrCreate("index")->value.setFromText(CString(s.index));
        ASSERT_EQ(takeErrorText(selector->fireEvent(CString("group-change"), args, false)), "");
        EXPECT_EQ(following->getGroup(), s.group);
        EXPECT_EQ(fixed->getGroup(), 2);
        EXPECT_EQ(owner->updates, s.updates);
        owner->updates = 0;
    }
}

TEST_F(UIParamTest, ASimpleAttributeMapsItsRangeOntoZeroToOne) {
    CUIParam* p = param(owner, "level",
                        {{"is-simple-attr", "true"}, {"simple-min-value", "10"}, {"simple-max-value", "20"},
                         {"simple-def-value", "15"}});
    CObject* listener = makeChild(ui, "test:events-listener", "listener");
    listener->listenObject(p->getFullName(), CString("value-changed"), CString("pong"));
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->getMinValue(0), 0.0);
    EXPECT_EQ(p->getMaxValue(0), 1.0);
    EXPECT_EQ(p->getValueCount(), 1);
    EXPECT_EQ(p->getElementCount(-1), 1);

    const struct {
        double given;
        const char* stored;
        double normalized;
    } cases[] = {{0.25, "12.5000", 0.25}, {1.7, "20.0000", 1.0}, {-0.5, "10.0000", 0.0}, {0.33333, "13.3333", 0.33333}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        p->setNormalizedValue(0, -1, [&] {
            CUIParamValue v;
            v[0] = c.given;
            return v;
        }());
        EXPECT_EQ(utf8(p->getAttrStr("shared-attribute-value")), c.stored);
        EXPECT_EQ(utf8(p->getSharedValueText()), c.stored);
        EXPECT_NEAR(p->getNormalizedValue(0, -1)[0], c.normalized, 1e-12);
        CString text;
        p->getValueText(0, text, 0, -1, 0);
        EXPECT_EQ(utf8(text), c.stored);
    }
    // The listener got one value-changed call per set, four in all, since each stored value
    // differed from the last.
    EXPECT_EQ(eventCallNames().size(), 4u);
    EXPECT_DOUBLE_EQ(p->getValue(0, -1)[0], 13.3333);

    // Resetting writes the default 15, which normalises to (15 - 10) / 10 = 0.5.
    p->resetToDefault(0, true, false, -1, -1);
    EXPECT_EQ(utf8(p->getSharedValueText()), "15.0000");
    EXPECT_EQ(p->getNormalizedValue(0, -1)[0], 0.5);
}

TEST_F(UIParamTest, AttributeTextsReadAsNumbersOrZero) {
    // plain sets only a maximum; its 2 reading 0.5 shows the minimum is 0. flat has both ends at
    // 5.
    CUIParam* p = param(owner, "plain", {{"is-simple-attr", "true"}, {"simple-max-value", "4"}});
    CUIParam* flat = param(owner, "flat", {{"is-simple-attr", "true"}, {"simple-min-value", "5"}, {"simple-max-value", "5"}});
    const struct {
        const char* text;
        const char* kept;
        double plain, normalized;
    } cases[] = {
        {"true", "1", 1, 0.25}, {"false", "0", 0, 0}, {"2", "2", 2, 0.5},      {"abc", "abc", 0, 0},
        {"12abc", "12abc", 0, 0}, {"", "", 0, 0},     {"3,5", "3,5", 3.5, 0.875},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(takeErrorText(p->setAttribute(CString("shared-attribute-value"), CString(c.text), true)), "");
        EXPECT_EQ(utf8(p->getSharedValueText()), c.kept);
        EXPECT_EQ(p->getValue(0, -1)[0], c.plain);
        EXPECT_EQ(p->getNormalizedValue(0, -1)[0], c.normalized);
    }
    // Equal ends read 0.
    ASSERT_EQ(takeErrorText(flat->setAttribute(CString("shared-attribute-value"), CString("5"), true)), "");
    // With a zero span the normalised value is 0, not a division by zero.
    EXPECT_EQ(flat->getNormalizedValue(0, -1)[0], 0.0);
    // A typed text is stored as it is, never expanded.
    p->setValueText(0, CString("{knob}"), 0);
    EXPECT_EQ(utf8(p->getSharedValueText()), "{knob}");
}

TEST_F(UIParamTest, ASharedAttributeWritesItsItemAndResetsToItsDefault) {
    // A shared attribute "ui.setting" in local storage with default 0.75; its passes run before
    // the UI param refers to it.
    auto* shared = static_cast<CSharedAttribute*>(addOnly(ui, "test:uiparam-shared", "setting"));
    for (const auto& [key, text] : UIParamAttrs{{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "0.75"}})
        shared->setAttribute(CString(key), CString(text), false);
    ASSERT_EQ(takeErrorText(runPasses(shared)), "");
    // The value text refers to the shared attribute, so it first reads the default "0.75".
    CUIParam* p = param(owner, "setting",
                        {{"shared-attribute", "ui.setting"}, {"shared-attribute-value", "{*/ui.setting value}"}});
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->getSharedAttribute(), shared);
    EXPECT_EQ(utf8(p->getSharedValueText()), "0.75");

    CUIParamValue v;
    v[0] = 0.25;
    // The write reaches the local store at once, formatted with four decimals, while the UI
    // param's text stays old until the bridge delivers.
    p->setNormalizedValue(0, -1, v);
    EXPECT_EQ(utf8(local->readString(CString("setting"), CString())), "0.2500");
    // The UI param follows once the shared attribute takes the write.
    EXPECT_EQ(utf8(p->getSharedValueText()), "0.75");
    ui->bridge()->deliver();
    EXPECT_EQ(utf8(p->getSharedValueText()), "0.2500");
    EXPECT_EQ(p->getNormalizedValue(0, -1)[0], 0.25);

    p->resetToDefault(0, true, false, -1, -1);
    // Resetting writes the shared attribute's default back to the store in the same format.
    EXPECT_EQ(utf8(local->readString(CString("setting"), CString())), "0.7500");
}
