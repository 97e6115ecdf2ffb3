// The adaptor's parameters, program list, unit and channel context, as a
// host sees them through the edit controller and IUnitInfo.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Core/CString.h"
#include "VST3AdaptorTestSupport.h"
#include "VST3Host.h"
#include "WrapperTestSupport.h"

using namespace vst3adaptortest;
using wrappertest::toStd;

namespace {

std::string utf8(const TChar* text) {
    return vst3host::utf8Of(text, 128);
}

// The text that "plugin.modMain.host-track-name" holds.
CString trackName(CAudioWrapperVST3* plugin) {
    return plugin->hostTrackNameParam->getStringValue(0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Exported parameters
// ---------------------------------------------------------------------------

TEST(VST3Params, ExportedParametersInListOrderThenTheProgram) {
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    const int32 exported = host.exportedCount();
    ASSERT_GT(exported, 1);
    ASSERT_EQ(host.controller->getParameterCount(), exported + 1);
    for (int32 i = 0; i < exported; ++i) {
        SCOPED_TRACE(i);
        ParameterInfo info{};
        ASSERT_EQ(host.controller->getParameterInfo(i, info), kResultOk);
        CAudioExtParam* ext = host.ext(i);
        EXPECT_EQ(info.id, ParamID(i));
        EXPECT_EQ(utf8(info.title), toStd(ext->extName));
        EXPECT_EQ(utf8(info.shortTitle), "");
        EXPECT_EQ(utf8(info.units), toStd(ext->getLabel()));
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, ext->getNormalized());
        EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(info.id), ext->getNormalized());
        const bool bypass = ext->extName == "Bypass";
        EXPECT_EQ(info.flags, bypass ? 65537 : 1);
        EXPECT_EQ(info.stepCount, bypass ? 1 : 0);
    }
    ParameterInfo program{};
    ASSERT_EQ(host.controller->getParameterInfo(exported, program), kResultOk);
    EXPECT_EQ(program.id, 999u);
    EXPECT_EQ(utf8(program.title), "Program");
    EXPECT_EQ(utf8(program.units), "");
    EXPECT_EQ(program.flags, 0x8008);
    EXPECT_EQ(program.stepCount, host.plugin->paramRegistry->getProgramCount() - 1);
    EXPECT_EQ(program.defaultNormalizedValue, 0.);
}

TEST(VST3Params, HostIndexLookupFollowsTheDeclaredParameters) {
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    const int32 exported = host.exportedCount();
    ASSERT_GT(exported, 1);
    // The container's own answer: the parameter of that id, when it is an
    // exported one.
    auto fromContainer = [&](ParamID id) -> Parameter* {
        Parameter* parameter = host.plugin->getParameters().getParameter(id);
        return parameter && parameter->isTypeOf("CAudioWrapperVST3Parameter", false) ? parameter : nullptr;
    };
    auto expectAgreement = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<ParamID> ids{ParamID(exported), ParamID(exported + 1), 999u, 0x7fffffffu, 0xffffffffu};
        for (int32 i = 0; i < exported; ++i) ids.push_back(ParamID(i));
        for (ParamID id : ids) {
            SCOPED_TRACE(id);
            EXPECT_EQ(static_cast<Parameter*>(host.plugin->findExtParameter(id)), fromContainer(id));
        }
    };
    expectAgreement("declared");
    for (int32 i = 0; i < exported; ++i) {
        CAudioWrapperVST3Parameter* parameter = host.plugin->findExtParameter(ParamID(i));
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getExtParam(), host.ext(i));
    }

    // Terminated, the container holds nothing: neither does the lookup, and
    // an event finds no parameter.
    const int32 depth = host.idOf("Depth");
    ASSERT_GE(depth, 0);
    const double before = host.ext(depth)->getNormalized();
    ASSERT_EQ(host.component->terminate(), kResultOk);
    expectAgreement("terminated");
    EXPECT_EQ(host.plugin->findExtParameter(ParamID(depth)), nullptr);
    host.plugin->onParamEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, depth, 0.375});
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), before);

    // Declared again: the new container's parameters, and events write
    // through them.
    ASSERT_EQ(host.component->initialize(&host.application), kResultOk);
    expectAgreement("declared again");
    host.plugin->onParamEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, depth, 0.375});
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.375);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(depth)), 0.375);
}

