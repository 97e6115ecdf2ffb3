#include "Audio/VST/CAudioWrapperVST3.h"

#include <cstring>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Core/CModuleLife.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Core/CThread.h"
#include "Core/CStringArray.h"
#include "Core/CSystem.h"
#include "Platform/PlatformBundle.h"
#include "Platform/VST3/VST3Text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const TChar kAudioInName[] = u"Audio In";
const TChar kAudioOutName[] = u"Audio Out";
const TChar kSidechainName[] = u"Sidechain";
const TChar kMidiInName[] = u"MIDI In";
const TChar kRootUnitName[] = u"Root";

// Every existing instance, newest first. The lock is zero-initialised and
// has nothing to destroy, so it serves until the very end of the unload.
CSpinLock gLiveLock;
CAudioWrapperVST3* gLiveHead = nullptr;
int gLiveCount = 0;

// The speaker short names of the set bits of mask, from bit 0 upwards.
void appendSpeakerNames(CStringArray& names, SpeakerArrangement mask) {
    for (int bit = 0; bit < 64; ++bit)
        if (mask & (SpeakerArrangement(1) << bit)) names.addCopy(CAudioWrapperVST3::kSpeakerNames[bit]);
}

}  // namespace

// clang-format off
const char* const CAudioWrapperVST3::kSpeakerNames[64] = {
    "L", "R", "C", "Lfe", "Ls", "Rs", "Lc", "Rc", "S", "Sl", "Sr", "Tm", "Tfl", "Tfc", "Tfr", "Trl",
    "Trc", "Trr", "Lfe2", "M", "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""};
// clang-format on

SpeakerArrangement CAudioWrapperVST3::standardArrangement(int32 channels) {
    struct Row {
        int32 channels;
        SpeakerArrangement mask;
    };
    static constexpr Row kRows[] = {{8, 0x63f}, {7, 0x63b}, {6, 0x3f}, {5, 0x3b},
                                    {4, 0x10b}, {3, 0x103}, {2, 0x3},  {1, 0x80000}};
    for (const Row& row : kRows)
        if (row.channels <= channels) return row.mask;
    return SpeakerArr::kMono;
}

FUnknown* CAudioWrapperVST3::createInstance(void*) {
    CAudioWrapperVST3* instance = new CAudioWrapperVST3;
    return static_cast<IAudioProcessor*>(instance);
}

CAudioWrapperVST3::CAudioWrapperVST3() {
    std::memset(&mUnitInfo, 0, sizeof mUnitInfo);
    CScopedLock<CSpinLock> guard(gLiveLock);
    mNextLive = gLiveHead;
    if (gLiveHead) gLiveHead->mPrevLive = this;
    gLiveHead = this;
    ++gLiveCount;
    CModuleLife::objectMade();
}

CAudioWrapperVST3::~CAudioWrapperVST3() {
    // The instance core goes first (it is the last base) and may still
    // report parameter values while its tree is torn down: nothing of that
    // reaches the host any more.
    mLatencyReporter.detach();
    bound = false;
    // Views still alive (a host that unloads holding one) close now, while
    // everything their editors use is still there.
    while (!mEditors.isEmpty()) {
        CAudioWrapperVST3Editor* editor = mEditors.last();
        mEditors.removeLast();
        editor->detachInstance();
    }
    mProgramParameter = nullptr;
    mExtByHostIndex.clear();
    mParameters.removeAll();
    setComponentHandler(nullptr);
    CScopedLock<CSpinLock> guard(gLiveLock);
    if (mPrevLive) mPrevLive->mNextLive = mNextLive;
    else gLiveHead = mNextLive;
    if (mNextLive) mNextLive->mPrevLive = mPrevLive;
    --gLiveCount;
}

void CAudioWrapperVST3::releaseLiveInstances() {
    for (;;) {
        CAudioWrapperVST3* instance;
        {
            CScopedLock<CSpinLock> guard(gLiveLock);
            instance = gLiveHead;
        }
        if (!instance) return;
        // The destructor unlinks it and lets go of the host's objects.
        delete instance;
    }
}

void CAudioWrapperVST3::lastReleased() {
    if (CModuleLife::ending()) {
        const std::int32_t thread = mBlockThread.load(std::memory_order_relaxed);
        if (thread != 0 && thread != CThread::currentId() && CThread::exists(thread)) {
            // The host's thread may call process again, here and in the
            // module's code: nothing goes, and the module stays loaded.
            platformKeepModuleLoaded(reinterpret_cast<const void*>(&CAudioWrapperVST3::createInstance));
            return;
        }
    }
    delete this;
}

bool CAudioWrapperVST3::liveInstanceMayProcess() {
    const std::int32_t self = CThread::currentId();
    CScopedLock<CSpinLock> guard(gLiveLock);
    for (CAudioWrapperVST3* instance = gLiveHead; instance; instance = instance->mNextLive) {
        const std::int32_t thread = instance->mProcessThread.load(std::memory_order_relaxed);
        if (thread != 0 && thread != self && CThread::exists(thread)) return true;
    }
    return false;
}

int CAudioWrapperVST3::liveInstanceCount() {
    CScopedLock<CSpinLock> guard(gLiveLock);
    return gLiveCount;
}

tresult CAudioWrapperVST3::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<IUnitInfo>(this, iid, obj) || queryInterfaceAs<ChannelContext::IInfoListener>(this, iid, obj))
        return kResultOk;
    return SingleComponentEffect::queryInterface(iid, obj);
}

