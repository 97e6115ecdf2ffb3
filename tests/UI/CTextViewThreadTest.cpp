// Text views painted by several threads at once: lists with filled rows,
// markup colours, a disabled paragraph, sub-list arrows, a remove glyph and
// an editable view with its selection and cursor, over a window of twelve
// sectors, give the same pixels with 0, 2 and 8 workers, and an incremental
// frame after a change of hover gives the pixels of a full repaint. Runs in
// the AddressSanitizer program and in the ThreadSanitizer one, where it also
// shows that painting only reads the views.

#include <string>
#include <vector>

#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CSectorPainter.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/TextViewTestSupport.h"

namespace {

// Paints the window's sectors through the sector painter with a chosen number of workers and
// flattens the result into one pixel vector, so that two frames can be compared with a single
// equality.
class CTextViewThreadTest : public TextViewTest {
protected:
    // Registers the six tones named by the "/Text", "/Hover" and "/Select" colour attributes of
    // the views, before any view is made, so each colour slot resolves when first painted.
    void SetUp() override {
        TextViewTest::SetUp();
        const std::pair<const char*, const char*> tones[] = {
            {"Text", "c03020"},  {"Text1", "2040d0"}, {"Text2", "40a040"},
            {"Hover", "303030"}, {"Select", "505050"}, {"SelectText", "e0e0e0"}};
        for (const auto& [name, tone] : tones) addRealTone(name, tone);
    }
    // Runs one frame in the painter's order: mark dirty sectors from the views' state, queue them
    // under a fresh frame stamp, render with the given workers, then finish the frame. A marking
    // error returns at once, before anything is queued; otherwise the render's error text is
    // returned after finishing, or "" on success.
    std::string frame(int workers) {
        if (CError* error = CSectorPainter::markDirtySectors(main, *map)) return takeErrorText(error);
        CSectorPainter::queueDirtySectors(*map, CSectorPainter::nextFrameStamp(), main->getFullName());
        const std::string error = takeErrorText(CSectorPainter::renderQueue(*map, main->getWindowSharedData(), workers));
        CSectorPainter::finishFrame(*map);
        return error;
    }
    // Drops each sector's cached views and marks it dirty, so the next frame repaints every sector
    // from scratch instead of only the ones a change touched.
    void dirtyWholeWindow() {
        for (int row = 0; row < map->getRows(); ++row) {
            for (int column = 0; column < map->getColumns(); ++column) {
                CSector* sector = map->getSector(column, row);
                sector->cachedViews.clear();
                map->markDirty(sector);
            }
        }
    }
    // Reads sectors row by row, left to right, and within each only the pixels inside its valid
    // rectangle, so bitmap memory beyond that rectangle never enters the comparison.
    std::vector<std::uint32_t> pixels() const {
        std::vector<std::uint32_t> out;
        for (int row = 0; row < map->getRows(); ++row) {
            for (int column = 0; column < map->getColumns(); ++column) {
                const CSector* sector = map->getSector(column, row);
                for (int y = 0; y < sector->validRect.height; ++y)
                    for (int x = 0; x < sector->validRect.width; ++x) out.push_back(sector->bitmap->row(y)[x]);
            }
        }
        return out;
    }
    // A full repaint: every sector dirty, one frame, then its pixels; a render error fails the
    // test but the pixels are still returned.
    std::vector<std::uint32_t> fullFrame(int workers) {
        dirtyWholeWindow();
        EXPECT_EQ(frame(workers), "");
        return pixels();
    }

    // Set by the test right after the main window exists; the helpers dereference it, so none may
    // run before that.
    CSectorMap* map = nullptr;
};

}  // namespace

