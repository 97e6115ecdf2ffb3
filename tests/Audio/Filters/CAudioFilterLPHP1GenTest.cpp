/*
 * Tests the first-order low- and high-pass generator. It parses its type attribute and emits one
 * record per generate call, with a kind, ops and coefficients. The tests also cover reuse of a
 * cleared CFilterList and how the frequency input is limited. Kinds come from the workspace
 * reached through a CFilterContext; without a context a record carries only coefficients. Params,
 * magnitude and lowPassK are test support helpers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CKRSTWFilterWorkspace.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "FilterGenTestSupport.h"

using namespace flttest;

namespace {

class CAudioFilterLPHP1GenTest : public FilterGenFixture {};

TEST_F(CAudioFilterLPHP1GenTest, TypeAttribute) {
    struct Case {
        const char* text;
        int type;  // -1: InvalidType
    };
    // An absent or non-numeric type reads as 0. Only 0, 1 and 2 are accepted, and 3 and -1 are
    // rejected with the raw text in the message.
    const Case cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"2", 2}, {"abc", 0}, {"3", -1}, {"-1", -1}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "g" + std::to_string(n++);
        Node node{"audio:fltgen-lphp1", name, {}, {}};
        if (c.text) node.attrs.push_back({"type", c.text});
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        if (c.type >= 0) {
            EXPECT_EQ(make<CAudioFilterLPHP1Gen>(node)->getType(), c.type);
        } else {
            const std::vector<std::string> lines = failure(node);
            // Exactly two lines: the message, then the source file together with the object's
            // path.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0], std::string("Invalid filter type '") + c.text + "' specified.");
            EXPECT_NE(lines[1].find("Audio/Filters/CAudioFilterLPHP1Gen.cpp( "), std::string::npos) << lines[1];
            EXPECT_NE(lines[1].find(" // audio." + name), std::string::npos) << lines[1];
        }
    }
}

TEST_F(CAudioFilterLPHP1GenTest, GeneratesOneStagePerTypeWithItsKind) {
    const double fs = 44100.0;
    struct Case {
        const char* type;
        int kindId;
        int processRow;
    };
    // Type 0 gives kind 9 with the LP1 op, type 1 gives kind 10 with HP1, and type 2 gives kind 16
    // with HP1Gain.
    const Case cases[] = {{"0", 9, kFilterOpLP1}, {"1", 10, kFilterOpHP1}, {"2", 16, kFilterOpHP1Gain}};
    CFilterContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto* gen = make<CAudioFilterLPHP1Gen>({"audio:fltgen-lphp1", std::string("t") + c.type, {{"type", c.type}}, {}});
        CFilterList list;
        gen->generate(list, Params{{"q", 0.7}, {"freq", 2000.0}}.get(), &context, fs);
        ASSERT_EQ(list.count(), 1);
        const CFilterRecord& r = list[0];
        ASSERT_NE(r.kind, nullptr);
        // The record points at the kind the context's workspace holds for that id, not at its own
        // copy.
        EXPECT_EQ(r.kind, getFilterWorkspace(&context)->findKind(c.kindId));
        EXPECT_EQ(r.kind->processOp, &filterOpTable[c.processRow]);
        EXPECT_EQ(r.kind->setUpOp, &filterOpTable[kFilterOpLPHP1Init]);
        EXPECT_EQ(r.kind->updateOp, &filterOpTable[kFilterOpLPHP1Update]);
        // All three types share the set-up and update ops and a 128-byte state, and differ only in
        // the process op.
        EXPECT_EQ(r.kind->stateSize, 128);
        // A first-order stage holds two b coefficients and one a coefficient.
        EXPECT_EQ(r.b.count(), 2);
        EXPECT_EQ(r.a.count(), 1);
        // The low-pass is 3 dB down at f (half the power), the high-pass
        // with gain exactly 10^(-3/20).
        if (c.kindId == 9) {
            EXPECT_NEAR(magnitude(r, 2000.0, fs), std::sqrt(0.5), 1e-12);
        } else if (c.kindId == 16) {
            EXPECT_NEAR(magnitude(r, 2000.0, fs), 0.7079457843841379, 1e-12);
        }
        // Without a context the record has no kind.
        CFilterList bare;
        // Only freq is needed: without q a stage is still made, but it has no kind because no
        // context is given.
        gen->generate(bare, Params{{"freq", 2000.0}}.get(), nullptr, fs);
        ASSERT_EQ(bare.count(), 1);
        EXPECT_EQ(bare[0].kind, nullptr);
    }
}

// An emptied list hands its records out again: a refill holds exactly what
// the new generation made, nothing of the records' earlier contents.
TEST_F(CAudioFilterLPHP1GenTest, AnEmptiedListHoldsOnlyTheNextGeneration) {
    const double fs = 48000.0;
    CFilterContext context;
    auto* gain = make<CAudioFilterLPHP1Gen>({"audio:fltgen-lphp1", "hpg", {{"type", "2"}}, {}});
    auto* low = make<CAudioFilterLPHP1Gen>({"audio:fltgen-lphp1", "lp", {{"type", "0"}}, {}});
    CFilterList list;
    gain->generate(list, Params{{"freq", 9000.0}}.get(), &context, fs);
    ASSERT_EQ(list.count(), 1);
    ASSERT_NE(list[0].kind, nullptr);
    // clear sets the count to 0 and keeps the records for reuse by the next generate call.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    low->generate(list, Params{{"freq", 500.0}}.get(), nullptr, fs);
    ASSERT_EQ(list.count(), 1);
    // The reused record had held the gain kind; this call had no context, so its kind is null
    // again.
    EXPECT_EQ(list[0].kind, nullptr);
    ASSERT_EQ(list[0].b.count(), 2);
    ASSERT_EQ(list[0].a.count(), 1);
    EXPECT_EQ(list[0].b[1], 0.0);  // a low-pass has no b1
    EXPECT_NEAR(magnitude(list[0], 500.0, fs), std::sqrt(0.5), 1e-12);
    // Nothing generated: the list stays empty.
    list.clear();
    // Without freq nothing is added, even when a context is given.
    low->generate(list, Params{{"q", 1.0}}.get(), &context, fs);
    EXPECT_EQ(list.count(), 0);
    low->generate(list, Params{{"freq", 500.0}}.get(), &context, fs);
    ASSERT_EQ(list.count(), 1);
    // With the context back, the reused record gets kind 9.
    EXPECT_EQ(list[0].kind, getFilterWorkspace(&context)->findKind(9));
}

TEST_F(CAudioFilterLPHP1GenTest, FrequencyLimits) {
    const double fs = 44100.0;
    auto* gen = make<CAudioFilterLPHP1Gen>({"audio:fltgen-lphp1", "lp", {{"type", "0"}}, {}});
    // Returns b[0] of the single record, or -1 when nothing was generated.
    auto one = [&](const Params& p) {
        CFilterList list;
        gen->generate(list, p.get(), nullptr, fs);
        return list.count() == 1 ? list[0].b[0] : -1.0;
    };
    // Half the sample rate is accepted as it is.
    EXPECT_DOUBLE_EQ(one(Params{{"freq", fs / 2}}), lowPassK(fs / 2, fs));
    // Above it the stage is clamped there instead of making no filter, so a
    // module's stage keeps following the control.
    EXPECT_EQ(one(Params{{"freq", fs / 2 + 1.0}}), one(Params{{"freq", fs / 2}}));
    // 30000 Hz is also above half of 44100 (22050) and gives the same stage as 22050.
    EXPECT_EQ(one(Params{{"freq", 30000.0}}), one(Params{{"freq", fs / 2}}));
    // No "freq", or a position outside the vector: nothing.
    EXPECT_EQ(one(Params{{"cutoff", 1000.0}}), -1.0);
    Params outside{{"freq", 1000.0}};
    // freq is a position into the value vector, which holds a single value, so positions 1 and -1
    // lie outside it.
    outside.names.findOrInsert(CString("freq"))->value = 1;
    EXPECT_EQ(one(outside), -1.0);
    outside.names.findOrInsert(CString("freq"))->value = -1;
    EXPECT_EQ(one(outside), -1.0);
}

}  // namespace
