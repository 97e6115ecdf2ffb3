#include "Audio/Processes/CModFilterIIRModule.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CFilterContext.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterKind.h"
#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Core/CError.h"
#include "Core/CLog.h"

CModFilterIIRModule::~CModFilterIIRModule() {
    clearFilters();
    releaseSlots();
}

void CModFilterIIRModule::clearFilters() {
    if (generationMemo && generationMemo->filters == &filters) generationMemo->filters = nullptr;
    filters.clear();
}

void CModFilterIIRModule::registerParams() {
    regParam(kParamIndex, &indexParam, &indexChanged);
    // Called once, where the module is made (off the audio thread for the
    // processes built ahead): room for the usual chains, so that a module
    // set up again on the audio thread, as a process back in its graph is,
    // keeps to the memory it has.
    filters.reserve(kReservedFilters);
}

void CModFilterIIRModule::releaseSlots() {
    for (std::int32_t i = slots.count() - 1; i >= 0; --i)
        if (slots[i].state) CAudioBlockPool::release(slots[i].state);
    slots.clear();
}

// The generator array and the generator parameters of the definition, once
// per module.
void CModFilterIIRModule::resolveGenerators() {
    CAudioProcessDefBase* definition = owner ? owner->definition() : nullptr;
    const CString& processName = owner ? owner->path() : CString::emptyString;
    if (definition) {
        if (CError* error = definition->findObjectByAttr(&generatorArray, CString("gen-array"), false)) {
            CError::log(error);
            CError::destroy(error);
        }
    }
    if (!generatorArray) {
        CString text;
        if (definition) CString::toNarrow(text, definition->getAttrStr("gen-array"));
        logFormat(processName, "The 'gen-array' '%s' not found.", text.cText());
    }
    if (!definition) return;
    for (const auto& entry : definition->paramAllocs) {
        const CAudioParamAllocDef* alloc = entry.value;
        if (!alloc) continue;
        const CString& name = alloc->getParamName();
        if (name.equals("count") || name.equals("index") || name.equals("points")) continue;
        nameMap.findOrInsert(name)->value = generatorParams.count();
        generatorParams.add(nullptr);
        regParam(entry.key, &generatorParams.last(), &generatorParamsChanged);
    }
    // The change flags tell which values to read again only when every
    // parameter has its own place in the flag table.
    changeFlagsBound = std::uint32_t(kParamIndex) < changedFlagCount && changedFlags[kParamIndex] == &indexChanged;
    for (const auto& entry : definition->paramAllocs) {
        const CAudioParamAllocDef* alloc = entry.value;
        if (!alloc || entry.key == kParamIndex) continue;
        const CString& name = alloc->getParamName();
        if (name.equals("count") || name.equals("points")) continue;
        if (name.equals("index") || entry.key < 0 || std::uint32_t(entry.key) >= changedFlagCount ||
            changedFlags[entry.key] != &generatorParamsChanged)
            changeFlagsBound = 0;
    }
}

void CModFilterIIRModule::init() {
    if (firstInit) {
        firstInit = 0;
        resolveGenerators();
        if (auto* process = dynamic_cast<CModFilterIIR*>(owner)) generationMemo = &process->generationMemo;
    }
    clearFilters();
    releaseSlots();
    regenerateFlag = 1;
    regenerateDeferred = 0;
    pairDone = 0;
}

void CModFilterIIRModule::selectGenerator(std::int32_t index) {
    currentIndex = index;
    currentGenerator = generatorArray->getGenerator(index);
    generatorDefers = dynamic_cast<const CAudioFilterLPHP1Gen*>(currentGenerator) != nullptr;
}

bool CModFilterIIRModule::stagesGliding(std::int32_t count) const {
    if (slots.isEmpty()) return false;
    for (const StateSlot& slot : slots) {
        if (slot.updateOp != &filterOpTable[kFilterOpLPHP1Update] ||
            reinterpret_cast<const CFirstOrderFilterState*>(slot.state)->remaining <= count)
            return false;
    }
    return true;
}

void CModFilterIIRModule::updateParams() {
    if (initialUpdate) {
        clearFilters();
        releaseSlots();
        regenerateFlag = 1;
        regenerateDeferred = 0;
    }
    updateFilters();
}

std::int32_t CModFilterIIRModule::readIndex() const {
    const double rounded = std::round(readParam(indexParam, 0.0));  // halves away from zero
    // Anything that is no usable index names no generator.
    return rounded >= -1.0 && rounded <= 2147483647.0 ? std::int32_t(rounded) : -1;
}

