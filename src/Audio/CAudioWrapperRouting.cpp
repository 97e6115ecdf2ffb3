// The instance's channel routing, groups and channel names: the automatic
// routing that rewrites the "plugin.modMain.io-params" parameters to fit the
// host's channels while the user has not edited them, and the import of the
// host's channel labels into the channel names.

#include <cmath>
#include <new>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CScopedLock.h"

namespace {

constexpr std::int32_t kMaxNames = CAudioWrapper::kMaxChannels;
constexpr std::int32_t kGroupNameCount = CAudioWrapper::kMaxGroups;

// The write locks of the routing parameters, taken one after the other and
// released in reverse order when the set goes.
class CRoutingLocks {
public:
    CRoutingLocks() = default;
    ~CRoutingLocks() {
        while (mCount > 0) {
            --mCount;
            reinterpret_cast<CAudioParamLock*>(mSlots[mCount].bytes)->~CAudioParamLock();
        }
    }
    CRoutingLocks(const CRoutingLocks&) = delete;
    CRoutingLocks& operator=(const CRoutingLocks&) = delete;

    // Takes param's write lock; false when there is no parameter or its
    // values are not one value per element of dataType.
    bool take(CAudioParam* param, std::int32_t dataType) {
        if (!param || mCount >= kSlotCount) return false;
        ::new (mSlots[mCount].bytes) CAudioParamLock(param, nullptr);
        ++mCount;
        const CAudioParamStorage& values = param->values;
        return values.isFormatted() && values.getFormat().dataType == dataType && values.getFormat().elementSize == 1;
    }

    // The lock taken for the k-th parameter.
    CAudioParamLock* at(int k) { return reinterpret_cast<CAudioParamLock*>(mSlots[k].bytes); }

private:
    static constexpr int kSlotCount = 8;
    struct alignas(CAudioParamLock) Slot {
        unsigned char bytes[sizeof(CAudioParamLock)];
    };
    Slot mSlots[kSlotCount];
    int mCount = 0;
};

// Element i of group 0 rounded to the nearest integer (halves away from
// zero); def when the element is not stored or not a finite number.
std::int32_t roundedValue(const CAudioParam* param, std::int32_t i, std::int32_t def) {
    const CAudioParamStorage& values = param->values;
    if (i < 0 || i >= values.getElementCount(0)) return def;
    const double* group = values.getGroupValues(0);
    if (!group) return def;
    const double v = group[i];
    if (!std::isfinite(v)) return def;
    const double r = std::round(v);
    if (r > 1.0e9) return 1000000000;
    if (r < -1.0e9) return -1000000000;
    return std::int32_t(r);
}

// The name of group 0 of an automatic routing.
bool isAutomaticFirstGroupName(const CString& name) {
    static const char* const kNames[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};
    for (const char* candidate : kNames)
        if (name.equals(candidate)) return true;
    return false;
}

// The name of group j - 1 (j = 2 .. 8) of an automatic routing: "j", "Gj" or
// "G-j".
bool isAutomaticGroupName(const CString& name, std::int32_t j) {
    const CString digits = CString::fromInt(j);
    return CString::compare(name, digits) == 0 || CString::compare(name, CString("G") + digits) == 0 ||
           CString::compare(name, CString("G-") + digits) == 0;
}

const CString& labelAt(const CStringArray& labels, int i) {
    const CString* s = labels.at(i);
    return s ? *s : CString::emptyString;
}

// How many main (*main) and sidechain (*side) labels count: all of them
// together never exceed the routing parameters' kMaxNames, main ones first.
void cappedLabelCounts(const CStringArray& input, const CStringArray& sidechain, std::int32_t* main,
                       std::int32_t* side) {
    *main = input.count() < kMaxNames ? input.count() : kMaxNames;
    *side = sidechain.count() < kMaxNames - *main ? sidechain.count() : kMaxNames - *main;
}

// Writes count elements of group 0 (the group becomes exactly that long).
void writeGroup0(CAudioParam* param, CAudioParamLock* lock, const double* values, std::int32_t count,
                 const CAudioParamData* items, void* source, CAudioParamWriteContext& context) {
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    block.count = count;
    block.resize = true;
    block.source = source;
    block.format = param->values.getFormat();
    block.values = values;
    block.data = items ? items : &param->values.getData();
    param->setValues(block, lock, context);
}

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

}  // namespace

