// Audio value lists without an audio side: evenly spaced values through a
// format (only formats that take one double are accepted), and the routing
// model with the values a parameter may hold (not finite, huge, negative,
// beyond the channels).

#include "UI/CValueListAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/EventTestSupport.h"

namespace {

// The creator table maps the test tag to CValueListAudio. It must be registered before addOnly
// builds lists.
const CCreatorTableEntry kValueListAudioTestCreators[] = {
    creatorRow<CValueListAudio>("test:value-list-audio"),
    TRV_CREATOR_END,
};

using Texts = std::vector<std::string>;
using ValueListAudioAttrs = std::vector<std::pair<const char*, const char*>>;

Texts valueListAudioTexts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

// Only the first line of an error is compared; later lines hold more text, such as the
// "UI/CValueListAudio" that one test looks for. When there is no newline, find gives npos and the
// whole text is kept.
std::string valueListAudioFirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class ValueListAudioTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kValueListAudioTestCreators);
        ui = makeChild(root, "test:events-owner", "ui");
    }

    // A list "ui.<name>" with these attributes; error receives the passes'
    // error text (a failure of the test when null).
    CValueListAudio* list(const char* name, const ValueListAudioAttrs& attrs, std::string* error = nullptr) {
        CObject* object = addOnly(ui, "test:value-list-audio", name);
        // Errors from setAttribute are taken and dropped. Only the error text from the passes is
        // checked or handed back.
        for (const auto& [key, text] : attrs) takeErrorText(object->setAttribute(CString(key), CString(text), false));
        const std::string text = takeErrorText(runPasses(object));
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "") << name;
        return static_cast<CValueListAudio*>(object);
    }

    CObject* ui = nullptr;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST_F(ValueListAudioTest, EvenlySpacedValuesGoThroughTheFormat) {
    struct Case {
        const char* count;
        const char* format;
        Texts items;
    };
    // count values are spread evenly from min to max, ends included: 3 over 0..10 gives 0, 5 and
    // 10. A single value sits at the middle, 5. A zero or negative count gives no items. %% prints
    // one percent sign. An empty format gives empty texts without an error.
    const Case cases[] = {
        {"3", "%g", {"0", "5", "10"}},
        {"1", "%g", {"5"}},
        {"0", "%g", {}},
        {"-2", "%g", {}},
        {"2", "%+.1f dB", {"+0.0 dB", "+10.0 dB"}},
        {"2", "100%% at %05.1E", {"100% at 0.0E+00", "100% at 1.0E+01"}},
        {"2", "", {"", ""}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + std::string(" x") + c.count);
        // A new name for each case keeps the lists from clashing under ui.
        CValueListAudio* made = list(("l" + std::to_string(i++)).c_str(), {{"mode", "audio-min-max"},
                                                                            {"value-count", c.count},
                                                                            {"min-value", "0"},
                                                                            {"max-value", "10"},
                                                                            {"format", c.format}});
        EXPECT_EQ(valueListAudioTexts(made->getItems()), c.items);
    }

    // The first 127 characters.
    CValueListAudio* wide =
        list("wide", {{"mode", "audio-min-max"}, {"value-count", "1"}, {"max-value", "2"}, {"format", "%-300.2f|"}});
    ASSERT_EQ(wide->getItems().count(), 1);
    EXPECT_EQ(utf8(wide->getItems()[0]), "1.00" + std::string(123, ' '));

    std::string error;
    // A missing mode is reported with an empty name after the colon. Mode names are matched as
    // written, so "Audio-Groups" is refused.
    list("modeless", {}, &error);
    EXPECT_EQ(valueListAudioFirstLine(error), "Invalid value list mode specified: ");
    list("lower", {{"mode", "Audio-Groups"}}, &error);
    EXPECT_EQ(valueListAudioFirstLine(error), "Invalid value list mode specified: Audio-Groups");
}

TEST_F(ValueListAudioTest, OnlyFormatsOfOneDoubleAreAccepted) {
    struct Case {
        const char* format;
        bool valid;
    };
    // A format is accepted only with exactly one conversion among e, E, f, F, g and G. It may
    // carry flags, a width and a precision, and %% may appear anywhere. Refused: no conversion,
    // other conversions, two conversions, a * width or precision, l or L, %a, positional 1$, and a
    // lone trailing %.
    const Case cases[] = {
        {"%g", true},       {"%-+ #010.3e dB", true}, {"%.0F%%", true}, {"%%%G", true},  {"%E", true},
        {"", false},        {"100%%", false},         {"%s", false},    {"%d", false},   {"%n", false},
        {"%g %g", false},   {"%*g", false},           {"%.*f", false},  {"%lf", false},  {"%Lf", false},
        {"%a", false},      {"value %", false},       {"%1$g", false},  {"%g%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(CValueListAudio::isValidFormat(CString(c.format)), c.valid);
        // The empty format is checked only through isValidFormat here. The first test already
        // shows what a list does with it.
        if (*c.format == 0) continue;
        std::string error;
        list("list", {{"mode", "audio-min-max"}, {"value-count", "2"}, {"format", c.format}}, &error);
        if (c.valid) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(valueListAudioFirstLine(error), "Invalid value format specified: '" + std::string(c.format) +
                                            "' (one conversion of e, E, f, F, g or G is required; '%' for a "
                                            "percent sign).");
            EXPECT_NE(error.find("UI/CValueListAudio"), std::string::npos) << error;
        }
        // The list is destroyed so the name "list" is free for the next case.
        CObject::destroy(ui->findChild(CString("list")));
    }
    // A format that is not accepted formats nothing.
    EXPECT_EQ(utf8(CValueListAudio::formatValue(CString("%s"), 1.0)), "");
}

