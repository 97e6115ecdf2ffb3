// Dynamic lists: item information built on demand, the base's single list,
// a value list offered as a dynamic list, the version history read from the
// shared data set, and how a view binds a dynamic or a value list.

#include "UI/CDynList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CResourceTable.h"
#include "Core/CStringMap.h"
#include "Core/EventTestSupport.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CValueList.h"

// Registered by SetUp before DynListTest.xml is loaded, so the data set can be read against it.
extern const CResourceTableEntry gUITestResources[];

namespace {

// Maps the tags the tests create objects with to their classes; TRV_CREATOR_END closes the table.
const CCreatorTableEntry kDynListTestCreators[] = {
    creatorRow<CValueList>("test:dynlist-vlist"),
    creatorRow<CDynListValueList>("test:dynlist-wrap"),
    creatorRow<CDynListWhatsNew>("test:dynlist-whatsnew"),
    TRV_CREATOR_END,
};

using Texts = std::vector<std::string>;

// Converts each entry to UTF-8 and keeps the order; an empty array gives an empty vector.
Texts dynListTexts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

// Lists "a", "b", "c" for every id, item 1 disabled; counts its builds.
class CountingList : public CDynList {
public:
    // Appends to the array without clearing it and ignores listId for the texts, but marks item 1
    // disabled only under the given listId, so each listId gets its own entry in itemInfo. builds
    // lets a test see exactly when the base asks for a rebuild.
    void getItemTexts(std::int32_t listId, CStringArray& dynListTexts) override {
        ++builds;
        for (const char* t : {"a", "b", "c"}) dynListTexts.addCopy(t);
        itemInfo[listId][1].isDisabled = true;
    }
    int builds = 0;
};

const char* const kDynListSeparator = "[IMG=is.button#HR:Action]";
const std::string kMarker = "[IMG=is.button#DynListCircle:ListItemMarker] ";

// Every test gets the creators, the UI resources and the shared data set, plus an owner object
// "ui" under the root that the helpers add their objects to.
class DynListTest : public EventTestFixture {
protected:
    // The creators and resources are registered before the XML is loaded, since the data set can
    // name those tags. A non-empty load error stops the test here, not later with a confusing
    // failure.
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kDynListTestCreators);
        CResourceTable::registerAll(gUITestResources);
        ASSERT_EQ(takeErrorText(shared->loadXMLData(CString("DynListTest.xml"), false)), "");
        ui = makeChild(root, "test:events-owner", "ui");
    }

    // An object "ui.<name>" of that tag with these attributes, passes run.
    CObject* object(const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
        // Attribute errors are taken and dropped; only the passes' error text is checked, tagged
        // with the object's name so a failing case can be found.
        CObject* made = addOnly(ui, tag, name);
        for (const auto& [key, text] : attrs) takeErrorText(made->setAttribute(CString(key), CString(text), false));
        EXPECT_EQ(takeErrorText(runPasses(made)), "") << name;
        return made;
    }
    // A value list "ui.<name>" with the separator ";" holding these items.
    CValueList* values(const char* name, const Texts& items) {
        // With ";" as separator, an item such as "Bright;2" carries its value after the last ";".
        // The wrapper test shows that only the text before it is offered.
        auto* list = static_cast<CValueList*>(object("test:dynlist-vlist", name, {{"separator-char", ";"}}));
        CStringArray array;
        for (const std::string& item : items) array.addCopy(item.c_str());
        EXPECT_EQ(takeErrorText(list->setItems(array)), "");
        return list;
    }
    // Starts from an empty array, so the result is exactly what the list writes into it.
    static Texts itemTexts(CDynList* list, std::int32_t listId) {
        CStringArray out;
        list->getItemTexts(listId, out);
        return dynListTexts(out);
    }

    CObject* ui = nullptr;
};

}  // namespace