// ---------------------------------------------------------------------------
// initialize and terminate
// ---------------------------------------------------------------------------

tresult CAudioWrapperVST3::initialize(FUnknown* context) {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;

    if (!mInitialised) {
        if (CError* error = init()) {
            CSystem::showErrorMessage(error);
            return kResultFalse;
        }
        // The real-time reserves are made by the main-thread work of
        // setupProcessing, which a host calls before it processes.
        postInit(false);
        mProgramListId = kProgramListId;
        std::memset(&mUnitInfo, 0, sizeof mUnitInfo);
        mUnitInfo.id = kRootUnitId;
        mUnitInfo.parentUnitId = kNoParentUnitId;
        utf16Copy(mUnitInfo.name, 128, kRootUnitName);
        mUnitInfo.programListId = kProgramListId;
        mInitialised = true;
    }

    declareBuses();
    declareParameters();
    attachHostLoop(context);
    return kResultOk;
}

tresult CAudioWrapperVST3::terminate() {
    mLatencyReporter.detach();
    mLoopDriver.detach();
    // The container releases the program parameter and the exported ones.
    mProgramParameter = nullptr;
    mExtByHostIndex.clear();
    return SingleComponentEffect::terminate();
}

void CAudioWrapperVST3::declareBuses() {
    removeAudioBusses();
    removeEventBusses();
    addAudioInput(kAudioInName, SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(kAudioOutName, SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    if (useSidechain) addAudioInput(kSidechainName, SpeakerArr::kStereo, kAux, 0);
    addEventInput(kMidiInName, 1, kMain, BusInfo::kDefaultActive);
}

void CAudioWrapperVST3::declareParameters() {
    mProgramParameter = nullptr;
    mExtByHostIndex.clear();
    mParameters.removeAll();
    if (extParamList) {
        for (int32 i = 0; i < extParamList->params.count(); ++i)
            mParameters.addParameter(new CAudioWrapperVST3Parameter(extParamList->params[i]));
    }
    // The container refuses (and releases) a parameter whose id it holds.
    Parameter* program =
        mParameters.addParameter(new CAudioWrapperVST3ProgramParameter(kProgramListId, paramRegistry, this));
    mProgramParameter = static_cast<CAudioWrapperVST3ProgramParameter*>(program);
    // The names a host reads from here on.
    takeProgramNames();
    if (paramRegistry) mProgramLoadsTold = paramRegistry->programLoads.load(std::memory_order_acquire);
    // The table answers as the container's lookup does (findExtParameter).
    const int32 exported = extParamList ? extParamList->params.count() : 0;
    mExtByHostIndex.reserve(exported);
    for (int32 i = 0; i < exported; ++i) mExtByHostIndex.add(lookUpExtParameter(ParamID(i)));
}

// ---------------------------------------------------------------------------
// Bus arrangements
// ---------------------------------------------------------------------------

tresult CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts) {
    if (numIns < 1 || numOuts < 1) return kResultFalse;
    if (!inputs || !outputs) return kInvalidArgument;
    // The internal channel count and the settings are known only once the
    // instance core is initialised.
    if (!mInitialised) return kNotInitialized;

    const int32 internal = internalChannelCount;
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    SpeakerArrangement scArr = numIns >= 2 && useSidechain ? inputs[1] : SpeakerArr::kEmpty;
    int32 in = SpeakerArr::getChannelCount(inArr);
    int32 out = SpeakerArr::getChannelCount(outArr);
    int32 sc = SpeakerArr::getChannelCount(scArr);
    bool accepted = true;

    if (in < 1 || in > internal) {
        inArr = standardArrangement(internal);
        in = internal;
        accepted = false;
    }
    if (out > internal) {
        outArr = standardArrangement(internal);
        out = internal;
        accepted = false;
    }
    if (sc >= 3) {
        scArr = SpeakerArr::kStereo;
        sc = 2;
        accepted = false;
    }
    if (in != out) {
        if (symmetricIo) {
            inArr = outArr = standardArrangement(in > out ? in : out);
            accepted = false;
        } else if (in != 1 && out != 2) {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            accepted = false;
        }
    }

    removeAudioBusses();
    addAudioInput(kAudioInName, inArr, kMain, BusInfo::kDefaultActive);
    addAudioOutput(kAudioOutName, outArr, kMain, BusInfo::kDefaultActive);
    if (sc >= 1) addAudioInput(kSidechainName, scArr, kAux, 0);

    applySpeakerArrangements(inArr, sc >= 1 ? scArr : SpeakerArr::kEmpty);
    captureNegotiatedChannels();
    return accepted ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::applySpeakerArrangements(SpeakerArrangement input, SpeakerArrangement sidechain) {
    CStringArray inputLabels;
    CStringArray sidechainLabels;
    appendSpeakerNames(inputLabels, input);
    appendSpeakerNames(sidechainLabels, sidechain);
    // Replaces the label lists, marks host labels as present and runs the
    // forced routing update, all under the instance mutex.
    setChannelLabels(inputLabels, sidechainLabels);
}
