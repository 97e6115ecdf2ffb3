// CAudioWrapperVST3: host parameters, the program list and the unit, the
// host's channel context, and the instance core's host bridge.

#include <cstring>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Core/CScopedLock.h"
#include "Core/CString.h"
#include "Platform/VST3/VST3Text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

const TChar kProgramListName[] = u"Programs";

}  // namespace

CAudioWrapperVST3Parameter* CAudioWrapperVST3::findExtParameter(ParamID id) const {
    // Exported host indices from the table taken at declaration; any other
    // id (and every id while the table is empty) from the container.
    if (id < ParamID(mExtByHostIndex.count())) return mExtByHostIndex[int32(id)];
    return lookUpExtParameter(id);
}

CAudioWrapperVST3Parameter* CAudioWrapperVST3::lookUpExtParameter(ParamID id) const {
    if (id == ParamID(kProgramListId)) return nullptr;
    // The exported parameters come first, in host index order (declareParameters):
    // the one at position id is the one, unless the container refused one.
    const int32 exported = extParamList ? extParamList->params.count() : 0;
    if (id < ParamID(exported)) {
        Parameter* parameter = mParameters.getParameterByIndex(int32(id));
        if (parameter && parameter->getId() == id) return static_cast<CAudioWrapperVST3Parameter*>(parameter);
    }
    Parameter* parameter = const_cast<ParameterContainer&>(mParameters).getParameter(id);
    if (!parameter || !parameter->isTypeOf("CAudioWrapperVST3Parameter", false)) return nullptr;
    return static_cast<CAudioWrapperVST3Parameter*>(parameter);
}

// ---- Host bridge of the instance core ----

void CAudioWrapperVST3::updateHostParam(std::uint32_t hostIndex, double normalized) {
    // The value the plug-in set itself: stored without running changed(), so
    // nothing flows back into the plug-in. A value the host holds already
    // (to a float's rounding, as hosts that keep floats answer each edit) is
    // not sent again: a host takes every edit as a change of the program's
    // settings, such as an A/B swap to the same values re-sending them all.
    // While a state loads, the copy here tells nothing of what the host
    // holds (a host restores its own stored controls without setting them
    // here), so every value the state sets is sent.
    CAudioWrapperVST3Parameter* parameter = findExtParameter(ParamID(hostIndex));
    if (parameter) {
        const ParamValue held = parameter->getNormalized();
        if ((held == normalized || float(held) == float(normalized)) &&
            !mLoadingState.load(std::memory_order_relaxed))
            return;
        parameter->storeValue(normalized);
    }
    if (!bound) return;
    mHostValuesEdited.store(true, std::memory_order_relaxed);
    performEdit(ParamID(hostIndex), normalized);
}

void CAudioWrapperVST3::onHostProgramSelected() {
    // The host loaded the program itself: what it holds is the program.
    mHostValuesEdited.store(false, std::memory_order_relaxed);
}

void CAudioWrapperVST3::beginHostEdit(std::int32_t index) {
    beginEdit(ParamID(index));
}

void CAudioWrapperVST3::endHostEdit(std::int32_t index) {
    endEdit(ParamID(index));
}

void CAudioWrapperVST3::onProgramListChanged(const CUpdateInfo*) {
    if (!mProgramParameter || !paramRegistry) return;
    const std::int32_t program = paramRegistry->getCurrentProgram();
    const std::uint32_t loads = paramRegistry->programLoads.load(std::memory_order_acquire);
    const bool loaded = loads != mProgramLoadsTold;
    mProgramLoadsTold = loads;
    const bool programChanged = program != mProgramParameter->programIndexOf(mProgramParameter->getNormalized());
    if (programChanged) {
        const ParamValue value = mProgramParameter->toNormalized(program);
        mProgramParameter->storeValue(value);
        beginEdit(ParamID(kProgramListId));
        performEdit(ParamID(kProgramListId), value);
        endEdit(ParamID(kProgramListId));
    }
    // Hosts take the list change as a fresh selection of the program the
    // parameter holds (and re-read its names): it is sent when the program
    // changed or was loaded whole, and for changed names only while the host
    // holds the program's values as selected; a rename of an edited program
    // waits for the next selection, so that its edits stay marked. A
    // notification that changed neither, such as an A/B swap, announces
    // nothing.
    const bool namesChanged = programNamesDiffer();
    if (!programChanged && !loaded && !(namesChanged && !mHostValuesEdited.load(std::memory_order_relaxed))) return;
    takeProgramNames();
    mHostValuesEdited.store(false, std::memory_order_relaxed);
    IComponentHandler* handler = getComponentHandler();
    void* face = nullptr;
    if (handler && handler->queryInterface(IUnitHandler::iid, &face) == kResultOk && face) {
        IUnitHandler* unitHandler = static_cast<IUnitHandler*>(face);
        unitHandler->notifyProgramListChange(kProgramListId, kAllProgramInvalid);
        unitHandler->release();
    }
}

