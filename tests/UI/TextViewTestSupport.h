#pragma once

// The world of the text view tests: the paint-test world (palette, window
// stand-in, headless clock) with the text tests' block font as the shared
// font object "text-fonts", the image sets "set" and "is.button" (with the
// sub-list arrow), a remove-glyph set, a dynamic list whose lists the test
// writes, and a text view that records the popups it is asked for.
//
// Font (TextTestSupport.h): ascent 8, descent 2; glyphs are solid blocks 16
// pixels high above the baseline at 2 pixels per unit; 'a'..'z' 7.6 units
// wide, 'A'..'Z' 6, digits 5, ' ' 4. Image sets at 2 pixels per unit:
// "is.button" range "DynListArrow" image 2 of 6 x 8 units; "marks" image 0
// of 10 x 10 units (the remove glyph); "none" holds no image.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "UI/CDynListObject.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/PaintTestSupport.h"

// "test:textview": a text view that records the arguments of every
// "popup-toggle" it runs (as "name=value" texts, kind letter first: i
// integer, r real, s text) instead of opening popups.
class TestTextView : public CTextView {
    TRV_OBJECT_CLASS(TestTextView, CTextView)
public:
    CError* onPopupToggle(CAttrMap& args) override;

    std::vector<std::map<std::string, std::string>> toggles;
};

// "test:tv-dynlist": lists by id with their item texts; an item may be
// disabled or open a sub-list; the top list is 0 below the root -1.
class TestDynList : public CDynListObject {
    TRV_OBJECT_CLASS(TestDynList, CDynListObject)
public:
    std::int32_t getSelectedIndex(std::int32_t listId) override;
    std::int32_t getSubListId(std::int32_t parentListId, std::int32_t item) override;
    void getItemTexts(std::int32_t listId, CStringArray& texts) override;

    std::map<std::int32_t, std::vector<std::string>> lists;
    std::set<std::pair<std::int32_t, std::int32_t>> disabled;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> subLists;
    std::map<std::int32_t, std::int32_t> selected;
    // Lists asked for, in order.
    std::vector<std::int32_t> asked;
};

// Enters the text tests' fonts ("text-fonts") and image sets ("set",
// "marks", "none", "is.button") into the shared tree, with their resources;
// the error text ("" for none).
std::string installTextResources(CObject* shared, restest::TestResources& resources);

// Attributes by name, in order (later ones win).
using AttrList = std::vector<std::pair<std::string, std::string>>;

class TextViewTest : public PaintTest {
protected:
    void SetUp() override;

    // Window pixels per design unit of the root view "main" (made by
    // makeMain); set before any child exists, so that sizes follow it.
    void makeMain(double scale, const AttrList& attrs = {});
    // A text view below main with its passes run and main laid out; the
    // attributes come after the defaults: font "shared::text-fonts", left
    // and top aligned, overlay at (10, 20), 100 x 60 design units.
    TestTextView* textView(const char* name, const AttrList& attrs = {}, CObject* parent = nullptr);
    // The error text of a text view that fails to build ("" when it builds).
    std::string textViewError(const char* name, const AttrList& attrs);
    // An object of the tag below parent with the attributes, passes run;
    // the first line of its error (it is destroyed then) in error.
    CObject* make(CObject* parent, const char* name, const char* tag, const AttrList& attrs, std::string* error = nullptr);
    // A value list "ui.<name>" holding the items.
    CValueList* valueList(const char* name, const std::vector<std::string>& items);
    void setItems(CValueList* list, const std::vector<std::string>& items);
    TestDynList* dynList(const char* name);
    void layOut();
    // A palette colour whose ramp is made from the tone at once.
    void addRealTone(const char* name, const char* tone);
    static std::vector<std::string> displayTexts(CTextView* view);
    static std::vector<bool> disabledFlags(CTextView* view);

    CView* main = nullptr;
    double scale = 1.0;
};
