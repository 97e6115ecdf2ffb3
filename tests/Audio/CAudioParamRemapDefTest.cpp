/*
 * Checks how audio:param-remap definitions turn an orig/new attribute pair and the "value" texts
 * of "content" children into ordered (old name, new name) pairs, and which error message each
 * input gives. The fixture's build drives a definition through the full set-up sequence, and
 * pairsOf reads the resulting remaps list back as narrow strings. Each case compares both the
 * error message and the pairs that were kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioParamRemapDef.h"
#include "Audio/ParamObjectTestSupport.h"

using namespace prmtest;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class CAudioParamRemapDefTest : public ParamObjectFixture {
protected:
    // A remapping definition with attributes and "content" children (their
    // "value" texts), built in data-set order: the definition's first two
    // passes, the children, then its third pass.
    CAudioParamRemapDef* build(Attrs attrs, std::vector<const char*> contents, std::string* message) {
        CObject* object = nullptr;
        // Each definition gets its own name under shared (r0, r1, …), so repeated builds in one
        // test never clash.
        const std::string name = "r" + std::to_string(mSerial++);
        CError* error = shared->addChild(&object, CString("audio:param-remap"), CString(name.c_str()), false);
        for (const auto& [key, value] : attrs)
            if (!error) error = object->setAttribute(CString(key), CString(value), false);
        if (!error) error = object->init();
        if (!error) error = object->initAttrs();
        // Children are added even after an error, and before initChilds, so initChilds is what
        // reads their value texts.
        for (const char* text : contents) makeObject(object, "content", "content", {{"value", text}});
        if (!error) error = object->initChilds();
        *message = takeMessage(error);
        return dynamic_cast<CAudioParamRemapDef*>(object);
    }

    static Pairs pairsOf(const CAudioParamRemapDef* def) {
        Pairs out;
        // Pairs come out in the order of remaps, which the tests expect to be attribute pair
        // first, then content pairs as written.
        for (const CAudioParamRemapDef::Pair* p : def->remaps) out.emplace_back(narrowOf(p->oldName), narrowOf(p->newName));
        return out;
    }

private:
    int mSerial = 0;
};

TEST_F(CAudioParamRemapDefTest, ContentPairs) {
    const struct {
        std::vector<const char*> contents;
        const char* message;
        Pairs pairs;
    } cases[] = {
        {{"modLP.freq = wetcut; modChorus.freq = freq; modChorus.depth = depth; modChorus.delay = delay; "
          "modChorus.feedback = feedback; modDryMix.mix = drymix;"},
         "<no error>",
         {{"modLP.freq", "wetcut"},
          {"modChorus.freq", "freq"},
          {"modChorus.depth", "depth"},
          {"modChorus.delay", "delay"},
          {"modChorus.feedback", "feedback"},
          {"modDryMix.mix", "drymix"}}},
        {{"group-solo = ^io-params.channel-group-solo;"}, "<no error>", {{"group-solo", "^io-params.channel-group-solo"}}},
        {{"a=b c=d"}, "<no error>", {{"a", "b"}, {"c", "d"}}},                                // split at blanks
        {{"a = b"}, "Invalid remapping string 'a = b' defined.", {}},                          // ... even inside a pair
        {{"a=b=c;x=y"}, "Invalid remapping string 'a=b=c;x=y' defined.", {}},
        {{"x=y;a==b"}, "<no error>", {{"x", "y"}, {"a", "b"}}},                                // empty parts dropped
        {{"x=y;bad"}, "Invalid remapping string 'x=y;bad' defined.", {{"x", "y"}}},           // earlier pairs stay
        {{"", "a=b;"}, "<no error>", {{"a", "b"}}},                                            // empty content skipped
        {{"\tp\n=\r q ;"}, "<no error>", {{"p", "q"}}},                                        // trimmed
    };
    // The last content string labels any failing expectation, so the case can be found.
    for (const auto& c : cases) {
        std::string message;
        CAudioParamRemapDef* def = build({}, c.contents, &message);
        EXPECT_EQ(message, c.message) << c.contents.back();
        EXPECT_EQ(pairsOf(def), c.pairs) << c.contents.back();
    }
}

// The attribute pair keeps its leading and trailing blanks, unlike content pairs, which are
// trimmed.
TEST_F(CAudioParamRemapDefTest, AttributePairComesFirstAsWritten) {
    std::string message;
    CAudioParamRemapDef* def = build({{"orig", " modMeterOut.rms-time"}, {"new", "/plugin.modMain.meter-rmstime "}},
                                     {"a=b"}, &message);
    EXPECT_EQ(message, "<no error>");
    EXPECT_EQ(pairsOf(def), (Pairs{{" modMeterOut.rms-time", "/plugin.modMain.meter-rmstime "}, {"a", "b"}}));
}

// A definition with no usable pair fails in initChilds. An orig with an empty new adds nothing,
// and neither does empty content.
TEST_F(CAudioParamRemapDefTest, NoPairIsAnError) {
    std::string message;
    build({{"orig", "x"}, {"new", ""}}, {}, &message);
    EXPECT_EQ(message, "No remappings defined.");
    build({}, {""}, &message);
    EXPECT_EQ(message, "No remappings defined.");
    // A child of another tag is not content.
    CObject* def = nullptr;
    ASSERT_EQ(takeMessage(shared->addChild(&def, CString("audio:param-remap"), CString("other"), false)),
              "<no error>");
    ASSERT_EQ(takeMessage(def->init()), "<no error>");
    ASSERT_EQ(takeMessage(def->initAttrs()), "<no error>");
    // The child is named content but has the tag core:object, so it is not read as remapping
    // content.
    makeObject(def, "core:object", "content", {{"value", "a=b"}});
    EXPECT_EQ(takeMessage(def->initChilds()), "No remappings defined.");
}

}  // namespace
