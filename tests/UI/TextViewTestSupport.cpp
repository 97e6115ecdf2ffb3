#include "UI/TextViewTestSupport.h"

#include "Core/CResourceTable.h"
#include "Other/CImageSet.h"
#include "UI/CDynamicColor.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/TextTestSupport.h"

// Routes "popup-toggle" to the recording handler, so no popup opens.
TRV_CLASS_INFO_BEGIN(TestTextView)
    TRV_BIND_EVENT_ARGS("popup-toggle", onPopupToggle);
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(TestDynList)
TRV_CLASS_INFO_END

extern const CResourceTableEntry gUITestResources[];

namespace {

// Tags registered by SetUp; "test:textview" makes the recording view that textView() and
// textViewError() build.
const CCreatorTableEntry kTextViewTestSupportCreators[] = {
    creatorRow<TestTextView>("test:textview"),
    creatorRow<TestDynList>("test:tv-dynlist"),
    creatorRow<CValueList>("test:tv-vlist"),
    TRV_CREATOR_END,
};

// The five font style names; each becomes both a resource file name and a child of "text-fonts".
const char* const kStyles[] = {"bold", "bold-italic", "italic", "regular", "superscript"};

}  // namespace

// Records one map per toggle: each argument's name maps to a kind letter and its text, e.g. an
// integer 3 becomes "i3".
CError* TestTextView::onPopupToggle(CAttrMap& args) {
    std::map<std::string, std::string> out;
    for (CAttrMap::Node* node = args.first(); node; node = static_cast<CAttrMap::Node*>(node->nextNode())) {
        const CAttrValue& v = node->value;
        const char kind = v.kind() == CAttrValue::kInt ? 'i' : (v.kind() == CAttrValue::kReal ? 'r' : 's');
        out[utf8(node->key)] = std::string(1, kind) + utf8(v.getText());
    }
    toggles.push_back(out);
    return nullptr;
}

// A list with no entry in "selected" reports -1.
std::int32_t TestDynList::getSelectedIndex(std::int32_t listId) {
    const auto found = selected.find(listId);
    return found == selected.end() ? -1 : found->second;
}

// The root parent -1 always opens list 0; any other pair without an entry in "subLists" reports
// -1.
std::int32_t TestDynList::getSubListId(std::int32_t parentListId, std::int32_t item) {
    if (parentListId == -1) return 0;
    const auto found = subLists.find({parentListId, item});
    return found == subLists.end() ? -1 : found->second;
}

// Logs the id first, so "asked" shows each request in order, even for a list that gives no texts.
void TestDynList::getItemTexts(std::int32_t listId, CStringArray& texts) {
    asked.push_back(listId);
    // operator[] makes an empty list for an unknown id, so such a request adds no texts.
    const std::vector<std::string>& items = lists[listId];
    for (std::size_t i = 0; i < items.size(); ++i) {
        texts.addCopy(CString::fromUtf8(items[i].c_str()));
        itemInfo[listId][std::int32_t(i)].isDisabled = disabled.count({listId, std::int32_t(i)}) > 0;
    }
}

// Gathers every error text and returns them joined ("" when all steps succeed); it stops early
// only when the font object itself cannot be added.
std::string installTextResources(CObject* shared, restest::TestResources& resources) {
    restest::registerResourceCreators();
    CFont font;
    texttest::buildFont(font);
    // The same font is stored under each style's file name, so all styles measure alike.
    for (const char* style : kStyles) resources.add(std::string("tv-test/text-") + style + ".fnt", font);
    // The font object's children exist before its third pass loads them.
    CObject* fonts = nullptr;
    std::string error = takeErrorText(shared->addChild(&fonts, CString("test:res-font"), CString("text-fonts"), false));
    if (!error.empty()) return error;
    // The font object's first two passes run before its style children are created; initChilds
    // then runs its third pass.
    error = takeErrorText(fonts->init()) + takeErrorText(fonts->initAttrs());
    for (const char* style : kStyles) {
        CAttrMap attrs;
        attrs.getOrCreate("is-font-style")->value.setFromText(CString("true"));
        const std::string file = std::string("tv-test/text-") + style + ".fnt";
        attrs.getOrCreate("file")->value.setFromText(CString(file.c_str()));
        CObject* child = nullptr;
        error += takeErrorText(fonts->createChild(&child, CString("core:object"), CString(style), false, nullptr, &attrs));
    }
    error += takeErrorText(fonts->initChilds());

    CImageSet set;
    set.ranges[CString("range")] = CImageRange{3, 5};
    set.setImage(0, texttest::solidImage(8, 8, 0, 2.0, 0.0));
    set.setImage(3, texttest::solidImage(12, 12, 0, 2.0, 0.0));
    resources.add("tv-test/set.is", set);
    CImageSet button;
    button.ranges[CString("HR")] = CImageRange{1, 1};
    button.ranges[CString("DynListArrow")] = CImageRange{2, 2};
    button.setImage(0, texttest::solidImage(2, 2, 0, 2.0, 0.0));
    button.setImage(1, texttest::solidImage(200, 4, 0, 2.0, 0.0));
    button.setImage(2, texttest::solidImage(12, 16, 0, 2.0, 0.0));
    resources.add("tv-test/button.is", button);
    CImageSet marks;
    marks.setImage(0, texttest::solidImage(20, 20, 0, 2.0, 0.0));
    resources.add("tv-test/marks.is", marks);
    CImageSet none;
    resources.add("tv-test/none.is", none);
    CObject* is = nullptr;
    error += takeErrorText(shared->createChild(&is, CString("core:object"), CString("is"), false, nullptr, nullptr));
    const std::pair<const char*, const char*> sets[] = {{"set", "tv-test/set.is"},
                                                        {"marks", "tv-test/marks.is"},
                                                        {"none", "tv-test/none.is"},
                                                        {"is.button", "tv-test/button.is"}};
    for (const auto& [path, file] : sets) {
        CAttrMap attrs;
        attrs.getOrCreate("file")->value.setFromText(CString(file));
        // "is.button" goes under the "is" object as "button", and the other sets go straight under
        // shared.
        CObject* parent = std::string(path) == "is.button" ? is : shared;
        const char* name = std::string(path) == "is.button" ? "button" : path;
        CObject* made = nullptr;
        // When "is" could not be made, the button set is skipped; its error is already in the
        // text.
        if (parent)
            error += takeErrorText(parent->createChild(&made, CString("test:res-imageset"), CString(name), false,
                                                       nullptr, &attrs));
    }
    return error;
}

