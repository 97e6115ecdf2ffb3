#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Filters/CFilterList.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CAudioFilterGen;
class CAudioFilterGenArray;
class CAudioParamStorage;
class CFilterContext;
struct CFilterKind;
struct CFilterOpDesc;

// The latest generation made by one of a process's modules, with what it
// was made from. The modules of a process (one per channel) mostly get the
// same values at the same time; a module whose generator, filter context,
// sample rate and values match takes the records from here instead of
// running the generator again.
//
// The records are those of the module that made them (not a copy): that
// module drops the reference whenever its list changes other than by a
// new generation, and when it is destroyed; the process detaches its
// modules before the memo goes away.
struct CFilterGenerationMemo {
    const CAudioFilterGen* generator = nullptr;
    CFilterContext* context = nullptr;
    double sampleRate = 0.0;
    CArray<double> values;
    // The making module's list; null when there is no usable generation.
    const CFilterList* filters = nullptr;
};

// A per-channel chain of IIR filters. Parameter 0 selects a generator of the
// definition's "gen-array" by index; every other parameter of the definition
// (except "count", "index" and "points") is handed to that generator by
// name. A changed value regenerates the coefficients, and each running stage
// glides to its new ones by itself; a changed index rebuilds the chain with
// fresh stages. Without stages the input block is passed on by reference.
//
// Filter i of the list runs on state slot i; the list never has more
// entries than there are slots.
//
// The modules of the first two slots, each running one low-pass stage whose
// state is in step with the other's, run as a stereo pair: the first makes
// both outputs (the same bits as each alone) and the second finds its block
// done.
class CModFilterIIRModule : public CAudioModule {
public:
    static constexpr std::int32_t kParamIndex = 0;

    // The running state of one stage: a pool block of the kind's state size
    // and the kind's ops.
    struct StateSlot {
        double* state;
        const CFilterOpDesc* setUpOp;
        const CFilterOpDesc* updateOp;
        const CFilterOpDesc* processOp;
        std::int32_t stateSize;
    };

    // Not user-provided: a value-initialised module (new T()) is zeroed as
    // part of its initialisation, which its fields rely on.
    CModFilterIIRModule() = default;
    // Filters of a chain that registerParams makes room for.
    static constexpr int kReservedFilters = 4;
    // Deletes the filter list and releases the state blocks (last first).
    ~CModFilterIIRModule() override;

    void init() override;
    // Sets every stage up again in place with the latest coefficients: the
    // memories restart from 0 and running glides are dropped.
    void reset() override;
    void updateParams() override;
    void process() override;
    void registerParams() override;
    // The latest coefficients at once, as reset sets them: it is called
    // only at the start of processing, when the memories hold nothing but
    // the silence that started it.
    void endGlides() override { reset(); }

    // Reads the index and the generator values; picks the generator for a
    // new index (dropping the stages) and regenerates when anything changed.
    void updateFilters();
    // Runs the current generator and hands the coefficients to the stages:
    // existing ones glide to them, missing ones are set up.
    void regenerate();

    // ---- State (for tests and diagnostics) ----
    std::int32_t getSlotCount() const { return slots.count(); }
    const StateSlot& getSlot(std::int32_t i) const { return slots[i]; }
    const CFilterList& getFilters() const { return filters; }
    std::int32_t getCurrentIndex() const { return currentIndex; }
    const CAudioFilterGen* getCurrentGenerator() const { return currentGenerator; }
    const CAudioFilterGenArray* getGeneratorArray() const { return generatorArray; }
    const CMap<CString, std::int32_t>& getNameMap() const { return nameMap; }
    const CArray<double>& getValues() const { return values; }
    // Generations (each a generator run, or records taken from the
    // process's memo) since the module was made.
    std::uint32_t getGenerationCount() const { return generationCount; }

    const CAudioParamStorage* indexParam;
    std::uint8_t indexChanged;
    // Cleared by the first init, which resolves the generators.
    std::uint8_t firstInit = 1;
    CMap<CString, std::int32_t> nameMap;
    CAudioFilterGenArray* generatorArray;
    CArray<const CAudioParamStorage*> generatorParams;
    std::uint8_t generatorParamsChanged;
    // Set when the index and every generator parameter have their own
    // change flags: an update then reads only the flagged values.
    std::uint8_t changeFlagsBound;
    std::uint8_t regenerateFlag;
    std::int32_t currentIndex;
    const CAudioFilterGen* currentGenerator;
    CArray<double> values;
    CArray<StateSlot> slots;
    CFilterList filters;
    std::uint32_t generationCount;
    // The owning process's memo (null when the owner is no CModFilterIIR).
    CFilterGenerationMemo* generationMemo;
    // Set by the module of the process's first slot when it has made this
    // module's output of the current block along with its own.
    std::uint8_t pairDone;
    // Set when the current generator always makes one first-order stage.
    std::uint8_t generatorDefers;
    // A value change whose regeneration waits: every stage was gliding, so
    // the new coefficients would only have waited as the pending pair,
    // replaced by any newer change. The stages get them before the block
    // in which a glide can end (or before a reset).
    std::uint8_t regenerateDeferred;

    // Runs a waiting regeneration now.
    void flushDeferred() {
        if (regenerateDeferred) {
            regenerateDeferred = 0;
            regenerate();
        }
    }

private:
    // Picks the generator of index (null when none).
    void selectGenerator(std::int32_t index);
    // Whether every stage is a first-order one in a glide that outlasts
    // count samples (count 0: in a glide at all).
    bool stagesGliding(std::int32_t count) const;
    void resolveGenerators();
    void releaseSlots();
    // Empties the filter list, first dropping the memo's reference to it.
    void clearFilters();
    std::int32_t readIndex() const;
    // A pool block with b followed by a; the caller releases it.
    double* makeParamBlock(const CFilterRecord& filter) const;
    // The module of the process's second slot when this one holds the first
    // and both run one low-pass stage in step on an input (the usual stereo
    // chain): the two channels then run side by side. Otherwise null.
    CModFilterIIRModule* lowPassPartner();
};