TEST_F(ValueListAudioTest, RoutingValuesAreCheckedBeforeUse) {
    using Mode = CValueListAudio::RoutingLabelMode;
    struct Case {
        const char* what;
        Mode mode;
        std::vector<double> routing;   // per input A, B, C
        std::vector<double> grouping;  // per channel
        Texts items;
        std::vector<double> pairs = {};      // present when not empty
        std::vector<double> sidechain = {};  // present when not empty
        std::vector<double> mute = {};       // present when not empty
    };
    // Routing values pick 1-based channels after rounding half away from zero: 0.5 and 1.49 both
    // give 1, so A and B share channel 1 as "(A+B)". NaN, infinite, huge, negative and too-high
    // values are dropped, and the channel count follows the grouping size. Pair values rounded to
    // 1 mark both channels as paired; a value past the channels, NaN, or a list shorter than the
    // channels changes nothing. Sidechain -0.4 rounds to 0 and names input A. Mute from 0.5 before
    // rounding drops that channel's item.
    const Case cases[] = {
        {"routing not finite or huge", Mode::kRoutingFull, {kNaN, kInf, 3e12}, {0, 0}, {}},
        {"routing negative or beyond", Mode::kRoutingFull, {-1, 4, 2.5}, {0, 0, 0}, {"C[SUP]3[/SUP]"}},
        {"routing rounded half away", Mode::kRoutingFull, {0.5, 1.49, 0}, {0, 0}, {"(A+B)[SUP]1[/SUP]"}},
        {"more routing values than inputs", Mode::kRoutingFull, {1, 2, 0, 2}, {0, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}},
        {"groups not finite", Mode::kRoutingActiveGroupPerChannel, {1, 2, 0}, {kNaN, 0}, {"-1", "0"}},
        {"groups huge", Mode::kRoutingActiveGroupPerChannel, {1, 2, 0}, {1e300, -1e300},
         {"-1", "-1"}},
        {"pairs beyond the channels", Mode::kRoutingFull, {1, 2, 0}, {0, 0},
         {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {3, 3}},
        {"pairs not finite", Mode::kRoutingFull, {1, 2, 0}, {0, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"},
         {kNaN, kNaN}},
        {"pair values rounded", Mode::kRoutingFull, {1, 2, 0}, {0, 0},
         {"m(A & B)[SUP]1[/SUP]", "s(A & B)[SUP]2[/SUP]"}, {0.6, 1.4}},
        {"fewer pair values than channels", Mode::kRoutingFull, {1, 2, 0}, {0, 0},
         {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {1}},
        {"sidechain not finite or beyond", Mode::kRoutingFull, {1, 2, 0}, {0, 0},
         {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {}, {kNaN, 2}},
        {"sidechain -0.4 is channel 0", Mode::kRoutingFull, {1, 2, 0}, {0, 0},
         {"A[SUP]1[/SUP]", "B:sc(A)[SUP]2[/SUP]"}, {}, {-1, -0.4}},
        {"mute not finite", Mode::kRoutingFull, {1, 2, 0}, {0, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {}, {},
         {kNaN, kNaN}},
        {"mute from 0.5 before rounding", Mode::kRoutingFull, {1, 2, 0}, {0, 0}, {"A[SUP]1[/SUP]"}, {}, {},
         {0.49, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CValueListAudio::RoutingModel model;
        // Three inputs are always given. Cases with four routing values show that the extra one is
        // ignored.
        for (const char* name : {"A", "B", "C"}) model.inputNames.addCopy(name);
        for (double v : c.routing) model.inRouting.add(v);
        for (double v : c.grouping) model.grouping.add(v);
        model.hasPairs = !c.pairs.empty();
        for (double v : c.pairs) model.pairs.add(v);
        model.hasSidechain = !c.sidechain.empty();
        for (double v : c.sidechain) model.sidechain.add(v);
        model.hasMute = !c.mute.empty();
        for (double v : c.mute) model.mute.add(v);
        model.build();
        CStringArray items;
        CMap<std::int32_t, std::int32_t> tally;
        model.walkChannels(c.mode, 0, false, items, tally);
        EXPECT_EQ(valueListAudioTexts(items), c.items);
    }
}

TEST_F(ValueListAudioTest, TheTenthChannelIsAColon) {
    CValueListAudio::RoutingModel model;
    // Ten inputs named "In" are routed to channels 1..10, each in group 0.
    for (int c = 0; c < 10; ++c) {
        model.inputNames.addCopy("In");
        model.inRouting.add(c + 1);
        model.grouping.add(0);
    }
    model.build();
    CStringArray items;
    CMap<std::int32_t, std::int32_t> tally;
    model.walkChannels(CValueListAudio::kRoutingActiveChannels, 0, false, items, tally);
    // The channel number is shown as one character counted up from '1', so the tenth is ':', the
    // ASCII character after '9'.
    EXPECT_EQ(valueListAudioTexts(items), (Texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", ":"}));
}
