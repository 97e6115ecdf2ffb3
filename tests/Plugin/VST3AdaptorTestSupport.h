#pragma once

// The VST 3 adaptor in this process, driven the way a host drives it: an
// instance made by the factory's create function, initialised with a host
// context, every call through its interfaces. The component handler records
// the host calls and also answers IUnitHandler.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Platform/VST3/VST3TestHost.h"

namespace vst3adaptortest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Besides recording, the handler keeps the program display of a host like
// Ardour 7.3 once showPrograms has run: the names it read then (and never
// again), the program it shows, and its "modified" mark, which every edit
// the plug-in performs sets and every program-list change (taken as a fresh
// selection of the program the program parameter holds) clears.
class RecordingHandler : public vst3test::HostObject<IComponentHandler, IUnitHandler> {
public:
    struct Display {
        int program = -1;
        std::string label;
        bool modified = false;
    };
    struct Call {
        char kind;  // 'b'egin, 'p'erform, 'e'nd, 'r'estart, 'l' program list change
        int64 id;
        double value;
        bool operator==(const Call& other) const {
            return kind == other.kind && id == other.id && value == other.value;
        }
    };
    tresult beginEdit(ParamID id) override { return record('b', id, 0.); }
    tresult performEdit(ParamID id, ParamValue value) override {
        record('p', id, value);
        // The program parameter is no control of such a host: its display
        // moves only with the list change.
        if (units && id != kProgramParamId) display.modified = true;
        // Some hosts answer every edit of a parameter at once by setting it
        // to the value rounded to a 32-bit float, as they keep it.
        if (echoTo && id != kProgramParamId) echoTo->setParamNormalized(id, double(float(value)));
        return kResultOk;
    }
    tresult endEdit(ParamID id) override { return record('e', id, 0.); }
    tresult restartComponent(int32 flags) override { return record('r', flags, 0.); }
    tresult notifyUnitSelection(UnitID) override { return kResultOk; }
    tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) override {
        record('l', listId, programIndex);
        if (units) showProgram(programOf(echoController->getParamNormalized(kProgramParamId)));
        return kResultOk;
    }
    // Reads the program names once, as such a host does when it makes the
    // plug-in, and shows the program the parameter holds.
    void showPrograms(IEditController* controller, IUnitInfo* unitInfo) {
        units = unitInfo;
        echoController = controller;
        ProgramListInfo info{};
        units->getProgramListInfo(0, info);
        names.clear();
        for (int32 i = 0; i < info.programCount; ++i) {
            String128 name{};
            units->getProgramName(info.id, i, name);
            std::string text;
            for (int k = 0; k < 128 && name[k]; ++k) text.push_back(char(name[k]));
            names.push_back(text);
        }
        showProgram(programOf(controller->getParamNormalized(kProgramParamId)));
    }
    // The user chooses program k in the host's own menu.
    void selectProgram(int k) {
        const double value = names.size() > 1 ? double(float(double(k) / double(names.size() - 1))) : 0.;
        echoController->setParamNormalized(kProgramParamId, value);
        showProgram(k);
    }
    int count(char kind) const {
        int n = 0;
        for (const Call& call : calls) n += call.kind == kind;
        return n;
    }

    std::vector<Call> calls;
    // The controller that edits are echoed to, rounded (null: none).
    IEditController* echoTo = nullptr;
    Display display;
    std::vector<std::string> names;

private:
    static constexpr ParamID kProgramParamId = 999;
    int programOf(double normalized) const {
        return names.size() > 1 ? int(normalized * double(names.size() - 1) + 0.5) : 0;
    }
    void showProgram(int k) {
        display.program = k;
        display.label = k >= 0 && k < int(names.size()) ? names[std::size_t(k)] : std::string();
        display.modified = false;
    }
    IUnitInfo* units = nullptr;
    IEditController* echoController = nullptr;
    tresult record(char kind, int64 id, double value) {
        calls.push_back({kind, id, value});
        return kResultOk;
    }
};

// One adaptor instance for the life of the object.
class Adaptor {
public:
    // context: the host context for initialize (null: a plain host
    // application of the object's own).
    explicit Adaptor(FUnknown* context = nullptr) {
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        processor = static_cast<IAudioProcessor*>(made);
        plugin = static_cast<CAudioWrapperVST3*>(processor);
        void* face = nullptr;
        EXPECT_EQ(processor->queryInterface(IComponent::iid, &face), kResultOk);
        component = static_cast<IComponent*>(face);
        EXPECT_EQ(processor->queryInterface(IEditController::iid, &face), kResultOk);
        controller = static_cast<IEditController*>(face);
        EXPECT_EQ(processor->queryInterface(IUnitInfo::iid, &face), kResultOk);
        units = static_cast<IUnitInfo*>(face);
        initialized = component->initialize(context ? context : &application) == kResultOk;
        EXPECT_TRUE(initialized);
        controller->setComponentHandler(&handler);
    }
    ~Adaptor() {
        processor->setProcessing(false);
        controller->setComponentHandler(nullptr);
        component->terminate();
        units->release();
        controller->release();
        component->release();
        processor->release();
    }
    Adaptor(const Adaptor&) = delete;
    Adaptor& operator=(const Adaptor&) = delete;

    // Stereo buses, set-up and processing on.
    void prepare(double rate, int32 maxBlock, int32 sampleSize, int32 mode = kRealtime) {
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ProcessSetup setup{mode, sampleSize, maxBlock, rate};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
    }
    // What a host like Ardour 7.3 does from the plug-in's making on: stereo
    // buses whose channels it labels, every edit answered at once with the
    // value rounded to a float, the program names read now and only now.
    void actAsArdour() {
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        handler.echoTo = controller;
        handler.showPrograms(controller, units);
    }
    // The host id of an exported parameter by its "ext-name" (-1: none).
    int32 idOf(const char* extName) const {
        const auto& params = plugin->extParamList->params;
        for (int32 i = 0; i < params.count(); ++i)
            if (params[i]->extName == extName) return i;
        return -1;
    }
    CAudioExtParam* ext(int32 id) const { return plugin->extParamList->params[id]; }
    int32 exportedCount() const { return plugin->extParamList->params.count(); }

    vst3test::TestHostApplication application;
    RecordingHandler handler;
    CAudioWrapperVST3* plugin = nullptr;
    IAudioProcessor* processor = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    bool initialized = false;
};

// The parameter's plain value (of its element) at a normalized value; the
// parameter is left there.
inline double plainAt(CAudioExtParam* ext, double normalized) {
    ext->setNormalized(normalized);
    const CAudioParamStorage& values = ext->param->values;
    return values.getGroupValues(ext->group)[ext->elementIndex * values.getFormat().elementSize];
}

// Writes a plain value as the audio thread does: its host report stays
// pending for the main thread.
inline void writeLeavingReportPending(CAudioExtParam* ext, double plain) {
    CAudioParamCollector::CNoDeliveryScope audioThread;
    ext->param->setValue(ext->group, nullptr, nullptr, plain);
}

}  // namespace vst3adaptortest