void CModFilterIIRModule::updateFilters() {
    for (const CAudioParamStorage* storage : generatorParams)
        if (!hasValues(storage)) return;
    if (!generatorArray) return;

    bool changed = false;
    if (regenerateFlag) {
        regenerateFlag = 0;
        regenerateDeferred = 0;
        selectGenerator(readIndex());
        const std::int32_t n = generatorParams.count();
        values.setCount(n);
        for (std::int32_t i = 0; i < n; ++i) values[i] = readParam(generatorParams[i], 0.0);
        changed = true;
    } else {
        // A value whose flag is clear has not changed since it was read.
        if (!changeFlagsBound || indexChanged) {
            const std::int32_t index = readIndex();
            if (index != currentIndex) {
                selectGenerator(index);
                regenerateDeferred = 0;
                clearFilters();
                releaseSlots();
                changed = true;
            }
        }
        if (!changeFlagsBound || generatorParamsChanged) {
            for (std::int32_t i = 0; i < generatorParams.count(); ++i) {
                const double value = readParam(generatorParams[i], 0.0);
                if (value != values[i]) {
                    values[i] = value;
                    changed = true;
                }
            }
        }
    }

    if (!currentGenerator) {
        regenerateDeferred = 0;
        clearFilters();
        releaseSlots();
        return;
    }
    if (!changed) return;
    // A new value for stages that are all gliding would only replace their
    // pending pair: the generation waits until a glide can end.
    if (generatorDefers && stagesGliding(0)) {
        regenerateDeferred = 1;
        return;
    }
    regenerateDeferred = 0;
    regenerate();
}

double* CModFilterIIRModule::makeParamBlock(const CFilterRecord& filter) const {
    const std::int32_t count = filter.getParamCount();
    double* block = pool->alloc(std::int32_t(sizeof(double)) * (count > 0 ? count : 1));
    filter.writeParams(block);
    return block;
}

namespace {

// b0, b1 and a1 of a first-order record.
constexpr std::int32_t kFirstOrderParamCount = 3;

// to = from. Arrays of one count (every regeneration of one generator)
// copy their few values in place, without the assignment's calls.
inline void assignValues(CArray<double>& to, const CArray<double>& from) {
    const std::int32_t n = from.count();
    if (to.count() != n) {
        to = from;
        return;
    }
    double* out = to.data();
    const double* in = from.data();
    for (std::int32_t k = 0; k < n; ++k) out[k] = in[k];
}

// to becomes a copy of from, keeping to's records and their storage.
void copyRecords(CFilterList& to, const CFilterList& from) {
    // The list's own records are reused (through its emptying), so that
    // copies at every change neither allocate nor pile up records aside.
    to.clear();
    for (std::int32_t i = 0; i < from.count(); ++i) {
        CFilterRecord* record = to.addRecord();
        const CFilterRecord& source = from[i];
        record->kind = source.kind;
        assignValues(record->b, source.b);
        assignValues(record->a, source.a);
    }
}

// Bit equality (a few values: no library call).
bool sameFilterBits(double x, double y) {
    std::uint64_t a, b;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return a == b;
}

bool sameFilterBits(const CArray<double>& x, const CArray<double>& y) {
    if (x.count() != y.count()) return false;
    for (std::int32_t i = 0; i < x.count(); ++i)
        if (!sameFilterBits(x[i], y[i])) return false;
    return true;
}

}  // namespace

void CModFilterIIRModule::regenerate() {
    ++generationCount;
    CFilterGenerationMemo* memo = generationMemo;
    // A generator gives the same records for the same inputs, so the memo's
    // are exactly what a run would give.
    if (memo && memo->filters && memo->generator == currentGenerator && memo->context == poolSet &&
        sameFilterBits(memo->sampleRate, sampleRate) && sameFilterBits(memo->values, values)) {
        if (memo->filters != &filters) copyRecords(filters, *memo->filters);
    } else {
        clearFilters();
        currentGenerator->generate(filters, CFilterGenParams{&nameMap, &values}, poolSet, sampleRate);
        if (memo) {
            memo->generator = currentGenerator;
            memo->context = poolSet;
            memo->sampleRate = sampleRate;
            assignValues(memo->values, values);
            memo->filters = &filters;
        }
    }
    if (filters.isEmpty()) return;
    for (const CFilterRecord* filter : filters) {
        if (!filter->kind) {
            clearFilters();
            releaseSlots();
            return;
        }
    }
    for (std::int32_t i = 0; i < filters.count(); ++i) {
        const CFilterRecord& filter = filters[i];
        const std::int32_t count = filter.getParamCount();
        if (i < slots.count() && slots[i].updateOp == &filterOpTable[kFilterOpLPHP1Update] &&
            count == kFirstOrderParamCount) {
            // The first-order update only reads the values during the call:
            // it runs on a copy here, without a pool block, an op context or
            // block references (the state's count would go up and back down).
            // b then a, value by value (three values: no library copy).
            double coefficients[kFirstOrderParamCount];
            const std::int32_t bCount = filter.b.count();
            for (std::int32_t k = 0; k < kFirstOrderParamCount; ++k)
                coefficients[k] = k < bCount ? filter.b[k] : filter.a[k - bCount];
            reinterpret_cast<CFirstOrderFilterState*>(slots[i].state)->update(coefficients);
            continue;
        }
        double* params = makeParamBlock(filter);
        if (i < slots.count()) {
            runParamOp(poolSet, slots[i].updateOp, count, slots[i].state, params, sampleRate);
        } else {
            const CFilterKind& kind = *filter.kind;
            StateSlot slot;
            slot.setUpOp = kind.setUpOp;
            slot.updateOp = kind.updateOp;
            slot.processOp = kind.processOp;
            slot.stateSize = kind.stateSize;
            slot.state = pool->alloc(kind.stateSize > 0 ? kind.stateSize : 1);
            slots.add(slot);
            runParamOp(poolSet, slot.setUpOp, count, slot.state, params, sampleRate);
        }
        CAudioBlockPool::release(params);
    }
}

