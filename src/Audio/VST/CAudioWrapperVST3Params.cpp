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

// Whether entry bytes a and b of parameter param hold one setting as a host
// holds it: byte for byte, or the same numbers but for elements exported
// to the host, whose values may each lie a float's rounding of their
// position apart (a host that answers every edit with the value rounded to
// a 32-bit float, or automates with such values). Every other difference
// counts.
bool sameForHost(const CByteBuffer& a, const CByteBuffer& b, const CAudioParam* param,
                 const CAudioExtParamList* exported) {
    if (a == b) return true;
    if (!param || !exported) return false;
    CAudioParamStorage valuesA, valuesB;
    CString nameA, nameB;
    if (!CAudioPreset::readNumbers(a, valuesA, &nameA) || !CAudioPreset::readNumbers(b, valuesB, &nameB) ||
        nameA != nameB || valuesA.getFormat() != valuesB.getFormat() ||
        valuesA.getGroupCount() != valuesB.getGroupCount())
        return false;
    const std::size_t size = std::size_t(valuesA.getFormat().elementSize);
    for (std::int32_t g = 0; g < valuesA.getGroupCount(); ++g) {
        const std::int32_t elements = valuesA.getElementCount(g);
        if (elements != valuesB.getElementCount(g)) return false;
        const double* numbersA = valuesA.getGroupValues(g);
        const double* numbersB = valuesB.getGroupValues(g);
        if (elements == 0) continue;
        if (!numbersA || !numbersB) return false;
        for (std::size_t i = 0; i < std::size_t(elements) * size; ++i) {
            if (numbersA[i] == numbersB[i]) continue;
            // Only the first number of an element is what a host sees.
            if (i % size != 0) return false;
            const std::int32_t e = std::int32_t(i / size);
            CAudioExtParam* host = nullptr;
            for (CAudioExtParam* candidate : exported->params)
                if (candidate->param == param && candidate->group == g && candidate->elementIndex == e) host = candidate;
            if (!host || !host->isSamePosition(numbersA[i], numbersB[i])) return false;
        }
    }
    return true;
}

// Every entry of part is in whole with the same setting, as a host holds it.
bool holdsEntries(const CAudioPreset::EntryMap& whole, const CAudioPreset::EntryMap& part,
                  CAudioParamRegistry* registry, const CAudioExtParamList* exported) {
    for (auto* node = part.first(); node; node = node->next()) {
        const CByteBuffer* data = whole.findValue(node->key);
        CAudioParam* const* param = registry->params.findValue(node->key);
        if (!data || !sameForHost(*data, node->value, param ? *param : nullptr, exported)) return false;
    }
    return true;
}

// The program of the list that the live preset is, other than the current
// one; -1 when none. The program list is the factory bank: a factory preset
// chosen in the editor is applied to the current program under its own
// name. It counts as program k when program k still is factory preset k
// (its name, and every setting of the preset: what else a program that was
// visited holds, such as the editor's size, the preset leaves as it is),
// the current program now bears that name and the live parameters hold the
// preset's settings, the exported values as a host holds them.
std::int32_t factoryProgramOfLivePreset(CAudioParamRegistry* registry, const CAudioExtParamList* exported) {
    if (!registry || !registry->isMaster || !registry->factoryRom || !registry->sessionBank) return -1;
    // Called while the registry's notifier holds its lock, and a thread that
    // applies a preset notifies with the preset lock held: waiting for the
    // preset lock here could deadlock, so it is only tried. Missed, the host
    // is told the current program.
    CScopedTryLock<CRecursiveMutex> guard(registry->presetMutex);
    if (!guard.held()) return -1;
    const std::int32_t current = registry->getCurrentProgram();
    const CString name = registry->getProgramName(current);
    const COwnedArray<CAudioPreset>& shipped = registry->factoryRom->presets;
    CAudioPreset live;
    bool captured = false;
    for (std::int32_t k = 0; k < shipped.count(); ++k) {
        if (k == current || shipped[k].name != name) continue;
        CAudioPreset program;
        {
            CScopedLock<CMutex> names(registry->nameMutex);
            if (k >= registry->sessionBank->presets.count()) break;
            program = registry->sessionBank->presets[k];
        }
        if (program.name != shipped[k].name || !holdsEntries(program.entries, shipped[k].entries, registry, exported))
            continue;
        if (!captured) registry->capturePreset(live, CAudioParamRegistry::kAllGroups);
        captured = true;
        if (holdsEntries(live.entries, shipped[k].entries, registry, exported)) return k;
    }
    return -1;
}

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
    // nothing flows back into the plug-in.
    if (CAudioWrapperVST3Parameter* parameter = findExtParameter(ParamID(hostIndex)))
        parameter->storeValue(normalized);
    if (bound) performEdit(ParamID(hostIndex), normalized);
}

void CAudioWrapperVST3::beginHostEdit(std::int32_t index) {
    beginEdit(ParamID(index));
}

void CAudioWrapperVST3::endHostEdit(std::int32_t index) {
    endEdit(ParamID(index));
}

void CAudioWrapperVST3::onProgramListChanged(const CUpdateInfo*) {
    if (!mProgramParameter || !paramRegistry) return;
    // A factory preset chosen in the editor fills the current program;
    // when it is one of the list's programs, the host learns that one.
    std::int32_t program = factoryProgramOfLivePreset(paramRegistry, extParamList);
    if (program < 0) program = paramRegistry->getCurrentProgram();
    // The host hears of a program only when it holds another one (set by
    // itself or told before): a notification that changed neither the
    // program nor a name, such as an A/B swap, announces nothing, which a
    // host could take as a load of the program.
    const bool programChanged = program != mProgramParameter->programIndexOf(mProgramParameter->getNormalized());
    const bool namesChanged = takeProgramNames();
    if (programChanged) {
        const ParamValue value = mProgramParameter->toNormalized(program);
        mProgramParameter->storeValue(value);
        beginEdit(ParamID(kProgramListId));
        performEdit(ParamID(kProgramListId), value);
        endEdit(ParamID(kProgramListId));
    }
    if (!programChanged && !namesChanged) return;
    // Hosts that show the program by the list (rather than the parameter)
    // and re-read its names hear of it through the unit handler.
    IComponentHandler* handler = getComponentHandler();
    void* face = nullptr;
    if (handler && handler->queryInterface(IUnitHandler::iid, &face) == kResultOk && face) {
        IUnitHandler* unitHandler = static_cast<IUnitHandler*>(face);
        unitHandler->notifyProgramListChange(kProgramListId, kAllProgramInvalid);
        unitHandler->release();
    }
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
