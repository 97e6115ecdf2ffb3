/*
 * Tests the filter generator array, which maps integer slots to generators named by its
 * audio:fltgen-array-item children. SetUp builds bypass, low-pass and high-pass generators under
 * audio.flt. The item helper builds an item node whose fltgen path points at one of them, with an
 * optional index attribute. The tests cover slot layout, gaps, duplicates, out-of-range lookups
 * and the errors an item reports.
 */
#include <gtest/gtest.h>

#include "FilterGenTestSupport.h"

using namespace flttest;

namespace {

class CAudioFilterGenArrayTest : public FilterGenFixture {
protected:
    void SetUp() override {
        FilterGenFixture::SetUp();
        make<CObject>({"core:object",
                       "flt",
                       {},
                       {{"audio:fltgen-bypass", "bypass", {}, {}},
                        {"audio:fltgen-lphp1", "lp1", {{"type", "0"}}, {}},
                        {"audio:fltgen-lphp1", "hp1", {{"type", "1"}}, {}}}});
        // The generators are fetched by path, and the dynamic_cast checks that each one is a
        // CAudioFilterGen before the assertion.
        bypass = dynamic_cast<CAudioFilterGen*>(shared->findObject(CString("audio.flt.bypass")));
        lp1 = dynamic_cast<CAudioFilterGen*>(shared->findObject(CString("audio.flt.lp1")));
        hp1 = dynamic_cast<CAudioFilterGen*>(shared->findObject(CString("audio.flt.hp1")));
        ASSERT_TRUE(bypass && lp1 && hp1);
    }
    // A null index leaves the attribute out, and the array then reads the item as index 0.
    static Node item(const char* index, const char* gen) {
        Node node{"audio:fltgen-array-item", "item", {{"fltgen", std::string("shared::audio.flt.") + gen}}, {}};
        if (index) node.attrs.push_back({"index", index});
        return node;
    }
    CAudioFilterGen* bypass = nullptr;
    CAudioFilterGen* lp1 = nullptr;
    CAudioFilterGen* hp1 = nullptr;
};

TEST_F(CAudioFilterGenArrayTest, SlotsByIndex) {
    // The product's layout: 0 bypass, 1 low-pass; the bypass makes nothing.
    auto* product = make<CAudioFilterGenArray>({"audio:fltgen-array", "product", {}, {item("0", "bypass"), item("1", "lp1")}});
    EXPECT_EQ(product->getGenerator(0), bypass);
    EXPECT_EQ(product->getGenerator(1), lp1);
    CFilterList list;
    // The bypass generator in slot 0 adds no record to the list.
    product->getGenerator(0)->generate(list, Params{{"freq", 1000.0}}.get(), nullptr, 44100.0);
    EXPECT_EQ(list.count(), 0);

    // Gaps, an absent index (0), a negative index, a duplicate (the later
    // wins) and a child that is no item.
    auto* gaps = make<CAudioFilterGenArray>({"audio:fltgen-array",
                                             "gaps",
                                             {},
                                             {item(nullptr, "bypass"),
                                              item("2", "lp1"),
                                              item("-1", "hp1"),
                                              {"core:object", "note", {}, {}},
                                              item("2", "hp1")}});
    // The slot count is the highest index plus one (index 2 gives 3). The -1 item takes no slot,
    // the later duplicate at 2 replaces lp1 with hp1, and the core:object child is skipped.
    EXPECT_EQ(gaps->getSlotCount(), 3);
    EXPECT_EQ(gaps->getGenerator(0), bypass);
    EXPECT_EQ(gaps->getGenerator(1), nullptr);
    EXPECT_EQ(gaps->getGenerator(2), hp1);
    EXPECT_EQ(gaps->getGenerator(3), nullptr);
    // Indices that are negative or not below the slot count return null, as do unfilled gaps.
    EXPECT_EQ(gaps->getGenerator(-1), nullptr);

    // With no items the array has zero slots, and slot 0 is null.
    auto* empty = make<CAudioFilterGenArray>({"audio:fltgen-array", "empty", {}, {}});
    EXPECT_EQ(empty->getSlotCount(), 0);
    EXPECT_EQ(empty->getGenerator(0), nullptr);
}

TEST_F(CAudioFilterGenArrayTest, ItemErrors) {
    // An item outside an array.
    std::vector<std::string> lines = failure({"core:object", "holder", {}, {item("0", "lp1")}});
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CAudioFilterGenArray class parent expected.");
    EXPECT_NE(lines[1].find("Audio/Filters/CAudioFilterGenArray.cpp( "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" // audio.holder.item"), std::string::npos) << lines[1];

    // "fltgen" missing, not found, or no generator.
    const char* const targets[] = {"", "shared::audio.flt.none", "shared::audio.flt"};
    int n = 0;
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const std::string name = "bad" + std::to_string(n++);
        lines = failure({"audio:fltgen-array", name, {}, {{"audio:fltgen-array-item", "item", {{"fltgen", target}}, {}}}});
        ASSERT_GE(lines.size(), 2u);
        bool framed = false;
        // The framing line is searched among all lines, not at a fixed position.
        for (const std::string& line : lines)
            framed |= line.find("Audio/Filters/CAudioFilterGenArray.cpp( ") != std::string::npos &&
                      line.find(" // audio." + name + ".item") != std::string::npos;
        EXPECT_TRUE(framed);
    }
}

}  // namespace