void CModFilterIIRModule::reset() {
    flushDeferred();
    const std::int32_t n = filters.count() < slots.count() ? filters.count() : slots.count();
    for (std::int32_t i = 0; i < n; ++i) {
        const CFilterRecord& filter = filters[i];
        StateSlot& slot = slots[i];
        double* params = makeParamBlock(filter);
        if (CAudioBlockPool::capacity(slot.state) < std::uint32_t(slot.stateSize)) {
            CAudioBlockPool::release(slot.state);
            slot.state = pool->alloc(slot.stateSize > 0 ? slot.stateSize : 1);
        }
        runParamOp(poolSet, slot.setUpOp, filter.getParamCount(), slot.state, params, sampleRate);
        CAudioBlockPool::release(params);
    }
}

CModFilterIIRModule* CModFilterIIRModule::lowPassPartner() {
    const CFilterOpDesc* const lowPass = &filterOpTable[kFilterOpLP1];
    // A module with the memo belongs to a CModFilterIIR, whose modules are
    // all of this class.
    if (slots.count() != 1 || slots[0].processOp != lowPass || !generationMemo || !owner ||
        owner->slotCount() < 2 || owner->slot(0)->module != this)
        return nullptr;
    auto* second = static_cast<CModFilterIIRModule*>(owner->slot(1)->module);
    if (!second || second == this || second->slots.count() != 1 || second->slots[0].processOp != lowPass ||
        !second->inputBlock(0))
        return nullptr;
    // The pair runs the second's block too: its waiting regeneration comes
    // first, as its own process would run it.
    if (second->regenerateDeferred && !second->stagesGliding(std::int32_t(blockLength))) second->flushDeferred();
    const auto* a = reinterpret_cast<const CFirstOrderFilterState*>(slots[0].state);
    const auto* b = reinterpret_cast<const CFirstOrderFilterState*>(second->slots[0].state);
    return CFirstOrderFilterState::inStep(*a, *b) ? second : nullptr;
}

void CModFilterIIRModule::process() {
    if (pairDone) {
        pairDone = 0;
        return;
    }
    const double* in = inputBlock(0);
    const std::int32_t length = std::int32_t(blockLength);
    // A waiting regeneration runs before the block in which a glide can
    // end (the partner's in lowPassPartner).
    if (regenerateDeferred && !stagesGliding(length)) flushDeferred();
    if (slots.isEmpty() || !in) {
        passBlock(0, in);
        return;
    }
    if (CModFilterIIRModule* second = lowPassPartner()) {
        second->blockLength = blockLength;
        double* out = newBlock();
        double* secondOut = second->newBlock();
        CFirstOrderFilterState::processLowPassPair(*reinterpret_cast<CFirstOrderFilterState*>(slots[0].state),
                                                   *reinterpret_cast<CFirstOrderFilterState*>(second->slots[0].state),
                                                   out, in, secondOut, second->inputBlock(0), length);
        outputs[0].block = out;
        second->outputs[0].block = secondOut;
        second->pairDone = 1;
        return;
    }
    double* previous = nullptr;
    double* source = const_cast<double*>(in);
    for (const StateSlot& slot : slots) {
        double* out = newBlock();
        runBlockOp(poolSet, slot.processOp, length, out, slot.state, source);
        if (previous) CAudioBlockPool::release(previous);
        previous = out;
        source = out;
    }
    outputs[0].block = previous;
}