TEST(VST3Params, TextsAndParsingGoThroughTheExportedParameter) {
    Adaptor host;
    const int32 depth = host.idOf("Depth");
    ASSERT_GE(depth, 0);
    for (double v : {0., 0.25, 0.5, 1.}) {
        String128 text{};
        ASSERT_EQ(host.controller->getParamStringByValue(ParamID(depth), v, text), kResultOk);
        EXPECT_EQ(utf8(text), toStd(host.ext(depth)->normalizedToText(v)));
        // What is shown reads back to (about) the same value.
        ParamValue back = -1.;
        ASSERT_EQ(host.controller->getParamValueByString(ParamID(depth), text, back), kResultOk);
        EXPECT_NEAR(back, v, 1e-3);
    }
    // Text that does not read still answers ok, with the exported
    // parameter's reading of it.
    TChar junk[] = u"not a number";
    ParamValue value = -1.;
    EXPECT_EQ(host.controller->getParamValueByString(ParamID(depth), junk, value), kResultOk);
    EXPECT_DOUBLE_EQ(value, host.ext(depth)->textToNormalized(CString("not a number")));
}

TEST(VST3Params, ValuesTravelBothWaysWithoutEcho) {
    Adaptor host;
    const int32 depth = host.idOf("Depth");
    // Host -> plug-in.
    ASSERT_EQ(host.controller->setParamNormalized(ParamID(depth), 0.625), kResultOk);
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.625);
    host.handler.calls.clear();

    // Plug-in -> host: stored and reported, not handed back to the plug-in.
    host.plugin->updateHostParam(std::uint32_t(depth), 0.125);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(depth)), 0.125);
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.625);
    ASSERT_EQ(host.handler.calls.size(), 1u);
    EXPECT_EQ(host.handler.calls[0], (RecordingHandler::Call{'p', depth, 0.125}));
    // An id the container does not hold is still reported.
    host.plugin->updateHostParam(500, 0.5);
    EXPECT_EQ(host.handler.calls.back(), (RecordingHandler::Call{'p', 500, 0.5}));

    // Edit gestures reach the host's handler.
    host.plugin->beginHostEdit(depth);
    host.plugin->endHostEdit(depth);
    EXPECT_EQ(host.handler.calls[host.handler.calls.size() - 2], (RecordingHandler::Call{'b', depth, 0.}));
    EXPECT_EQ(host.handler.calls.back(), (RecordingHandler::Call{'e', depth, 0.}));

    // Timed events set the host parameter, which forwards a changed value;
    // unknown ids are ignored.
    host.plugin->onParamEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, depth, 0.875});
    EXPECT_DOUBLE_EQ(host.ext(depth)->getNormalized(), 0.875);
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(ParamID(depth)), 0.875);
    host.plugin->onParamEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, 700, 0.5});
    host.plugin->onParamEvent(CAudioTimedEvent{0, CAudioTimedEvent::kParamChange, -3, 0.5});
}

// ---------------------------------------------------------------------------
// Program parameter and program list
// ---------------------------------------------------------------------------