// ---------------------------------------------------------------------------
// Presets as the host holds them
// ---------------------------------------------------------------------------

bool CAudioWrapper::holdsPresetSettings(const CAudioPreset::EntryMap& whole, const CAudioPreset::EntryMap& part) {
    if (!paramRegistry) return false;
    // The routing parameters that refreshRouting and importChannelLabels
    // rewrite after every preset: a preset's "1".."8" and "Left"/"Right"
    // become the host's "STEREO", "G-2".., "L"/"R".
    const CAudioParam* decided[] = {inChannelNamesParam, groupNamesParam, inRoutingParam, groupingParam,
                                    outRoutingParam,     sidechainParam,  sidechainMuteParam};
    CScopedLock<CRecursiveMutex> guard(paramRegistry->paramMapMutex);
    for (auto* node = part.first(); node; node = node->next()) {
        CAudioParam* const* found = paramRegistry->params.findValue(node->key);
        const CAudioParam* param = found ? *found : nullptr;
        bool isDecided = false;
        if (param && useRouting)
            for (const CAudioParam* candidate : decided) isDecided = isDecided || candidate == param;
        if (isDecided) continue;
        const CByteBuffer* data = whole.findValue(node->key);
        if (!data || !sameForHost(*data, node->value, param, extParamList)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The host's channel labels
// ---------------------------------------------------------------------------

void CAudioWrapper::setChannelLabels(const CStringArray& input, const CStringArray& sidechain) {
    CScopedLock<CRecursiveMutex> guard(instanceMutex);
    inputChannelLabels.clear();
    sidechainChannelLabels.clear();
    // However many channels the host offers, the names fit the routing
    // parameters: main channels first, the sidechain's in what is left.
    for (int i = 0; i < input.count() && inputChannelLabels.count() < kMaxNames; ++i)
        inputChannelLabels.addCopy(labelAt(input, i));
    for (int i = 0; i < sidechain.count() && inputChannelLabels.count() + sidechainChannelLabels.count() < kMaxNames;
         ++i)
        sidechainChannelLabels.addCopy(labelAt(sidechain, i));
    hostLabelsPresent = true;
    refreshRouting(true, nullptr, nullptr);
}

void CAudioWrapper::runPendingRoutingRefresh() {
    if (!routingRefreshPending.exchange(false, std::memory_order_acq_rel)) return;
    CScopedLock<CRecursiveMutex> guard(instanceMutex);
    refreshRouting(true, nullptr, nullptr);
}

void CAudioWrapper::updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes) {
    CScopedLock<CRecursiveMutex> guard(instanceMutex);
    refreshRouting(false, undo, changes);
}

// ---------------------------------------------------------------------------
// The automatic routing
// ---------------------------------------------------------------------------

void CAudioWrapper::refreshRouting(bool force, CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes) {
    // Recursive: callers that hold it already lose nothing, and no caller
    // reads the label lists without it.
    CScopedLock<CRecursiveMutex> guard(instanceMutex);
    if (force) routingArmed = true;
    else if (!routingArmed) return;
    if (!useRouting) return;

    std::int32_t channels = internalChannelCount;
    if (channels < 1) return;
    if (channels > kMaxChannels) channels = kMaxChannels;

    // What the writes use outlives the locks: the deferred notifications of
    // the batch are delivered when the last lock goes.
    CAudioParamData nameItems;
    CAudioParamData groupItems;
    double names[kMaxNames];
    double groupNames[kGroupNameCount];
    double inRouting[kMaxChannels];
    double outRouting[kMaxChannels];
    double grouping[kMaxChannels];
    double sidechain[kMaxChannels];
    double sidechainMute[kMaxChannels];

    CRoutingLocks locks;
    using F = CAudioParamFormat;
    if (!locks.take(inChannelNamesParam, F::kTypeString) || !locks.take(groupNamesParam, F::kTypeString) ||
        !locks.take(inRoutingParam, F::kTypeFloat) || !locks.take(groupingParam, F::kTypeFloat) ||
        !locks.take(outRoutingParam, F::kTypeFloat))
        return;
    if (useMidSide && !locks.take(msPairsParam, F::kTypeFloat)) return;
    const int sidechainLock = useMidSide ? 6 : 5;
    if (useSidechain && (!locks.take(sidechainParam, F::kTypeFloat) || !locks.take(sidechainMuteParam, F::kTypeFloat)))
        return;

    // ---- Is the routing still automatic? ----
    if (useMidSide)
        for (std::int32_t i = 0; i < channels; ++i)
            if (roundedValue(msPairsParam, i, -1) != 0) return;

    if (!isAutomaticFirstGroupName(groupNamesParam->getStringValue(0, 0))) return;
    for (std::int32_t j = 2; j <= kGroupNameCount; ++j)
        if (!isAutomaticGroupName(groupNamesParam->getStringValue(0, j - 1), j)) return;

    std::int32_t runFirst = -1, runLast = -1, runCount = 0;
    if (useSidechain) {
        for (std::int32_t i = 0; i < channels; ++i) {
            if (roundedValue(sidechainMuteParam, i, 0) == 0) continue;
            if (runFirst < 0) runFirst = i;
            runLast = i;
            ++runCount;
        }
        if (runCount > 0) {
            if (runLast - runFirst + 1 != runCount || !hostLabelsPresent) return;
        } else {
            for (std::int32_t i = 0; i < channels; ++i)
                if (roundedValue(sidechainParam, i, -1) != i) return;
        }
    }

    std::int32_t routed = channels;
    for (std::int32_t i = 0; i < channels; ++i) {
        const std::int32_t v = roundedValue(inRoutingParam, i, 0);
        if (routed == channels) {
            if (v == 0) routed = i;
            else if (v != i + 1) return;
        } else if (v != 0) {
            return;
        }
    }

    for (std::int32_t i = 0; i < channels; ++i) {
        const std::int32_t out = roundedValue(outRoutingParam, i, 0);
        if (out == roundedValue(inRoutingParam, i, 0)) continue;
        if (runCount > 0 && i >= runFirst && i <= runLast && out == 0) continue;
        return;
    }

    for (std::int32_t i = 0; i < channels; ++i)
        if (roundedValue(groupingParam, i, -1) != (i < routed ? 0 : i / 2)) return;

    if (useSidechain && runCount > 0) {
        if (runFirst != routed - runCount) return;
        for (std::int32_t i = runFirst; i <= runLast; ++i)
            if (roundedValue(sidechainParam, i, -1) != i) return;
        for (std::int32_t i = 0; i < runFirst; ++i) {
            const std::int32_t expected = runCount == 1 ? runFirst : (i < runCount ? runFirst + i : i);
            if (roundedValue(sidechainParam, i, -1) != expected) return;
        }
    }

    // ---- The host's channels ----
    // The label lists are capped however they were filled.
    std::int32_t n = 0, s = 0;
    cappedLabelCounts(inputChannelLabels, sidechainChannelLabels, &n, &s);
    const std::int32_t total = n + s;
    if (n == 0) return;

    // ---- Rewrite ----
    void* const source = static_cast<CAudioWrapper*>(this);
    CAudioParamWriteContext context;
    context.undo = undo;
    context.changes = changes;

    for (std::int32_t i = 0; i < n; ++i) names[i] = double(nameItems.addString(labelAt(inputChannelLabels, i)));
    for (std::int32_t j = 0; j < s; ++j)
        names[n + j] = double(nameItems.addString(labelAt(sidechainChannelLabels, j)));
    writeGroup0(inChannelNamesParam, locks.at(0), names, total, &nameItems, source, context);

    groupNames[0] = double(groupItems.addString(CString(n == 1 ? "MONO" : n == 2 ? "STEREO" : "MULTI")));
    for (std::int32_t j = 2; j <= kGroupNameCount; ++j)
        groupNames[j - 1] = double(groupItems.addString(CString("G-") + CString::fromInt(j)));
    writeGroup0(groupNamesParam, locks.at(1), groupNames, kGroupNameCount, &groupItems, source, context);

    for (std::int32_t i = 0; i < channels; ++i) inRouting[i] = i < total ? double(i + 1) : 0.0;
    writeGroup0(inRoutingParam, locks.at(2), inRouting, channels, nullptr, source, context);

    std::int32_t first = -1, last = -1;
    if (useSidechain) {
        if (hostLabelsPresent && s > 0 && n < channels) {
            const std::int32_t m = total < channels ? total : channels;
            first = n;
            last = m - 1;
            for (std::int32_t i = 0; i < channels; ++i) {
                if (i < n) sidechain[i] = double(last == first ? first : (i <= last - n ? n + i : i));
                else sidechain[i] = double(i <= last ? i : 0);
                sidechainMute[i] = i >= first && i <= last ? 1.0 : 0.0;
            }
        } else {
            for (std::int32_t i = 0; i < channels; ++i) {
                sidechain[i] = double(i);
                sidechainMute[i] = 0.0;
            }
        }
        writeGroup0(sidechainParam, locks.at(sidechainLock), sidechain, channels, nullptr, source, context);
        writeGroup0(sidechainMuteParam, locks.at(sidechainLock + 1), sidechainMute, channels, nullptr, source,
                    context);
    }

    for (std::int32_t i = 0; i < channels; ++i) {
        const bool inRun = first >= 0 && i >= first && i <= last;
        outRouting[i] = i < total && !inRun ? double(i + 1) : 0.0;
    }
    writeGroup0(outRoutingParam, locks.at(4), outRouting, channels, nullptr, source, context);

    for (std::int32_t i = 0; i < channels; ++i) grouping[i] = i < total ? 0.0 : double(i / 2);
    writeGroup0(groupingParam, locks.at(3), grouping, channels, nullptr, source, context);
}

// ---------------------------------------------------------------------------
// Channel label import
// ---------------------------------------------------------------------------

void CAudioWrapper::importChannelLabels() {
    CAudioParamCollector* collector = processContext.paramCollector;
    if (!collector) return;
    CAudioParam* param = collector->getParam(CString("plugin.modMain.io-params.in-channel-names"));

    CAudioParamData items;
    double ids[kMaxNames];
    std::int32_t total = 0;
    CAudioParamUndoData* undo = nullptr;
    {
        // Instance mutex before the parameter's lock, as in the routing
        // update, so that the two never wait for each other.
        CScopedLock<CRecursiveMutex> guard(instanceMutex);
        std::int32_t n = 0, s = 0;
        cappedLabelCounts(inputChannelLabels, sidechainChannelLabels, &n, &s);
        total = n + s;
        if (total == 0) return;

        CRoutingLocks locks;
        if (!locks.take(param, CAudioParamFormat::kTypeString)) return;

        auto label = [&](std::int32_t i) -> const CString& {
            return i < n ? labelAt(inputChannelLabels, i) : labelAt(sidechainChannelLabels, i - n);
        };
        bool equal = true;
        for (std::int32_t i = 0; i < total && equal; ++i)
            equal = CString::compare(param->getStringValue(0, i), label(i)) == 0;
        if (equal) return;

        for (std::int32_t i = 0; i < total; ++i) ids[i] = double(items.addString(label(i)));
        undo = new CAudioParamUndoData(CString("Channel label import"), false, -1);
        CAudioParamWriteContext context;
        context.undo = undo;
        writeGroup0(param, locks.at(0), ids, total, &items, static_cast<CAudioWrapper*>(this), context);
    }
    // Submitted with no lock held: the undo list takes its own mutex.
    if (interfaceBase) interfaceBase->submit(undo);
    else delete undo;
}