TEST_F(DynListTest, ItemInformationIsBuiltWhenFirstAskedFor) {
    CountingList list;
    // The first question about list 4 makes the base call getItemTexts once. Later questions about
    // the same list, including an index past the three items, which answers false, reuse the
    // stored information.
    EXPECT_TRUE(list.isItemDisabled(4, 1));
    EXPECT_EQ(list.builds, 1);
    EXPECT_FALSE(list.isItemDisabled(4, 0));
    EXPECT_FALSE(list.isItemDisabled(4, 7));  // past the end
    EXPECT_EQ(list.builds, 1);
    EXPECT_TRUE(list.isItemDisabled(5, 1));
    EXPECT_EQ(list.builds, 2);
    // Dropping a list's information builds it again.
    list.itemInfo.erase(4);
    EXPECT_TRUE(list.isItemDisabled(4, 1));
    EXPECT_EQ(list.builds, 3);

    // The base has the top list only.
    for (std::int32_t item : {-1, 0, 9}) {
        // A parent of -1 asks for the top list, which is id 0. Any other parent has no sub-list,
        // so the answer is -1 whatever the item.
        EXPECT_EQ(list.getSubListId(-1, item), 0);
        EXPECT_EQ(list.getSubListId(0, item), -1);
        EXPECT_EQ(list.getSubListId(3, item), -1);
    }
    EXPECT_EQ(list.getSelectedIndex(0), -1);
    CStringMap attrs;
    attrs[CString("stale")] = CString("x");
    // The stale entry is gone afterwards: getItemAttrs empties the map and reports no error.
    EXPECT_EQ(takeErrorText(list.getItemAttrs(0, 1, attrs)), "");
    EXPECT_TRUE(attrs.isEmpty());
}

TEST_F(DynListTest, AValueListIsOfferedWithoutItsValues) {
    CValueList* list = values("values", {"Bright;2", "Plain", "a;b;c"});
    auto* wrap = static_cast<CDynListValueList*>(object("test:dynlist-wrap", "wrap", {{"value-list", "ui.values"}}));
    CObject* view = makeChild(ui, "test:events-listener", "view");
    view->listenObject(CString("ui.wrap"), CString("dynamic-list-updated"), CString("pong"));

    // "a;b;c" shows that only the part after the last separator is dropped. Lists 0 and 3 get the
    // same texts.
    for (std::int32_t listId : {0, 3}) EXPECT_EQ(itemTexts(wrap, listId), (Texts{"Bright", "Plain", "a;b"}));
    EXPECT_FALSE(wrap->isItemDisabled(0, 0));
    // No isItemDisabled call was made for list 3, so its information was stored by the
    // getItemTexts call in itemTexts.
    ASSERT_NE(wrap->itemInfo.findValue(3), nullptr);
    EXPECT_EQ(wrap->itemInfo.findValue(3)->count(), 3);

    // A change of the value list: the information goes, the views are told.
    clearEventCalls();
    CStringArray changed;
    changed.addCopy("Dark;1");
    // setItems on the value list clears all the wrapper's stored information and sends
    // dynamic-list-updated once. The listening view's "pong" handler records it.
    ASSERT_EQ(takeErrorText(list->setItems(changed)), "");
    EXPECT_TRUE(wrap->itemInfo.isEmpty());
    EXPECT_EQ(eventCallNames(), std::vector<std::string>{"ui.view:pong"});
    EXPECT_EQ(itemTexts(wrap, 0), Texts{"Dark"});

    // A missing value list delivers nothing.
    LogCapture log;
    auto* orphan = static_cast<CDynListValueList*>(object("test:dynlist-wrap", "orphan", {{"value-list", "ui.none"}}));
    EXPECT_TRUE(itemTexts(orphan, 0).empty());
}

// The history's texts come from the data set loaded in SetUp. Each version gets a separator, a
// bold heading and one marker-prefixed line per entry, newest first; version 1.0 has no entry
// lines.
TEST_F(DynListTest, TheVersionHistoryComesFromTheSharedData) {
    auto* history = static_cast<CDynListWhatsNew*>(object("test:dynlist-whatsnew", "history", {}));
    const Texts expected = {kDynListSeparator,
                            "[B]Version 1.1, 2024-05-01[/B]",
                            kMarker + "Faster drawing",
                            kMarker + "Smaller presets",
                            kMarker + "Sidechain input",
                            kDynListSeparator,
                            "[B]Version 1.0, 2024-04-01[/B]"};
    for (std::int32_t listId : {0, 7}) {
        CStringArray out;
        // The array is filled with "stale" first, and the result still equals expected, so
        // getItemTexts replaces the content rather than appending to it.
        out.addCopy("stale");
        history->getItemTexts(listId, out);
        EXPECT_EQ(dynListTexts(out), expected);
    }
    EXPECT_FALSE(history->isItemDisabled(0, 0));
}

