/*
 * Drives an EditController through the slots of its IEditController function table, as a host
 * would. It covers parameter counting, info, text and value conversion, normalized values, the
 * component handler and views. The fixture gives the controller two parameters, Mix with id 0 and
 * a GainParameter with id 10. It keeps only the host's reference, so TearDown's release must
 * destroy it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Platform/VST3/EditController.h"
#include "VST3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::callSlot;

namespace {

// Positions of the methods in the IEditController function table, counted from 0; FUnknown fills 0
// to 2 and IPluginBase's initialize and terminate are 3 and 4.
enum {
    kInitialize = 3, kTerminate = 4, kGetParameterCount = 8, kGetParameterInfo = 9, kGetParamStringByValue = 10,
    kGetParamValueByString = 11, kNormalizedParamToPlain = 12, kPlainParamToNormalized = 13,
    kGetParamNormalized = 14, kSetParamNormalized = 15, kSetComponentHandler = 16, kCreateView = 17
};

// Maps normalized 0..1 linearly onto -12..12 dB, so 0.75 is 6 dB and 0.25 is -6 dB. It counts each
// change notification in changes.
class GainParameter : public Parameter {
public:
    // Starts at normalized 0.5, which is 0 dB; precision 1 prints one decimal.
    GainParameter() : Parameter(u"Gain", 10, u"dB", 0.5) { setPrecision(1); }
    ParamValue toPlain(ParamValue v) const override { return v * 24. - 12.; }
    ParamValue toNormalized(ParamValue plain) const override { return (plain + 12.) / 24.; }
    void changed() override { ++changes; }
    int changes = 0;
};

class VST3EditController : public ::testing::Test {
protected:
    void SetUp() override {
        object = new EditController;
        gain = new GainParameter;
        object->getParameters().addParameter(new Parameter(u"Mix", 0));
        object->getParameters().addParameter(gain);
        ASSERT_EQ(object->queryInterface(IEditController::iid, &controller), kResultOk);
        object->release();  // the host's reference is the one left
    }
    void TearDown() override {
        // A test that already released the controller itself sets it to null.
        if (controller) {
            // The host's release must be the last one, bringing the count to 0.
            EXPECT_EQ(vst3test::hostRelease(controller), 0u);
        }
    }

    EditController* object = nullptr;
    GainParameter* gain = nullptr;
    // The IEditController interface as the host holds it, used only through callSlot and host
    // release.
    void* controller = nullptr;
};

TEST_F(VST3EditController, ParametersThroughTheControllerTable) {
    EXPECT_EQ(callSlot<int32>(controller, kGetParameterCount), 2);
    ParameterInfo info{};
    ASSERT_EQ(callSlot<tresult>(controller, kGetParameterInfo, int32(1), &info), kResultTrue);
    EXPECT_EQ(info.id, 10u);
    EXPECT_EQ(std::u16string(info.title), u"Gain");
    EXPECT_EQ(std::u16string(info.units), u"dB");
    // Index 2 is past the two parameters and -1 is below them; both fail.
    EXPECT_EQ(callSlot<tresult>(controller, kGetParameterInfo, int32(2), &info), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(controller, kGetParameterInfo, int32(-1), &info), kResultFalse);

    String128 text;
    ASSERT_EQ(callSlot<tresult>(controller, kGetParamStringByValue, ParamID(10), 0.75, static_cast<TChar*>(text)),
              kResultTrue);
    // 0.75 * 24 - 12 = 6, printed with one decimal.
    EXPECT_EQ(std::u16string(text), u"6.0");
    callSlot<tresult>(controller, kGetParamStringByValue, ParamID(10), 0.24, static_cast<TChar*>(text));
    EXPECT_EQ(std::u16string(text), u"-6.2");  // -6.24 rounded, a point whatever the locale
    ParamValue value = -1.;
    TChar input[] = u"-6";
    ASSERT_EQ(callSlot<tresult>(controller, kGetParamValueByString, ParamID(10), static_cast<TChar*>(input), &value),
              kResultTrue);
    // (-6 + 12) / 24 = 0.25.
    EXPECT_EQ(value, 0.25);
    TChar junk[] = u"loud";
    EXPECT_EQ(callSlot<tresult>(controller, kGetParamValueByString, ParamID(10), static_cast<TChar*>(junk), &value),
              kResultFalse);
    TChar* nothing = nullptr;
    // A null string is an invalid argument, unlike unparsable text, which only gives false.
    EXPECT_EQ(callSlot<tresult>(controller, kGetParamValueByString, ParamID(10), nothing, &value), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(controller, kGetParamStringByValue, ParamID(10), 0.5, nothing), kInvalidArgument);
    // Id 3 is neither 0 nor 10, so there is nothing to convert.
    EXPECT_EQ(callSlot<tresult>(controller, kGetParamStringByValue, ParamID(3), 0.5, static_cast<TChar*>(text)),
              kResultFalse);

    // 1 * 24 - 12 = 12; plain 0 maps back to 12 / 24 = 0.5.
    EXPECT_EQ(callSlot<double>(controller, kNormalizedParamToPlain, ParamID(10), 1.), 12.);
    EXPECT_EQ(callSlot<double>(controller, kPlainParamToNormalized, ParamID(10), 0.), 0.5);
    EXPECT_EQ(callSlot<double>(controller, kNormalizedParamToPlain, ParamID(3), 0.3), 0.3);  // unknown: unchanged
}

TEST_F(VST3EditController, HostValuesReachTheParameter) {
    EXPECT_EQ(callSlot<double>(controller, kGetParamNormalized, ParamID(10)), 0.5);
    EXPECT_EQ(callSlot<tresult>(controller, kSetParamNormalized, ParamID(10), 0.8), kResultTrue);
    EXPECT_EQ(gain->getNormalized(), 0.8);
    EXPECT_EQ(gain->changes, 1);
    EXPECT_EQ(callSlot<tresult>(controller, kSetParamNormalized, ParamID(10), 0.8), kResultTrue);
    EXPECT_EQ(gain->changes, 1);  // same value: no notification
    // NaN is refused and the earlier 0.8 stays.
    EXPECT_EQ(callSlot<tresult>(controller, kSetParamNormalized, ParamID(10), double(NAN)), kInvalidArgument);
    EXPECT_EQ(gain->getNormalized(), 0.8);
    // For an unknown id, setting fails and reading gives 0.
    EXPECT_EQ(callSlot<tresult>(controller, kSetParamNormalized, ParamID(11), 0.1), kResultFalse);
    EXPECT_EQ(callSlot<double>(controller, kGetParamNormalized, ParamID(11)), 0.);
}

TEST_F(VST3EditController, EditsGoToTheCountedHandler) {
    EXPECT_EQ(object->performEdit(10, 0.2), kResultFalse);  // no handler yet

    vst3test::TestComponentHandler first;
    vst3test::TestComponentHandler second;
    IComponentHandler* h1 = &first;
    IComponentHandler* h2 = &second;
    EXPECT_EQ(callSlot<tresult>(controller, kSetComponentHandler, h1), kResultTrue);
    // The same handler set twice keeps one reference, so the test's plus the controller's make 2.
    EXPECT_EQ(callSlot<tresult>(controller, kSetComponentHandler, h1), kResultTrue);
    EXPECT_EQ(first.refs, 2u);
    object->beginEdit(10);
    object->performEdit(10, 0.2);
    object->endEdit(10);
    object->restartComponent(kLatencyChanged);
    // begin, perform, end and restart reach the handler in that order; the restart's flags are
    // recorded in the id field.
    ASSERT_EQ(first.calls.size(), 4u);
    EXPECT_EQ(first.calls[0].kind, 'b');
    EXPECT_EQ(first.calls[1].kind, 'p');
    EXPECT_EQ(first.calls[1].value, 0.2);
    EXPECT_EQ(first.calls[2].kind, 'e');
    EXPECT_EQ(first.calls[3].id, ParamID(kLatencyChanged));

    // A new handler gives back the old one's reference and takes one on the new.
    EXPECT_EQ(callSlot<tresult>(controller, kSetComponentHandler, h2), kResultTrue);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 2u);
    EXPECT_EQ(callSlot<tresult>(controller, kTerminate), kResultOk);  // drops the handler and the parameters
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(callSlot<int32>(controller, kGetParameterCount), 0);

    EXPECT_EQ(callSlot<tresult>(controller, kSetComponentHandler, h2), kResultTrue);
    EXPECT_EQ(vst3test::hostRelease(controller), 0u);  // a destroyed controller gives it back
    controller = nullptr;
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(VST3EditController, NoViewByDefault) {
    EXPECT_EQ(callSlot<IPlugView*>(controller, kCreateView, ViewType::kEditor), nullptr);
}

}  // namespace
