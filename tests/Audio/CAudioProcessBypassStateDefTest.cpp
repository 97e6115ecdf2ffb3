/*
 * Checks that a process-bypass-state definition reads its attributes and refuses bad ones. Objects
 * are built through the shared factory under the type name "audio:process-bypass-state" with the
 * object name "state". Any error is returned through the optional CError pointer. The tests read
 * the fields straight off the built definition, and they read the error text through the prmtest
 * helpers.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "AudioGraphTestSupport.h"

using graphtest::GraphFixture;
using prmtest::makeObject;
using prmtest::takeLines;
using prmtest::takeMessage;

namespace {

class CAudioProcessBypassStateDefTest : public GraphFixture {
protected:
    // dynamic_cast yields null if the factory built something other than a bypass-state
    // definition, which the ASSERT_NE checks catch.
    CAudioProcessBypassStateDef* make(prmtest::Attrs attrs, CError** error = nullptr) {
        return dynamic_cast<CAudioProcessBypassStateDef*>(
            makeObject(shared, "audio:process-bypass-state", "state", attrs, error));
    }
};

}  // namespace

TEST_F(CAudioProcessBypassStateDefTest, ReadsItsAttributes) {
    CAudioProcessBypassStateDef* plain = make({{"id", "3"}, {"param", "^wetcut-disable"}, {"value", "0.5"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->id, 3);
    // The parameter text is kept as written, with its leading '^'; it is not resolved against any
    // path.
    EXPECT_EQ(graphtest::narrowText(plain->param), "^wetcut-disable");
    EXPECT_EQ(plain->value, 0.5);
    EXPECT_FALSE(plain->range.set);
    EXPECT_TRUE(plain->andParam.isEmpty());
    EXPECT_FALSE(plain->isInverted);

    // A range replaces the compared value, which is then not read.
    CAudioProcessBypassStateDef* ranged =
        make({{"param", "p"}, {"value", "7"}, {"range", "[0.5;*]"}, {"and-param", "q"}, {"and-value", "2"},
              {"is-inverted", "true"}});
    ASSERT_NE(ranged, nullptr);
    // With no "id" attribute the id is 0.
    EXPECT_EQ(ranged->id, 0);
    EXPECT_TRUE(ranged->range.set);
    EXPECT_EQ(ranged->value, 0.0);
    EXPECT_EQ(graphtest::narrowText(ranged->andParam), "q");
    EXPECT_EQ(ranged->andValue, 2.0);
    // Only "and-value" is given, so the second condition compares a value and its range stays
    // unset.
    EXPECT_FALSE(ranged->andRange.set);
    EXPECT_TRUE(ranged->isInverted);
}

TEST_F(CAudioProcessBypassStateDefTest, InvalidDefinitionsFail) {
    CError* error = nullptr;
    // With no "param" the build fails; the second error line names the class and the object ("//
    // state"), which places the fault.
    make({{"value", "1"}}, &error);
    const std::vector<std::string> lines = takeLines(error);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid parameter name specified.");
    EXPECT_NE(lines[1].find("CAudioProcessBypassStateDef"), std::string::npos);
    EXPECT_NE(lines[1].find("// state"), std::string::npos) << lines[1];

    const struct {
        const char* attr;
        const char* text;
        const char* message;
    } cases[] = {
        {"range", "[2;1]", "Invalid 'range' attribute value '[2;1]' specified."},
        {"range", "[1;2", "Invalid 'range' attribute value '[1;2' specified."},
        {"range", "[1;2;3;4]", "Invalid 'range' attribute value '[1;2;3;4]' specified."},
        // A step of zero or below is refused when the definition is read.
        {"range", "[0;1;0]", "Invalid 'range' attribute value '[0;1;0]' specified."},
        {"and-range", "(0;1;-0.5)", "Invalid 'and-range' attribute value '(0;1;-0.5)' specified."},
    };
    // Each case gives a valid "param" besides the attribute under test, so the range text is the
    // only fault reported.
    for (const auto& c : cases) {
        make({{"param", "p"}, {c.attr, c.text}}, &error);
        EXPECT_EQ(takeMessage(error), c.message);
    }
}
