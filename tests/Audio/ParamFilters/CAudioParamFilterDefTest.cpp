/*
 * Checks filter definitions: how the src and dst attributes are split into name lists and reported
 * when empty, and that each kind name makes its own filter.
 */
#include <gtest/gtest.h>

#include "Audio/ParamFilters/ParamFilterTestSupport.h"

using namespace prm4;

namespace {

class CAudioParamFilterDefTest : public FilterFixture {};

TEST_F(CAudioParamFilterDefTest, SourceAndDestinationLists) {
    struct Case {
        const char* src;
        const char* dst;
        int srcCount;
        int dstCount;
        const char* error;
    } cases[] = {
        {"wetcut", "wetcut-disable", 1, 1, "<no error>"},
        {"a,,b", "c", 2, 1, "<no error>"},
        {",", "c", 0, 0, "No source parameters defined."},
        {"", "c", 0, 0, "No source parameters defined."},
        {"a", ",,", 0, 0, "No destination parameters defined."},
    };
    int i = 0;
    // Commas separate names and empty items are dropped, so "a,,b" gives 2 sources. "," and ""
    // give none and fail with an error whose second line names the node as ") // def<n>".
    for (const Case& c : cases) {
        CError* error = nullptr;
        const std::string name = "def" + std::to_string(i++);
        CAudioParamFilterDef* def = definition("compare", name.c_str(), {{"src", c.src}, {"dst", c.dst}}, &error);
        // A definition is returned even when its lists fail, so the error is read from the out
        // parameter.
        ASSERT_NE(def, nullptr);
        const std::vector<std::string> lines = prmtest::takeLines(error);
        EXPECT_EQ(lines.empty() ? std::string("<no error>") : lines[0], c.error) << c.src << " / " << c.dst;
        if (!lines.empty()) {
            // The frame names the node.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_NE(lines[1].find(") // " + name), std::string::npos) << lines[1];
            continue;
        }
        EXPECT_EQ(def->srcNames.count(), c.srcCount) << c.src;
        EXPECT_EQ(def->dstNames.count(), c.dstCount) << c.dst;
    }
}

TEST_F(CAudioParamFilterDefTest, EachKindMakesItsFilter) {
    CAudioParamFilterDef* compare = definition("compare", "cmp", {{"src", "a"}, {"dst", "b"}});
    CAudioParamFilterDef* solo = definition("bypass-group-solo", "solo", {{"src", "a"}, {"dst", "b"}});
    // createFilter returns a new filter that is not attached yet; the caller owns it, hence the
    // deletes below.
    CAudioParamFilter* one = compare->createFilter();
    CAudioParamFilter* two = solo->createFilter();
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(one->isAttached);
    EXPECT_EQ(one->getRequiredSrcCount(), 1);
    EXPECT_EQ(two->getRequiredDstCount(), 1);
    delete one;
    delete two;
}

}  // namespace
