// Value lists: manual items from the data set, the empty item and the
// capacity, labels cut at the separator, when "values-changed" fires, and
// the enabled state of item texts.

#include "UI/CValueList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CResourceTable.h"
#include "Core/EventTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

// A list whose computed items are set by the test (or whose fill fails).
class FilledList : public CValueList {
    TRV_OBJECT_CLASS(FilledList, CValueList)
public:
    CError* fillValues(CStringArray& list) override {
        if (fails) return TRV_ERROR("@trvstr_FilledList_fillValues_Test The fill failed.");
        for (const std::string& item : fill) list.addCopy(item.c_str());
        return nullptr;
    }
    std::vector<std::string> fill;
    bool fails = false;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(FilledList)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kValueListTestCreators[] = {
    creatorRow<CValueList>("test:vlist"),
    creatorRow<FilledList>("test:vlist-filled"),
    TRV_CREATOR_END,
};

std::vector<std::string> valueListTexts(const CStringArray& array) {
    std::vector<std::string> out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

using Texts = std::vector<std::string>;

class ValueListTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kValueListTestCreators);
        ui = makeChild(root, "test:events-owner", "ui");
    }

    // A filled list with these options and computed items; a listener of
    // its "values-changed" is subscribed before its passes run.
    FilledList* filled(const char* name, std::vector<std::pair<const char*, const char*>> options, Texts fill) {
        auto* list = static_cast<FilledList*>(addOnly(ui, "test:vlist-filled", name));
        for (const auto& [key, text] : options) takeErrorText(list->setAttribute(CString(key), CString(text), false));
        list->fill = std::move(fill);
        CObject* listener = makeChild(ui, "test:events-listener", (std::string("l") + name).c_str());
        listener->listenObject(list->getFullName(), CString("values-changed"), CString("pong"));
        EXPECT_EQ(takeErrorText(runPasses(list)), "");
        return list;
    }
    // "values-changed" fired since the last call.
    int changes() {
        const int n = int(eventCalls().size());
        clearEventCalls();
        return n;
    }

    CObject* ui = nullptr;
};

}  // namespace

TEST_F(ValueListTest, ManualItemsComeFromParagraphsContentAndLineBreaks) {
    CResourceTable::registerAll(gUITestResources);
    ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("ValueListTest.xml"), false)), "");
    const struct {
        const char* list;
        Texts items;
        std::uint32_t fixed;
    } cases[] = {
        {"paragraphs", {"One;1", "Two;2"}, 0},
        {"broken", {"A[BR]B"}, 0},
        {"nested", {"---", "xy", "inner[BR]", "tail"}, 1},
        // The option adds them before the base fill adds them again.
        {"twice", {"M", "M"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        auto* list = dynamic_cast<CValueList*>(ui->findChild(CString(c.list)));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(valueListTexts(list->getItems()), c.items);
        EXPECT_EQ(valueListTexts(list->getLabels()), c.items);
        EXPECT_EQ(list->getFixedCount(), c.fixed);
    }
}

TEST_F(ValueListTest, TheCapacityLimitsOnlyTheFilledItems) {
    FilledList* list = filled("list", {{"add-empty-value", "true"}}, {"a", "b", "c", "d", "e"});
    const struct {
        std::int32_t capacity;
        Texts items;
    } cases[] = {
        {3, {"---", "a", "b", "c"}},
        {0, {"---", "a", "b", "c", "d", "e"}},
        {1, {"---", "a"}},
        {-2, {"---", "a", "b", "c", "d", "e"}},
        {5, {"---", "a", "b", "c", "d", "e"}},
        // The largest capacity: with the fixed item added it must not wrap.
        {2147483647, {"---", "a", "b", "c", "d", "e"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        ASSERT_EQ(takeErrorText(list->setAttrInt(CString("max-capacity"), c.capacity, true)), "");
        EXPECT_EQ(valueListTexts(list->getItems()), c.items);
        EXPECT_EQ(list->getFixedCount(), 1u);
    }
}

TEST_F(ValueListTest, LabelsEndBeforeTheLastSeparator) {
    FilledList* list = filled("list", {{"separator-char", ";"}}, {"a;b;c", "plain", "x;", ";y", ""});
    EXPECT_EQ(valueListTexts(list->getLabels()), (Texts{"a;b", "plain", "x", "", ""}));
    EXPECT_EQ(valueListTexts(list->getItems()), (Texts{"a;b;c", "plain", "x;", ";y", ""}));
    EXPECT_EQ(utf8(list->getSeparator()), ";");

    // Set items keep their separator texts in the labels too.
    CStringArray set;
    set.addCopy("Mono;0");
    ASSERT_EQ(takeErrorText(list->setItems(set)), "");
    EXPECT_EQ(valueListTexts(list->getLabels()), Texts{"Mono;0"});
    EXPECT_EQ(valueListTexts(list->getItems()), Texts{"Mono;0"});
}

TEST_F(ValueListTest, ValuesChangedFiresForChangedRebuildsAndEverySetItems) {
    FilledList* list = filled("list", {{"separator-char", ";"}}, {"a;1", "b;2"});
    EXPECT_EQ(changes(), 1);  // the first rebuild

    ASSERT_EQ(takeErrorText(list->runEvent(CString("update-values"))), "");
    EXPECT_EQ(changes(), 0);
    // Same labels, another value: a change.
    list->fill = {"a;1", "b;3"};
    ASSERT_EQ(takeErrorText(list->runEvent(CString("update-values"))), "");
    EXPECT_EQ(changes(), 1);
    list->fill = {"a;1"};
    ASSERT_EQ(takeErrorText(list->runEvent(CString("update-values"))), "");
    EXPECT_EQ(changes(), 1);

    // A failed fill keeps the items and fires nothing.
    list->fails = true;
    EXPECT_NE(takeErrorText(list->runEvent(CString("update-values"))).find("The fill failed."), std::string::npos);
    EXPECT_EQ(valueListTexts(list->getItems()), Texts{"a;1"});
    EXPECT_EQ(changes(), 0);

    // setItems fires even with the same list.
    CStringArray same;
    same.addCopy("a;1");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(takeErrorText(list->setItems(same)), "");
    EXPECT_EQ(changes(), 2);
}

TEST_F(ValueListTest, ItemTextsCarryTheirEnabledState) {
    const char* const line = "[IMG=is.button#HR:Action]";
    const struct {
        const char* item;
        bool enabled;
        const char* asEnabled;
        const char* asDisabled;
    } cases[] = {
        {"[N/A]", false, "", "[N/A]"},
        {"[N/A]Mono", false, "Mono", "[N/A]Mono"},
        {"Mono[N/A]", true, "Mono[N/A]", "[N/A]Mono[N/A]"},
        {"Mono", true, "Mono", "[N/A]Mono"},
        {"", true, "", "[N/A]"},
        {"[n/a]Mono", true, "[n/a]Mono", "[N/A][n/a]Mono"},
        {line, false, line, line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(CValueList::isItemEnabled(CString(c.item)), c.enabled);
        EXPECT_EQ(utf8(CValueList::setItemEnabled(CString(c.item), true)), c.asEnabled);
        EXPECT_EQ(utf8(CValueList::setItemEnabled(CString(c.item), false)), c.asDisabled);
    }
}
