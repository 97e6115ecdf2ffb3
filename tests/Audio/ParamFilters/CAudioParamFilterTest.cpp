#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/ParamFilters/CAudioParamFilterCompare.h"
#include "Core/CStringArray.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamFilterTest : public FilterFixture {
protected:
    void SetUp() override {
        FilterFixture::SetUp();
        InfoSetup chanDesc;
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 1.0;
        chanDesc.groups = {{0.2}};
        src = param("p.src", chanDesc);
        chanDesc.groups = {{0.0}};
        dst = param("p.dst", chanDesc);
    }
    static CStringArray names(int n, const char* prefix) {
        CStringArray out;
        for (int i = 0; i < n; ++i) out.addCopy((std::string(prefix) + std::to_string(i)).c_str());
        return out;
    }
    CAudioParam* src = nullptr;
    CAudioParam* dst = nullptr;
};

// The counts are checked in order, before any parameter is looked up, and
// the errors carry no object context.
TEST_F(CAudioParamFilterTest, InitChecksCountsInOrder) {
    struct Case {
        int src, dst;
        const char* message;
    } cases[] = {
        {0, 0, "Not enough source parameters 0 defined in the param filter (required 1)."},
        {10, 0, "Too many source parameters 10 defined in the param filter."},
        {1, 0, "Not enough destination parameters 0 defined in the param filter (required 1)."},
        {9, 10, "Too many destination parameters 10 defined in the param filter."},
    };
    const std::int32_t paramCount = world->collector->getParamCount();
    for (const Case& c : cases) {
        CAudioParamFilterCompare filter;
        const std::vector<std::string> lines =
            prmtest::takeLines(filter.init(nullptr, world->collector, names(c.src, "n.s"), names(c.dst, "n.d")));
        ASSERT_GE(lines.size(), 2u) << c.message;
        EXPECT_EQ(lines[0], c.message);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].find("//"), std::string::npos) << lines[i];
        EXPECT_TRUE(filter.srcParams.isEmpty());
    }
    EXPECT_EQ(world->collector->getParamCount(), paramCount);

    // Nine and nine pass, and the parameters exist afterwards.
    CAudioParamFilterCompare filter;
    EXPECT_EQ(prmtest::takeMessage(filter.init(nullptr, world->collector, names(9, "n.s"), names(9, "n.d"))),
              "<no error>");
    EXPECT_EQ(filter.srcParams.count(), 9);
    EXPECT_EQ(world->collector->getParamCount(), paramCount + 18);
}

TEST_F(CAudioParamFilterTest, TenSourcesFailAlsoThroughADefinition) {
    CAudioParamFilterDef* def = definition("compare", "cmp", {{"src", "a,b,c,d,e,f,g,h,i,j"}, {"dst", "p.dst"}});
    std::string error;
    EXPECT_EQ(filter(def, &error), nullptr);
    EXPECT_EQ(error, "Too many source parameters 10 defined in the param filter.");
}

TEST_F(CAudioParamFilterTest, AttachWritesDestinationsAndDeletingDetaches) {
    CAudioParamFilterDef* def =
        definition("compare", "cmp", {{"src", "p.src"}, {"dst", "p.dst"}, {"threshold", "0.1"}});
    write(src, {0.05});
    CAudioParamFilter* made = filter(def);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isAttached);
    EXPECT_EQ(values(dst), std::vector<double>{1.0});  // matched before any change
    write(src, {0.5});
    EXPECT_EQ(values(dst), std::vector<double>{0.0});

    destroy(made);
    EXPECT_EQ(src->filters.count(), 0);
    write(src, {0.05});
    EXPECT_EQ(values(dst), std::vector<double>{0.0});
    std::int32_t params = -1, registries = -1;
    world->collector->getBatchCounts(&params, &registries);
    EXPECT_EQ(params + registries, 0);
}