TEST(VST3ProgramParameter, ConversionsByProgramCount) {
    CAudioWrapperVST3ProgramParameter five(999, 5, nullptr, nullptr);
    EXPECT_EQ(five.getInfo().stepCount, 4);
    EXPECT_EQ(five.getInfo().flags, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    EXPECT_DOUBLE_EQ(five.toPlain(0.6), 2.4);
    EXPECT_DOUBLE_EQ(five.toNormalized(3.), 0.75);
    EXPECT_EQ(five.programIndexOf(0.6), 2);
    EXPECT_EQ(five.programIndexOf(0.625), 3);  // 2.5 goes to 3
    EXPECT_EQ(five.programIndexOf(1.), 4);
    TChar junk[] = u"2";
    ParamValue value = -1.;
    EXPECT_FALSE(five.fromString(junk, value));

    // One program (or none): every conversion is 0, never a division by 0.
    for (std::uint32_t count : {1u, 0u}) {
        SCOPED_TRACE(count);
        CAudioWrapperVST3ProgramParameter one(999, count, nullptr, nullptr);
        EXPECT_EQ(one.getInfo().stepCount, 0);
        EXPECT_EQ(one.toNormalized(0.), 0.);
        EXPECT_EQ(one.toNormalized(3.), 0.);
        EXPECT_EQ(one.toPlain(1.), 0.);
        EXPECT_EQ(one.programIndexOf(0.7), 0);
        EXPECT_EQ(one.getNormalized(), 0.);
    }
}

TEST(VST3ProgramParameter, ProgramListAndUnit) {
    Adaptor host;
    CAudioParamRegistry* registry = host.plugin->paramRegistry;
    const int32 programs = registry->getProgramCount();
    ASSERT_GE(programs, 1);

    EXPECT_EQ(host.units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(host.units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(utf8(unit.name), "Root");
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(host.units->getUnitInfo(1, unit), kResultFalse);
    EXPECT_EQ(host.units->getSelectedUnit(), 0);
    EXPECT_EQ(host.units->selectUnit(1), kResultFalse);
    EXPECT_EQ(host.units->selectUnit(0), kResultOk);

    EXPECT_EQ(host.units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(host.units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(utf8(list.name), "Programs");
    EXPECT_EQ(list.programCount, programs);
    EXPECT_EQ(host.units->getProgramListInfo(1, list), kResultFalse);

    // The names as the user sees them: without the preset identifier that
    // the stored names begin with ("Onds:Default" -> "Default").
    auto shown = [](const CString& stored) {
        const std::string text = toStd(stored);
        const std::size_t colon = text.find(':');
        return colon == std::string::npos ? text : text.substr(colon + 1);
    };
    String128 name{};
    for (int32 i = 0; i < programs; ++i) {
        ASSERT_EQ(host.units->getProgramName(999, i, name), kResultOk);
        EXPECT_EQ(utf8(name), shown(registry->getProgramName(i)));
        EXPECT_EQ(utf8(name).find(':'), std::string::npos);
    }
    // Past the list (also with a single program): an empty name, ok.
    name[0] = u'x';
    EXPECT_EQ(host.units->getProgramName(999, programs + 2, name), kResultOk);
    EXPECT_EQ(utf8(name), "");
    EXPECT_EQ(host.units->getProgramName(998, 0, name), kResultFalse);
    EXPECT_EQ(host.units->getProgramInfo(999, 0, "name", name), kResultFalse);
    EXPECT_EQ(host.units->hasProgramPitchNames(999, 0), kResultFalse);
    EXPECT_EQ(host.units->getProgramPitchName(999, 0, 60, name), kResultFalse);
    UnitID byBus = 5;
    EXPECT_EQ(host.units->getUnitByBus(kAudio, kInput, 0, 0, byBus), kResultFalse);
    EXPECT_EQ(host.units->setUnitProgramData(999, 0, nullptr), kResultFalse);

    // The program parameter's text names the program; a finite value.
    ASSERT_EQ(host.controller->getParamStringByValue(999, 0., name), kResultOk);
    EXPECT_EQ(utf8(name), shown(registry->getProgramName(0)));
    EXPECT_TRUE(std::isfinite(host.controller->getParamNormalized(999)));
    EXPECT_TRUE(std::isfinite(host.controller->normalizedParamToPlain(999, 1.)));
    EXPECT_TRUE(std::isfinite(host.controller->plainParamToNormalized(999, 1.)));
}

TEST(VST3ProgramParameter, HostSelectsPrograms) {
    Adaptor host;
    CAudioParamRegistry* registry = host.plugin->paramRegistry;
    const int32 programs = registry->getProgramCount();
    if (programs >= 2) {
        const double last = 1.;
        ASSERT_EQ(host.controller->setParamNormalized(999, last), kResultOk);
        EXPECT_EQ(registry->getCurrentProgram(), programs - 1);
        ASSERT_EQ(host.controller->setParamNormalized(999, 0.), kResultOk);
        EXPECT_EQ(registry->getCurrentProgram(), 0);
    }
    // The host's own choice is not announced back to it.
    host.handler.calls.clear();
    host.plugin->onProgramListChanged(nullptr);
    EXPECT_TRUE(host.handler.calls.empty());
}

// The host hears of a program (begin, perform, end of the program
// parameter, then the unit handler's list change) only when the program it
// holds is not the instance's, and of the list alone when a program name
// changed while it holds the program's values as selected (else at the next
// notification after that); an A/B swap and a notification that changed nothing announce
// nothing (a host may take an announcement as a load of the program and
// forget that the values were edited).
TEST(VST3ProgramParameter, TheHostHearsOfAProgramOnlyWhenItChanged) {
    Adaptor host;
    CAudioParamRegistry* registry = host.plugin->paramRegistry;
    ASSERT_GE(registry->getProgramCount(), 6);
    using Call = RecordingHandler::Call;
    // The calls about programs since the last look.
    const auto programCalls = [&] {
        std::vector<Call> calls;
        for (const Call& call : host.handler.calls)
            if (call.id == 999 || call.kind == 'l') calls.push_back(call);
        host.handler.calls.clear();
        return calls;
    };
    const auto announced = [&](int program) {
        const double value = host.plugin->getProgramParameter()->toNormalized(program);
        return std::vector<Call>{{'b', 999, 0.}, {'p', 999, value}, {'e', 999, 0.}, {'l', 999, -1.}};
    };
    const std::vector<Call> listOnly{{'l', 999, -1.}};
    const std::vector<Call> nothing;
    host.handler.calls.clear();

    // Switched elsewhere (the editor's program selector).
    registry->setCurrentProgram(2, nullptr);
    EXPECT_EQ(programCalls(), announced(2));
    EXPECT_DOUBLE_EQ(host.controller->getParamNormalized(999), host.plugin->getProgramParameter()->toNormalized(2));
    host.plugin->onProgramListChanged(nullptr);
    EXPECT_EQ(programCalls(), nothing);

    // An A/B swap between other values under the same name.
    const int32 depth = host.idOf("Depth");
    registry->updateShadowPreset();
    host.ext(depth)->setNormalized(host.ext(depth)->getNormalized() > 0.5 ? 0.25 : 0.75);
    const double edited = host.ext(depth)->getNormalized();
    programCalls();
    registry->exchangeShadowPreset();
    EXPECT_NE(host.ext(depth)->getNormalized(), edited) << "the swap brought the other values";
    EXPECT_EQ(programCalls(), nothing);
    registry->exchangeShadowPreset();
    EXPECT_EQ(programCalls(), nothing);

    // Names: of another program, of the current one. The swap sent the host
    // edits (a host marks the program modified), so the list change, which
    // a host takes as a fresh selection, waits; the names read already.
    String128 name{};
    registry->renamePreset(5, CString("Mine"), nullptr);
    EXPECT_EQ(programCalls(), nothing);
    ASSERT_EQ(host.units->getProgramName(999, 5, name), kResultOk);
    EXPECT_EQ(utf8(name), "Mine");
    registry->renamePreset(2, CString("Ours"), nullptr);
    EXPECT_EQ(programCalls(), nothing);
    ASSERT_EQ(host.units->getProgramName(999, 2, name), kResultOk);
    EXPECT_EQ(utf8(name), "Ours");

    // The host's own choice is the program it holds: nothing comes back
    // then; the next notification brings the waiting names, then nothing;
    // the next switch elsewhere is heard.
    ASSERT_EQ(host.controller->setParamNormalized(999, double(float(host.plugin->getProgramParameter()->toNormalized(4)))),
              kResultOk);
    EXPECT_EQ(registry->getCurrentProgram(), 4);
    EXPECT_EQ(programCalls(), nothing);
    host.plugin->onProgramListChanged(nullptr);
    EXPECT_EQ(programCalls(), listOnly);
    host.plugin->onProgramListChanged(nullptr);
    EXPECT_EQ(programCalls(), nothing);
    registry->setCurrentProgram(1, nullptr);
    EXPECT_EQ(programCalls(), announced(1));
}

// ---------------------------------------------------------------------------
// Channel context
// ---------------------------------------------------------------------------

namespace {

// An attribute list whose "channel name" does what a host's might: fill the
// whole buffer (no terminator), fail, or hand over a text.
class ChannelList : public vst3test::HostObject<IAttributeList> {
public:
    enum Mode { kText, kFillWithoutTerminator, kFail };

    tresult setInt(AttrID, int64) override { return kResultFalse; }
    tresult getInt(AttrID, int64&) override { return kResultFalse; }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
        lastSize = sizeInBytes;
        if (std::strcmp(id, "channel name") != 0 || mode == kFail) return kResultFalse;
        const uint32 units = sizeInBytes / 2;
        if (mode == kFillWithoutTerminator) {
            for (uint32 i = 0; i < units; ++i) string[i] = u'A';
            return kResultOk;
        }
        uint32 i = 0;
        for (; i + 1 < units && i < text.size(); ++i) string[i] = text[i];
        string[i] = 0;
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

    Mode mode = kText;
    std::u16string text;
    uint32 lastSize = 0;
};

}  // namespace

TEST(VST3ChannelContext, TrackNameFromTheChannelName) {
    Adaptor host;
    void* face = nullptr;
    ASSERT_EQ(host.processor->queryInterface(ChannelContext::IInfoListener::iid, &face), kResultOk);
    auto* listener = static_cast<ChannelContext::IInfoListener*>(face);

    EXPECT_EQ(listener->setChannelContextInfos(nullptr), kResultOk);

    // Characters beyond 8 bits, and one beyond 16 bits (a surrogate pair),
    // arrive unchanged.
    ChannelList list;
    list.text = u"Gitarre \u03A9 \U0001F3B8";
    ASSERT_EQ(listener->setChannelContextInfos(&list), kResultOk);
    EXPECT_EQ(list.lastSize, 256u);  // bytes, not units
    CString expected;
    expected.setUtf8("Gitarre \xCE\xA9 \xF0\x9F\x8E\xB8");
    EXPECT_TRUE(trackName(host.plugin) == expected);

    // A failing read changes nothing.
    list.mode = ChannelList::kFail;
    EXPECT_EQ(listener->setChannelContextInfos(&list), kResultOk);
    EXPECT_TRUE(trackName(host.plugin) == expected);

    // A host that fills the buffer without a terminator: 127 units are read.
    list.mode = ChannelList::kFillWithoutTerminator;
    EXPECT_EQ(listener->setChannelContextInfos(&list), kResultOk);
    EXPECT_EQ(toStd(trackName(host.plugin)), std::string(127, 'A'));
    listener->release();
}
