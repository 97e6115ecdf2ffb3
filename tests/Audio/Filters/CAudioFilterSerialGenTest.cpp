/*
 * Tests the serial filter generator. It calls the generators of its item children in child order
 * into one list, and each item gets its own copy of the values, scaled by its adjust factors and
 * adjust-pow exponents. RecordingGen, registered once as test:fltserial-record, shows what an item
 * passed on by storing the values as b and its mark as a[0]. Two recorders, under audio.rec, are
 * built in SetUp, and item children point at them. Further tests cascade two real low-pass stages
 * and check the errors an item reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CKRSTWFilterWorkspace.h"
#include "FilterGenTestSupport.h"

using namespace flttest;

namespace {

// A generator that appends one record holding the values it received as b
// and its "mark" attribute as a[0].
class RecordingGen : public CAudioFilterGen {
    TRV_OBJECT_CLASS(RecordingGen, CAudioFilterGen)

public:
    // The context and sample rate are ignored; only the received values and the mark are stored.
    void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext*, double) const override {
        CFilterRecord* r = list.addRecord();
        for (double v : *params.values) r->b.add(v);
        // getAttrInt is called on a non-const object, hence the const_cast inside this const
        // override.
        r->a.add(double(const_cast<RecordingGen*>(this)->getAttrInt("mark")));
    }
};

TRV_CLASS_INFO_BEGIN(RecordingGen)
TRV_CLASS_INFO_END

class CAudioFilterSerialGenTest : public FilterGenFixture {
protected:
    void SetUp() override {
        FilterGenFixture::SetUp();
        static const CCreatorTableEntry kTable[] = {creatorRow<RecordingGen>("test:fltserial-record"),
                                                    TRV_CREATOR_END};
        // The creator registry outlives a single test, so the table is registered only if the name
        // is not already known.
        if (!CClassRegistry::findCreator(CString("test:fltserial-record"))) {
            EXPECT_EQ(takeMessage(CClassRegistry::registerCreators(kTable)), "<no error>");
        }
        // Recorders a and b carry marks 1 and 2 so the records in a chain can be told apart.
        make<CObject>({"core:object", "rec", {}, {{"test:fltserial-record", "a", {{"mark", "1"}}, {}},
                                                    {"test:fltserial-record", "b", {{"mark", "2"}}, {}}}});
    }
    static Node item(const char* gen, const char* adjust, const char* adjustPow) {
        return {"audio:fltgen-serial-item", "item", {{"fltgen", gen}, {"adjust", adjust}, {"adjust-pow", adjustPow}}, {}};
    }
};

TEST_F(CAudioFilterSerialGenTest, ItemsAdjustTheirOwnCopyOfTheValues) {
    struct Case {
        const char* adjust;
        const char* adjustPow;
        std::vector<double> seen;  // from the values {3, 5, 7}
    };
    // Value i becomes factor i * value i ^ exponent i, and a position with no entry is left as it
    // is. Empty pieces are dropped before positions are counted, so "2,,3" scales only the first
    // two values, and ",0.5,x,2" gives the exponents 0.5, 1 and 2.
    const Case cases[] = {
        {"", "", {3, 5, 7}},               // empty lists: unchanged
        {"2,,3", "", {6, 15, 7}},          // the empty piece is skipped; the list is shorter
        {"x", "", {3, 5, 7}},              // not a number: 1.0
        {"2", "2", {18, 5, 7}},            // 2 * 3^2
        {"", ",0.5,x,2", {std::sqrt(3.0), 5, 49}},  // exponents 0.5, 1, 2
        {"1.55380476", "", {3 * 1.55380476, 5, 7}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.adjust) + " / " + c.adjustPow);
        // Each serial generator gets its own name, so every case builds a fresh object.
        auto* serial = make<CAudioFilterSerialGen>(
            {"audio:fltgen-serial", "s" + std::to_string(n++), {}, {item("^^rec.a", c.adjust, c.adjustPow)}});
        Params p{{"freq", 3}, {"q", 5}, {"g", 7}};
        CFilterList list;
        serial->generate(list, p.get(), nullptr, 44100.0);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(std::vector<double>(list[0].b.begin(), list[0].b.end()), c.seen);
        // The caller's values stay as they were.
        EXPECT_EQ(std::vector<double>(p.values.begin(), p.values.end()), (std::vector<double>{3, 5, 7}));
    }
}

TEST_F(CAudioFilterSerialGenTest, ChainsItemsInChildOrderAndIgnoresOtherChildren) {
    auto* serial = make<CAudioFilterSerialGen>({"audio:fltgen-serial",
                                                "chain",
                                                {},
                                                {item("^^rec.b", "", ""),
                                                 {"core:object", "note", {}, {}},
                                                 item("^^rec.a", "2", ""),
                                                 item("^^rec.b", "3", "")}});
    // Only the three item children count; the core:object child is skipped.
    EXPECT_EQ(serial->getItemCount(), 3);
    CFilterList list;
    serial->generate(list, Params{{"freq", 10}}.get(), nullptr, 44100.0);
    ASSERT_EQ(list.count(), 3);
    // The chain is b, a, b with factors 1, 2 and 3 on freq 10, giving marks 2, 1, 2 and values 10,
    // 20, 30.
    const double marks[] = {2, 1, 2}, seen[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].a[0], marks[i]) << i;
        EXPECT_EQ(list[i].b[0], seen[i]) << i;
    }
}

TEST_F(CAudioFilterSerialGenTest, TwelveDbLowPassOfTheProduct) {
    make<CAudioFilterLPHP1Gen>({"audio:fltgen-lphp1", "lp1", {{"type", "0"}}, {}});
    // Both items point at the same lp1 generator, each shifting freq by the same factor, so the
    // list gets two equal stages.
    auto* lp1b = make<CAudioFilterSerialGen>({"audio:fltgen-serial",
                                              "lp1b",
                                              {},
                                              {item("^^lp1", "1.55380476", ""), item("^^lp1", "1.55380476", "")}});
    const double fs = 44100.0;
    CFilterContext context;
    CFilterList list;
    lp1b->generate(list, Params{{"freq", 1000.0}}.get(), &context, fs);
    ASSERT_EQ(list.count(), 2);
    // Iterating a CFilterList yields record pointers.
    for (const CFilterRecord* r : list) {
        EXPECT_EQ(r->kind, getFilterWorkspace(&context)->findKind(9));
        // Each stage's cutoff is 1000 * 1.55380476 = 1553.80476 Hz.
        EXPECT_DOUBLE_EQ(r->b[0], lowPassK(1553.80476, fs));
    }
    // Together the two shifted stages come to about -3 dB at the requested 1000 Hz.
    EXPECT_NEAR(chainDb(list, 1000.0, fs), -3.02, 0.005);
}

TEST_F(CAudioFilterSerialGenTest, ItemErrors) {
    make<CObject>({"core:object", "plain", {}, {}});
    struct Case {
        const char* fltgen;
    };
    // An empty path, a path to nothing, and a path to an object that is not a generator each make
    // the item fail.
    const Case cases[] = {{""}, {"^^nowhere"}, {"^^plain"} /* not a generator */};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fltgen);
        const std::string name = "bad" + std::to_string(n++);
        const std::vector<std::string> lines =
            failure({"audio:fltgen-serial", name, {}, {item(c.fltgen, "", "")}});
        ASSERT_GE(lines.size(), 2u);
        bool framed = false;
        // The framing line may be any line of the error, so every line is checked for the file
        // name and the item path.
        for (const std::string& line : lines)
            framed |= line.find("Audio/Filters/CAudioFilterSerialGen.cpp( ") != std::string::npos &&
                      line.find(" // audio." + name + ".item") != std::string::npos;
        EXPECT_TRUE(framed);
    }
}

}  // namespace
