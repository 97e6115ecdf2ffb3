/*
 * Checks that CAudioParamAllocDef objects made through makeObject read their attributes, and that
 * bad names or indexes produce the expected error text. Each object gets its own name within the
 * shared set.
 */
#include <gtest/gtest.h>

#include <string>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

class CAudioParamAllocDefTest : public ParamObjectFixture {};

TEST_F(CAudioParamAllocDefTest, ReadsItsAttributes) {
    // The attributes are given as text pairs, and the result is cast back to the concrete type.
    // Both "true" and "1" are read as a set flag.
    auto* alloc = dynamic_cast<CAudioParamAllocDef*>(makeObject(
        shared, "audio:param-alloc", "a", {{"param-name", "index"}, {"index", "3"}, {"is-smooth-update", "true"}}));
    EXPECT_EQ(narrowOf(alloc->getParamName()), "index");
    EXPECT_EQ(alloc->index, 3);
    EXPECT_TRUE(alloc->isSmoothUpdate);
    EXPECT_FALSE(alloc->useAllGroups);
    EXPECT_FALSE(alloc->useAllElements);

    auto* all = dynamic_cast<CAudioParamAllocDef*>(makeObject(
        shared, "audio:param-alloc", "b",
        {{"param-name", "freq"}, {"use-all-groups", "true"}, {"use-all-elements", "1"}}));
    EXPECT_EQ(all->index, 0);  // missing index
    EXPECT_TRUE(all->useAllGroups);
    EXPECT_TRUE(all->useAllElements);
    // The name is the attribute's own text and follows it.
    ASSERT_EQ(takeMessage(all->setAttribute(CString("param-name"), CString("depth"), true)), "<no error>");
    EXPECT_EQ(narrowOf(all->getParamName()), "depth");
}

TEST_F(CAudioParamAllocDefTest, Errors) {
    const struct {
        const char* name;  // null: attribute missing
        const char* index;
        const char* message;
    } cases[] = {
        {"freq", "-1", "Invalid parameter's 'freq' index '-1' specified."},
        {nullptr, "2", "Invalid parameter name specified."},
        {"", "-5", "Invalid parameter name specified."},
        {"freq", "1000000", "<no error>"},  // no upper bound
    };
    int serial = 0;
    for (const auto& c : cases) {
        // Each case gets a distinct object name, x0, x1 and so on, so that the error's location
        // line can be matched to that case.
        const std::string objectName = "x" + std::to_string(serial++);
        CError* error = nullptr;
        if (c.name)
            makeObject(shared, "audio:param-alloc", objectName.c_str(), {{"param-name", c.name}, {"index", c.index}},
                       &error);
        else
            makeObject(shared, "audio:param-alloc", objectName.c_str(), {{"index", c.index}}, &error);
        const auto lines = takeLines(error);
        // "<no error>" in the table marks a case that must succeed and leave no error lines.
        if (std::string(c.message) == "<no error>") {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        // The second error line must contain " // " followed by the failing object's name. For
        // example, the first case must mention " // x0".
        EXPECT_NE(lines[1].find(" // " + objectName), std::string::npos) << lines[1];
    }
}

}  // namespace