TEST_F(DynListTest, AViewBindsADynamicListOrAWrappedValueList) {
    values("values", {"One;1"});
    auto* history = static_cast<CDynListWhatsNew*>(object("test:dynlist-whatsnew", "history", {}));
    const char* const tag = "test:dynlist-wrap-tpl";

    // A value list: a new wrapper on every call, the target on the newest.
    CObject* owner = object("test:events-listener", "owner", {{"item-list", "ui.values"}, {"dynlist-value-list-tag", tag}});
    CTarget<CDynList> target;
    // Each call with a value list adds a fresh wrapper child, so the child count equals the call
    // number. The wrapper is created with the tag named by dynlist-value-list-tag, and the target
    // moves to the newest one.
    for (int call = 1; call <= 2; ++call) {
        ASSERT_EQ(takeErrorText(CDynListValueList::resolveDynList(*owner, target, CString("item-list"),
                                                                  CString("pong"), false)),
                  "");
        ASSERT_EQ(owner->getChildCount(), call);
        auto* wrap = dynamic_cast<CDynListValueList*>(owner->getChild(call - 1));
        ASSERT_NE(wrap, nullptr);
        EXPECT_EQ(utf8(wrap->getAttrStr("value-list")), "ui.values");
        EXPECT_EQ(target.resolve(), static_cast<CDynList*>(wrap));
        EXPECT_EQ(itemTexts(target.resolve(), 0), Texts{"One"});
    }
    // The second wrapper under the same owner has "#1" appended to its name.
    EXPECT_EQ(utf8(owner->getChild(1)->getFullName()), "ui.owner.dynlist-value-list#1");

    // A dynamic list as it is; its updates reach the owner's handler.
    CObject* viewer = object("test:events-listener", "viewer", {{"item-list", "ui.history"}});
    CTarget<CDynList> direct;
    // A name that already resolves to a dynamic list is bound as it is, with no wrapper child. The
    // final true marks the list as required.
    ASSERT_EQ(takeErrorText(CDynListValueList::resolveDynList(*viewer, direct, CString("item-list"), CString("pong"),
                                                              true)),
              "");
    EXPECT_EQ(direct.resolve(), static_cast<CDynList*>(history));
    EXPECT_EQ(viewer->getChildCount(), 0);
    clearEventCalls();
    // The handler given to resolveDynList is registered on the owner for the list's updates, so
    // notifyUpdated reaches "ui.viewer:pong".
    ASSERT_EQ(takeErrorText(history->notifyUpdated()), "");
    EXPECT_EQ(eventCallNames(), std::vector<std::string>{"ui.viewer:pong"});

    // Nothing named: nothing bound, unless the list is required.
    CObject* empty = object("test:events-listener", "empty", {});
    CTarget<CDynList> none;
    // An empty item-list attribute with required set to false is not an error: the target stays
    // null and no child is made.
    EXPECT_EQ(takeErrorText(CDynListValueList::resolveDynList(*empty, none, CString("item-list"), CString("pong"),
                                                              false)),
              "");
    EXPECT_EQ(none.resolve(), nullptr);
    EXPECT_EQ(empty->getChildCount(), 0);

    LogCapture log;
    CObject* lost = object("test:events-listener", "lost", {{"item-list", "ui.nothing"}});
    CTarget<CDynList> missing;
    const std::string error = takeErrorText(
        CDynListValueList::resolveDynList(*lost, missing, CString("item-list"), CString("pong"), true));
    // The error text can span several lines. Its first line names the attribute, the unresolved
    // value and the owner, and the rest names the source file that raised it.
    EXPECT_EQ(error.substr(0, error.find('\n')),
              "Name attribute 'item-list' refers to invalid dynamic/value list 'ui.nothing' (in 'ui.lost').");
    EXPECT_NE(error.find("UI/CDynListValueList"), std::string::npos) << error;
}