bool CAudioWrapperVST3::programNamesDiffer() {
    if (!paramRegistry) return false;
    // The preset lock is only tried, as in takeProgramNames.
    CScopedTryLock<CRecursiveMutex> guard(paramRegistry->presetMutex);
    if (!guard.held()) return false;
    const std::int32_t count = mProgramParameter ? std::int32_t(mProgramParameter->getProgramCount()) : 0;
    if (mHostProgramNames.count() != count) return true;
    for (std::int32_t i = 0; i < count; ++i)
        if (!(mHostProgramNames[i] == paramRegistry->getProgramName(i))) return true;
    return false;
}

bool CAudioWrapperVST3::takeProgramNames() {
    if (!paramRegistry) return false;
    // Called by the program-list listener while the registry's notifier
    // holds its lock, and a thread that applies a preset notifies with the
    // preset lock held: the preset lock is only tried. Missed, the names
    // are taken at the next notification.
    CScopedTryLock<CRecursiveMutex> guard(paramRegistry->presetMutex);
    if (!guard.held()) return false;
    const std::int32_t count = mProgramParameter ? std::int32_t(mProgramParameter->getProgramCount()) : 0;
    bool changed = mHostProgramNames.count() != count;
    if (changed) {
        mHostProgramNames.clear();
        for (std::int32_t i = 0; i < count; ++i) mHostProgramNames.addCopy(CString());
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const CString name = paramRegistry->getProgramName(i);
        if (mHostProgramNames[i] == name) continue;
        mHostProgramNames[i] = name;
        changed = true;
    }
    return changed;
}

void CAudioWrapperVST3::onParamEvent(const CAudioTimedEvent& event) {
    // Only exported parameters reach the queue (process skips every other
    // id); the host parameter writes when the value differs, or leaves the
    // value for the next block when another thread holds a lock of it.
    if (event.paramIndex < 0) return;
    const ParamID id = ParamID(event.paramIndex);
    // The usual event, an exported parameter whose value stays, returns
    // before any call; every other path ends in one.
    if (id >= ParamID(mExtByHostIndex.count())) return applyOtherParamEvent(event);
    CAudioWrapperVST3Parameter* parameter = mExtByHostIndex[int32(id)];
    ParamValue value = event.value;
    if (parameter && parameter->takesValue(value)) writeParamEvent(parameter, value, event);
}

void CAudioWrapperVST3::writeParamEvent(CAudioWrapperVST3Parameter* parameter, ParamValue value,
                                        const CAudioTimedEvent& event) {
    if (!parameter->tryWrite(value)) deferParamEvent(event);
}

void CAudioWrapperVST3::applyOtherParamEvent(const CAudioTimedEvent& event) {
    CAudioWrapperVST3Parameter* parameter = lookUpExtParameter(ParamID(event.paramIndex));
    if (parameter && !parameter->trySetNormalized(event.value)) deferParamEvent(event);
}

// ---- IUnitInfo ----

int32 CAudioWrapperVST3::getUnitCount() {
    return 1;
}

tresult CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kResultFalse;
    info = mUnitInfo;
    return kResultOk;
}

int32 CAudioWrapperVST3::getProgramListCount() {
    return 1;
}

tresult CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0) return kResultFalse;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    utf16Copy(info.name, 128, kProgramListName);
    info.programCount = mProgramParameter ? int32(mProgramParameter->getProgramCount()) : 0;
    return kResultOk;
}

tresult CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kProgramListId || !name) return kResultFalse;
    name[0] = 0;
    // With a single program every value selects program 0; an index
    // outside the list names no program.
    if (mProgramParameter && programIndex >= 0 && uint32(programIndex) < mProgramParameter->getProgramCount())
        mProgramParameter->toString(mProgramParameter->toNormalized(programIndex), name);
    return kResultOk;
}

tresult CAudioWrapperVST3::getProgramInfo(ProgramListID, int32, const char8*, String128) {
    return kResultFalse;
}

tresult CAudioWrapperVST3::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}

tresult CAudioWrapperVST3::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kResultFalse;
}

UnitID CAudioWrapperVST3::getSelectedUnit() {
    return mSelectedUnit;
}

tresult CAudioWrapperVST3::selectUnit(UnitID unitId) {
    if (unitId != kRootUnitId) return kResultFalse;
    mSelectedUnit = unitId;
    return kResultOk;
}

tresult CAudioWrapperVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) {
    return kResultFalse;
}

tresult CAudioWrapperVST3::setUnitProgramData(int32, int32, IBStream*) {
    return kResultFalse;
}

// ---- Channel context ----

tresult CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list) {
    if (!list) return kResultOk;
    // The size goes in bytes; the last unit stays 0 whatever the host wrote.
    String128 name;
    std::memset(name, 0, sizeof name);
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultOk) return kResultOk;
    name[127] = 0;
    if (!mInitialised) return kResultOk;
    CString text;
    utf16ToString(text, name, 128);
    setHostTrackName(text);
    return kResultOk;
}