// Resources come before the tones, and both are set up before any test builds a view.
void TextViewTest::SetUp() {
    PaintTest::SetUp();
    registerTestCreators(kTextViewTestSupportCreators);
    CResourceTable::registerAll(gUITestResources);

    ASSERT_EQ(installTextResources(shared, resources), "");

    addRealTone("Panel", "808080");
    addRealTone("Disabled", "40a0c0");
    addRealTone("DisabledText", "a0a0a0");
}

// Returns null whenever creation reports an error; with an error pointer, the first line goes
// there and a partly built object is destroyed, and without one a failure is expected away.
CObject* TextViewTest::make(CObject* parent, const char* name, const char* tag, const AttrList& attrs,
                           std::string* error) {
    CAttrMap map;
    for (const auto& [key, value] : attrs)
        map.getOrCreate(key.c_str())->value.setFromText(CString::fromUtf8(value.c_str()));
    CObject* made = nullptr;
    const std::string text = takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &map));
    if (error) {
        *error = firstLine(text);
        if (!text.empty() && made) CObject::destroy(made);
    } else {
        EXPECT_EQ(text, "") << name;
    }
    return text.empty() ? made : nullptr;
}

// The scale is stored and written into the area's scale record with its inverse (scale 2 gives
// 0.5), then the view is laid out.
void TextViewTest::makeMain(double s, const AttrList& attrs) {
    scale = s;
    AttrList all = {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}, {"window", "ui.window"}};
    for (const auto& a : attrs) all.push_back(a);
    main = dynamic_cast<CView*>(make(ui, "main", "test:view-view", all));
    ASSERT_NE(main, nullptr);
    main->getArea()->scaleRecord()->layoutScale = s;
    main->getArea()->scaleRecord()->invLayoutScale = 1.0 / s;
    main->getArea()->setScales(s, 1.0);
    layOut();
}

// Defaults come first, so the caller's attributes are applied after them; main is laid out only
// when the view was made.
TestTextView* TextViewTest::textView(const char* name, const AttrList& attrs, CObject* parent) {
    AttrList all = {{"font-name", "shared::text-fonts"}, {"text-alignment", "left"}, {"text-alignment-v", "top"},
                 {"placement", "overlay"},           {"outer-border", "l10 t20"}, {"width", "100"},
                 {"height", "60"}};
    for (const auto& a : attrs) all.push_back(a);
    auto* made = dynamic_cast<TestTextView*>(make(parent ? parent : main, name, "test:textview", all));
    if (made) layOut();
    return made;
}

// Only the font is given, so a test controls every other attribute; on success the view is kept
// and "" returned.
std::string TextViewTest::textViewError(const char* name, const AttrList& attrs) {
    AttrList all = {{"font-name", "shared::text-fonts"}};
    for (const auto& a : attrs) all.push_back(a);
    std::string error;
    make(main, name, "test:textview", all, &error);
    return error;
}

CValueList* TextViewTest::valueList(const char* name, const std::vector<std::string>& items) {
    auto* list = dynamic_cast<CValueList*>(child(ui, name, "test:tv-vlist"));
    if (list) setItems(list, items);
    return list;
}

void TextViewTest::setItems(CValueList* list, const std::vector<std::string>& items) {
    CStringArray array;
    for (const std::string& item : items) array.addCopy(CString::fromUtf8(item.c_str()));
    EXPECT_EQ(takeErrorText(list->setItems(array)), "");
}

TestDynList* TextViewTest::dynList(const char* name) {
    return dynamic_cast<TestDynList*>(child(ui, name, "test:tv-dynlist"));
}

// Looks up the colour as ".<name>" in the palette, turns it on and recomputes its ramp, failing
// the test if either step fails.
void TextViewTest::addRealTone(const char* name, const char* tone) {
    addTone(name, tone);
    auto* color = dynamic_cast<CDynamicColor*>(palette->findObject(CString(".") + name));
    ASSERT_NE(color, nullptr) << name;
    color->enabled = true;
    ASSERT_EQ(takeErrorText(color->recompute()), "") << name;
}

void TextViewTest::layOut() { ASSERT_EQ(takeErrorText(main->updateLayout()), ""); }

std::vector<std::string> TextViewTest::displayTexts(CTextView* view) {
    std::vector<std::string> out;
    CTextWrapper* w = view->getTextWrapper();
    for (int i = 0; i < w->getParagraphCount(); ++i) out.push_back(utf8(w->getParagraph(i).displayText));
    return out;
}

// One flag per wrapped paragraph, in order.
std::vector<bool> TextViewTest::disabledFlags(CTextView* view) {
    std::vector<bool> out;
    CTextWrapper* w = view->getTextWrapper();
    for (int i = 0; i < w->getParagraphCount(); ++i) out.push_back(w->getParagraph(i).disabled);
    return out;
}