// Element by element over the written range, grown to the longest source
// group when the block resizes.
TEST_F(CAudioParamFilterTest, ComputesEveryElementOfTheWrittenGroup) {
    CAudioParamFilterDef* def =
        definition("compare", "cmp", {{"src", "p.src"}, {"dst", "p.dst"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(def), nullptr);
    write(src, {0.9, 0.1, 0.7}, nullptr, 1);
    EXPECT_EQ(values(dst, 1), (std::vector<double>{1.0, 0.0, 1.0}));

    // One element written in the middle, no resize: one element computed.
    const double low = 0.2;
    CAudioParamWriteContext context;
    src->setValues(prm3::makeBlock(1, 2, 1, false, src->values.getFormat(), &low), nullptr, context);
    EXPECT_EQ(values(dst, 1), (std::vector<double>{1.0, 0.0, 0.0}));
}

// A write of one element (host automation, an edit) writes each
// destination's element unless it holds exactly the result: a -0 held where
// +0 results is a change, an equal value is not; an element past the
// destination's end is written with the gap filled from its defaults.
TEST_F(CAudioParamFilterTest, OneElementWriteSkipsOnlyAnExactlyEqualDestination) {
    CAudioParamFilterDef* def =
        definition("compare", "cmp", {{"src", "p.src"}, {"dst", "p.dst"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(def), nullptr);
    const struct {
        const char* name;
        std::vector<double> held;  // the destination's group 1 before the write
        std::int32_t element;
        double source;
        std::vector<double> after;
        bool heard;
    } cases[] = {
        {"-0 held, +0 results", {1.0, -0.0, 1.0}, 1, 0.2, {1.0, 0.0, 1.0}, true},
        {"+0 held, +0 results", {1.0, 0.0, 1.0}, 1, 0.2, {1.0, 0.0, 1.0}, false},
        {"turned on", {1.0, 0.0, 1.0}, 1, 0.9, {1.0, 1.0, 1.0}, true},
        {"past the end", {1.0}, 2, 0.9, {1.0, 0.0, 1.0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(src, {0.9, 0.1, 0.9}, nullptr, 1);
        write(dst, c.held, nullptr, 1);
        prm3::RecordingListener listener;
        world->collector->attachListener(&listener, dst);
        CAudioParamWriteContext context;
        src->setValues(prm3::makeBlock(1, c.element, 1, false, src->values.getFormat(), &c.source), nullptr, context);
        world->collector->detachListener(&listener, dst);
        const std::vector<double> after = values(dst, 1);
        ASSERT_EQ(after.size(), c.after.size());
        for (std::size_t k = 0; k < after.size(); ++k) {
            EXPECT_EQ(after[k], c.after[k]) << k;
            EXPECT_EQ(std::signbit(after[k]), std::signbit(c.after[k])) << k;
        }
        EXPECT_EQ(listener.calls.size(), c.heard ? 1u : 0u);
    }
}

TEST_F(CAudioParamFilterTest, FilterWritesCarryTheWritersChangeListButNoUndo) {
    CAudioParamFilterDef* def =
        definition("compare", "cmp", {{"src", "p.src"}, {"dst", "p.dst"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(def), nullptr);
    CAudioParamUndoData undo;
    write(src, {0.9}, &undo);
    EXPECT_NE(undo.entries.findValue(CString("p.src")), nullptr);
    EXPECT_EQ(undo.entries.findValue(CString("p.dst")), nullptr);
    EXPECT_EQ(values(dst), std::vector<double>{1.0});
}

// Two filters feeding each other: the inner run of a filter that is
// running is skipped, so the write ends.
TEST_F(CAudioParamFilterTest, FilterCycleEnds) {
    CAudioParamFilterDef* forward =
        definition("compare", "forward", {{"src", "p.src"}, {"dst", "p.dst"}, {"threshold", "0.5"}});
    CAudioParamFilterDef* backward =
        definition("compare", "backward", {{"src", "p.dst"}, {"dst", "p.src"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(forward), nullptr);
    ASSERT_NE(filter(backward), nullptr);
    prm3::RecordingListener listener;
    world->collector->attachListener(&listener, src);

    write(src, {0.9});
    // p.src -> p.dst (1) -> p.src (1) -> forward is running: stop.
    EXPECT_EQ(values(dst), std::vector<double>{1.0});
    EXPECT_EQ(values(src), std::vector<double>{1.0});
    EXPECT_EQ(listener.calls.size(), 2u);
    world->collector->detachListener(&listener, src);

    // A filter listing its destination as its own source ends as well.
    CAudioParamFilterDef* self =
        definition("compare", "self", {{"src", "p.dst"}, {"dst", "p.dst"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(self), nullptr);
    write(dst, {0.7});
    EXPECT_EQ(values(dst), std::vector<double>{1.0});
}

TEST_F(CAudioParamFilterTest, UnformattedDestinationIsLeftAlone) {
    CAudioParam* bare = world->collector->getParam(CString("p.bare"));
    CAudioParamFilterDef* def =
        definition("compare", "cmp", {{"src", "p.src"}, {"dst", "p.bare"}, {"threshold", "0.5"}});
    ASSERT_NE(filter(def), nullptr);
    write(src, {0.9});
    EXPECT_FALSE(bare->values.isFormatted());
    std::int32_t params = -1, registries = -1;
    world->collector->getBatchCounts(&params, &registries);
    EXPECT_EQ(params + registries, 0);
}

}  // namespace
