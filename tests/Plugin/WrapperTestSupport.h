#pragma once

// A plug-in instance without a host: CTestAudioWrapper implements the host
// operations of CAudioWrapper by recording them, and has a few helpers that
// do what a host adaptor does around processBlock (bus configuration, event
// queueing); startRunning and the fixture CRunningInstanceTest bring one to
// processing, and drainMeterRecords reads its meters. CProjectAttrOverride changes attributes of the read-only shared
// object "shared::project" for one test and restores them.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CWriteSeqBuffer.h"

namespace wrappertest {

// A string as UTF-8.
inline std::string toStd(const CString& text) {
    CByteBuffer utf8;
    text.toUtf8(utf8);
    return std::string(reinterpret_cast<const char*>(utf8.data()));
}

// Every line of an error chain, each followed by a line end (empty for no
// error); the error is destroyed.
inline std::string errorLines(CError* error) {
    CString text;
    return CError::takeText(error, text, true) ? toStd(text) : std::string();
}

// A meter record of a "viz-data" answer.
struct MeterRecord {
    double level, peak;
};

// The meter records of the collector's "viz-data" answer by source name
// (main thread); what was drained is gone from the collector.
inline std::map<std::string, std::vector<MeterRecord>> drainMeterRecords(CAudioVizCollector* viz) {
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(viz->writeVizData(out, 30.0)), "");
    CByteBuffer bytes;
    out.getData(bytes);
    CMemoryReader in(bytes);
    std::map<std::string, std::vector<MeterRecord>> bySource;
    double time = 0.0;
    EXPECT_EQ(errorLines(in.read(&time, 8)), "");
    for (;;) {
        std::uint32_t count = 0;
        EXPECT_EQ(errorLines(in.read(&count, 4)), "");
        if (count == 0) break;
        CString name;
        EXPECT_EQ(errorLines(in.readString(name)), "");
        for (std::uint32_t i = 0; i < count; ++i) {
            CAudioVizData* data = nullptr;
            EXPECT_EQ(errorLines(CAudioVizData::readNew(in, data)), "");
            if (auto* meter = dynamic_cast<CAudioVizDataMeter*>(data))
                bySource[toStd(name)].push_back({meter->level, meter->peak});
            CAudioVizData::releaseRecord(data);
        }
    }
    return bySource;
}

class CTestAudioWrapper : public CAudioWrapper {
public:
    struct HostParamCall {
        std::uint32_t index;
        double value;
    };

    // ---- Host operations, recorded ----
    void updateHostParam(std::uint32_t hostIndex, double normalized) override {
        hostParamCalls.push_back({hostIndex, normalized});
    }
    void onProgramListChanged(const CUpdateInfo* info) override {
        ++programListChanges;
        lastProgramListSender = info ? info->sender : nullptr;
    }
    void beginHostEdit(std::int32_t index) override { beginEdits.push_back(index); }
    void endHostEdit(std::int32_t index) override { endEdits.push_back(index); }
    void onLatencyChanged() override {
        ++latencyChanges;
        CAudioWrapper::onLatencyChanged();
    }
    void onParamEvent(const CAudioTimedEvent& event) override {
        paramEvents.push_back({blockPosition, event});
        CAudioWrapper::onParamEvent(event);
    }

    // ---- What a host adaptor does ----
    // The bus configuration of the next blocks: channel counts under the
    // environment's lock (layout flagged changed when a count changes),
    // sample formats, the output process's fields, then the input layout
    // update.
    void configureBuses(std::int32_t inputs, std::int32_t outputs, bool is64, bool interleaved = false,
                        std::int32_t sidechain = 0, void* const* sidechainBufs = nullptr) {
        {
            CAudioSpinLockGuard guard(env->handoffLock);
            if (inputChannelCount != inputs + sidechain || sidechainChannelCount != sidechain ||
                outputChannelCount != outputs) {
                inputChannelCount = inputs + sidechain;
                sidechainChannelCount = sidechain;
                outputChannelCount = outputs;
                channelLayoutChanged = true;
            }
        }
        mainInput64 = output64 = sidechain64 = is64;
        mainInputInterleaved = outputInterleaved = sidechainInterleaved = interleaved;
        sidechainBuffers = sidechainBufs;
        outputModule->output64 = is64;
        outputModule->outputInterleaved = interleaved;
        outputModule->outputChannelCount = outputs;
        updateInputLayout();
    }
    // Queues a parameter event for the exported parameter of that index.
    void queueParam(std::int32_t offset, std::int32_t index, double normalized) {
        queueEvent(CAudioTimedEvent{offset, CAudioTimedEvent::kParamChange, index, normalized});
    }
    // The index of the exported parameter of that ext-name, or -1.
    std::int32_t extIndex(const char* extName) const {
        for (std::int32_t i = 0; i < extParamList->params.count(); ++i)
            if (extParamList->params[i] && extParamList->params[i]->extName == CString(extName)) return i;
        return -1;
    }
    CAudioParamCollector* collector() const { return processContext.paramCollector; }

    std::vector<HostParamCall> hostParamCalls;
    std::vector<std::int32_t> beginEdits;
    std::vector<std::int32_t> endEdits;
    int programListChanges = 0;
    void* lastProgramListSender = nullptr;
    int latencyChanges = 0;
    // Each applied parameter event with the block position it was applied at.
    std::vector<std::pair<std::int32_t, CAudioTimedEvent>> paramEvents;
};

// The sample rate of CRunningInstanceTest.
inline constexpr double kRunningRate = 48000.0;

// Brings a test instance to processing: init, postInit, the sample rate,
// stereo buses of that format, start of processing. The init error text
// (empty on success); after a failed init nothing else is done.
inline std::string startRunning(CTestAudioWrapper& w, double rate, bool is64 = true) {
    std::string error = errorLines(w.init());
    if (!error.empty()) return error;
    w.postInit();
    w.setSampleRate(rate);
    w.configureBuses(2, 2, is64);
    w.startProcessing();
    return error;
}

// A processing instance at kRunningRate with 64-bit stereo buses; processing
// stops at the end of the test.
class CRunningInstanceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(startRunning(w, kRunningRate), ""); }
    void TearDown() override { w.stopProcessing(); }

    CTestAudioWrapper w;
};

// Sets attributes of "shared::project" for the life of the object (the
// shared tree is read-only, so the attribute values are replaced in place)
// and puts the old texts back when it goes.
class CProjectAttrOverride {
public:
    CProjectAttrOverride() : mProject(CObject::getSharedObject()->findObject(CString("shared::project"))) {}
    ~CProjectAttrOverride() {
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) write(it->first.c_str(), it->second);
    }
    CProjectAttrOverride(const CProjectAttrOverride&) = delete;
    CProjectAttrOverride& operator=(const CProjectAttrOverride&) = delete;

    void set(const char* name, const char* text) {
        mSaved.emplace_back(name, toStd(mProject->getAttrStr(name)));
        write(name, text);
    }
    CObject* project() const { return mProject; }

private:
    void write(const char* name, const std::string& text) {
        mProject->attributes().getOrCreate(name)->value.setFromText(CString(text.c_str()));
    }

    CObject* mProject;
    std::vector<std::pair<std::string, std::string>> mSaved;
};

}  // namespace wrappertest