TEST_F(CTextViewThreadTest, WorkerCountsAndIncrementalFramesGiveTheSamePixels) {
    makeMain(2.0);
    map = main->getSectorMap();
    ASSERT_NE(map, nullptr);
    const CViewRect& clip = main->getArea()->clipRect();
    // Builds the sector grid over the main area's clip rectangle at the same scale 2 the window
    // was made with.
    map->rebuild(main, clip.width, clip.height, 2.0);
    // Everything is painted over a background each frame.
    auto* background = dynamic_cast<TestPaintView*>(
        make(main, "background", "test:paint-view", {{"placement", "overlay"}, {"width", "400"}, {"height", "300"}}));
    ASSERT_NE(background, nullptr);
    background->record = false;
    background->getColorTable()->setSlotName(0, CString("/Panel"));

    std::vector<std::string> texts;
    // Every seventh item from index 3 (3, 10, 17, 24, 31, 38) is disabled; the others carry a
    // "[C1]" markup span, so a second text colour is painted too.
    for (int i = 0; i < 40; ++i) texts.push_back(i % 7 == 3 ? "[N/A]off" : "item [C1]" + std::to_string(i) + "[/C1] x");
    ASSERT_NE(valueList("items", texts), nullptr);
    TestDynList* dyn = dynList("dyn");
    ASSERT_NE(dyn, nullptr);
    dyn->lists[0] = {"One", "Two", "Three", "Four"};
    // Items 1 and 3 of the top list get sub-lists, which gives those paragraphs arrows.
    dyn->subLists[{0, 1}] = 4;
    dyn->subLists[{0, 3}] = 5;
    const AttrList colours = {{"text-color", "/Text"},          {"text-color1", "/Text1"},
                              {"text-color2", "/Text2"},        {"paragraph-hover-color", "/Hover"},
                              {"paragraph-select-color", "/Select"}, {"paragraph-select-text-color", "/SelectText"},
                              {"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"}};
    AttrList listAttrs = {{"text-source", "ui.items"},           {"text-source-single-value", "-1"},
                          {"is-scrollable", "true"},             {"outer-border", "l30 t10"},
                          {"width", "250"},                      {"height", "180"},
                          {"disabled-paragraph-opacity", "0.4"}, {"is-paragraph-removable", "true"},
                          {"remove-paragraph-image-set", "shared::marks"}, {"selected-paragraph", "2"}};
    listAttrs.insert(listAttrs.end(), colours.begin(), colours.end());
    TestTextView* list = textView("list", listAttrs);
    AttrList dynAttrs = {{"text-source", "ui.dyn"}, {"dynamic-list-parent-id", "-1"}, {"outer-border", "l290 t40"},
                         {"width", "100"},          {"height", "90"}};
    dynAttrs.insert(dynAttrs.end(), colours.begin(), colours.end());
    TestTextView* popup = textView("popup", dynAttrs);
    TestTextView* field = textView("field", {{"title", "edit me"}, {"text-color", "/Text"}, {"outer-border", "l290 t200"},
                                             {"width", "100"}, {"height", "30"}});
    ASSERT_TRUE(list && popup && field);
    ASSERT_EQ(set(list, "offset-y", "0.3"), "");
    // A mouse move with no button held, 4 units into paragraph 14, sets the hover that is painted
    // with "/Hover".
    list->getTextWrapper()->mouseMove(false, 20.0, list->getTextWrapper()->getParagraph(14).y + 4.0);
    popup->getTextWrapper()->mouseMove(false, 20.0, popup->getTextWrapper()->getParagraph(3).y + 4.0);
    field->getTextWrapper()->showCursor(true, false);
    layOut();

    // Zero workers gives the reference; the 2- and 8-worker frames must match it pixel for pixel.
    const std::vector<std::uint32_t> reference = fullFrame(0);
    for (int workers : {2, 8}) EXPECT_EQ(fullFrame(workers), reference) << workers;

    // A new hover, painted incrementally by workers, and the same state
    // repainted whole.
    list->getTextWrapper()->mouseMove(false, 20.0, list->getTextWrapper()->getParagraph(16).y + 4.0);
    layOut();
    // No call to dirtyWholeWindow here: only the sectors the hover change marked are repainted, by
    // 8 workers.
    ASSERT_EQ(frame(8), "");
    const std::vector<std::uint32_t> incremental = pixels();
    EXPECT_EQ(fullFrame(0), incremental);
    // Without this check an incremental frame that repainted nothing would still equal the full
    // repaint of an unchanged state.
    EXPECT_NE(incremental, reference);
}
