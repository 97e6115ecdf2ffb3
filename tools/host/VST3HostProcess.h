#pragma once

// Processing and parameter calls of the small VST 3 host (VST3Host.h): the
// host's parameter-change queues, planar audio buffers for one main input and
// one main output bus in 32- or 64-bit samples, the process call, and the
// lookups of parameters and programs by name that a command-line host needs.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/VST3/VST3View.h"
#include "VST3Host.h"

namespace vst3host {

using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// One parameter's points for one block, in the order they were added.
class HostParamValueQueue : public CountedObject<Steinberg::Vst::IParamValueQueue> {
public:
    explicit HostParamValueQueue(ParamID id) : mId(id) {}

    ParamID getParameterId() override { return mId; }
    int32 getPointCount() override { return int32(mPoints.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    // Drops the points; keeps their storage.
    void clear() { mPoints.clear(); }

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID mId;
    std::vector<Point> mPoints;
};

// The changes of one block: a queue per parameter, in order of first use.
class HostParameterChanges : public CountedObject<Steinberg::Vst::IParameterChanges> {
public:
    ~HostParameterChanges() override;

    int32 getParameterCount() override { return int32(mQueues.size()); }
    Steinberg::Vst::IParamValueQueue* getParameterData(int32 index) override;
    Steinberg::Vst::IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;

    // Adds a point to the queue of id (made on first use).
    void addPoint(ParamID id, int32 sampleOffset, ParamValue value);
    // Drops every queue.
    void clear();
    // Drops the points of every queue but keeps the queues and their storage,
    // so that a host that sends the same parameters in every block allocates
    // only for the first.
    void clearPoints();

private:
    std::vector<HostParamValueQueue*> mQueues;  // counted
};

// Planar buffers of one main input and one main output bus, and the process
// record that points at them. Samples go in and out as double whatever the
// sample size the plug-in is asked to process.
class ProcessBuffers {
public:
    ProcessBuffers(int32 inputChannels, int32 outputChannels, int32 maxBlock, bool use64);

    int32 inputChannels() const { return mInputs; }
    int32 outputChannels() const { return mOutputs; }
    int32 maxBlock() const { return mMaxBlock; }
    bool is64() const { return mUse64; }

    // Input channel c of the next block (maxBlock samples).
    void setInput(int32 channel, const double* samples, int32 count);
    // Output channel c of the last block.
    double output(int32 channel, int32 index) const;
    void copyOutput(int32 channel, double* dest, int32 count) const;

    // One process call of n samples (n <= maxBlock) with the given changes
    // (may be null) and process context (may be null).
    tresult process(Steinberg::Vst::IAudioProcessor* processor, int32 n, HostParameterChanges* changes,
                    Steinberg::Vst::ProcessContext* context = nullptr,
                    int32 mode = Steinberg::Vst::kRealtime);

private:
    int32 mInputs;
    int32 mOutputs;
    int32 mMaxBlock;
    bool mUse64;
    std::vector<std::vector<float>> mIn32, mOut32;
    std::vector<std::vector<double>> mIn64, mOut64;
    std::vector<void*> mInPtrs, mOutPtrs;
    Steinberg::Vst::AudioBusBuffers mInBus{};
    Steinberg::Vst::AudioBusBuffers mOutBus{};
};

// A host context that also offers the host's run loop (Linux::IRunLoop).
// Single-threaded hosts (the render host, tests) fire the timers themselves
// with runTimers on their main thread; event handlers are kept but never
// called.
class HostRunLoopApplication
    : public CountedObject<Steinberg::Vst::IHostApplication, Steinberg::Linux::IRunLoop> {
public:
    explicit HostRunLoopApplication(std::u16string name = u"Ondalis Host");
    ~HostRunLoopApplication() override;

    tresult getName(Steinberg::String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

    tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                 Steinberg::Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                          Steinberg::Linux::TimerInterval milliseconds) override;
    tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Fires every registered timer once (whatever its interval); returns
    // how many fired.
    int runTimers();
    int timerCount() const { return int(mTimers.size()); }

private:
    HostApplication* mApplication;  // counted; answers getName and createInstance
    std::vector<Steinberg::Linux::ITimerHandler*> mTimers;    // counted
    std::vector<Steinberg::Linux::ITimerHandler*> mDue;       // runTimers' list, kept to reuse its storage
    std::vector<Steinberg::Linux::IEventHandler*> mHandlers;  // counted
};

// ---- Parameters and programs through the edit controller ----

struct ParamDesc {
    ParamID id = 0;
    std::string title;
    std::string units;
    int32 stepCount = 0;
    double defaultNormalized = 0.;
    int32 flags = 0;
};

// Equal texts when ASCII case is ignored (how names are matched here).
bool equalsIgnoringCase(const std::string& a, const std::string& b);

std::vector<ParamDesc> listParameters(Steinberg::Vst::IEditController* controller);
// The parameter whose title equals name (ASCII case ignored); false when none.
bool findParameter(Steinberg::Vst::IEditController* controller, const std::string& name, ParamDesc& found);
// The display text of a normalised value.
std::string paramText(Steinberg::Vst::IEditController* controller, ParamID id, double normalized);
// The plug-in's reading of a display text (getParamValueByString).
bool paramValueOf(Steinberg::Vst::IEditController* controller, ParamID id, const std::string& text,
                  double& normalized);

// Program names of the first program list (through IUnitInfo); empty when
// the plug-in has none. listId receives the list's id.
std::vector<std::string> listPrograms(Steinberg::Vst::IEditController* controller, int32* listId = nullptr);
// The program parameter (flag kIsProgramChange); false when none.
bool findProgramParameter(Steinberg::Vst::IEditController* controller, ParamDesc& found);
// Selects program index through the program parameter; false when there is
// no such program.
bool selectProgram(Steinberg::Vst::IEditController* controller, int32 index);
// A program's name as the editor shows it: without the plug-in's prefix
// ("Onds:Slow Lush" -> "Slow Lush").
std::string programDisplayName(const std::string& name);
// A program named by its number (0-based) or its name, whole, as the editor
// shows it or in the plug-in's stored form with its prefix (ASCII case
// ignored); -1 when none matches.
int32 findProgram(Steinberg::Vst::IEditController* controller, const std::string& numberOrName);

}  // namespace vst3host
