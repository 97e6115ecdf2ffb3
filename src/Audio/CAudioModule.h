#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioChannelDesc.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CCheckedObject.h"

class CAudioBlockPool;
class CAudioBlockPoolSet;
class CAudioProcessTerminalBase;

// A per-channel DSP unit of a terminal process (or, in whole mode, one unit
// that sees every channel of the process). The process creates it, wires its
// inputs and outputs, tells it which parameters changed and runs it once per
// block; each output record (for output 0: where output0 points) then holds
// one reference to a new or passed-on block of blockLength samples.
//
// A derived module keeps, per parameter, a storage pointer (filled through
// regModuleParam) and a changed flag (pointed to by the changed-flag table),
// and reads values with readParam. Modules live in zero-filled pool memory,
// so every field starts at 0 or null.
class CAudioModule : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxInputs = 16;
    static constexpr std::int32_t kMaxOutputs = 32;
    static constexpr std::uint32_t kInlineFlags = 8;
    // Set by a module class that puts output 0's block only through output0
    // (never into outputs[0] itself): its process may then point output0 at
    // the output link's descriptor, and the block goes out without a hand-out.
    static constexpr bool kOutput0Through = false;
    // Set by a module class whose passesInput0 may answer true: its process
    // then offers a merging parent the hand-ons of a block that only passes.
    static constexpr bool kMayPassInput0 = false;

    static void* operator new(std::size_t size);
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { memFree(block); }
    static void operator delete(void*, void*) noexcept {}

    CAudioModule() = default;
    // Frees the changed-flag table.
    ~CAudioModule() override;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    // ---- Virtual operations, in slot order ----
    // One-time set-up after creation (and after reuse of a retired module).
    virtual void init();
    // Clears the signal state.
    virtual void reset();
    // Takes changed parameter values; with initialUpdate set, every value and
    // the buffers for the current channels.
    virtual void updateParams();
    // Produces the output blocks of one block.
    virtual void process() = 0;
    // Binds the module's parameters by index (regModuleParam).
    virtual void registerParams();
    // Whether process() does nothing but passInput0 with the current values
    // (which change only in updateParams). The process asks after each
    // update step and then hands such inputs on without running the module.
    virtual bool passesInput0() const { return false; }
    // Called after updateParams when the values just taken are in force at
    // once (the start of processing): a glide or fade that the update
    // started ends now, on its target.
    virtual void endGlides() {}

    // ---- Parameter helpers ----
    // Points changed-flag entry index at flag and asks the owner for the
    // storage of that index. An index outside the table is ignored.
    void regParam(std::int32_t index, const CAudioParamStorage** storage, std::uint8_t* flag);
    // Sets the changed flag of index (when the module has one) and marks the
    // module as changed.
    void markChanged(std::int32_t index) {
        if (index >= 0 && std::uint32_t(index) < changedFlagCount && changedFlags[index]) *changedFlags[index] = 1;
        paramsChanged = 1;
    }
    void markAllChanged();
    void clearChangedFlags();
    // Clears the changed flags of the count listed indexes (an index without
    // a flag is skipped): for a module whose flags were set only there.
    void clearChangedFlags(const std::int32_t* indexes, std::int32_t count) {
        std::uint8_t* const* const flags = changedFlags;
        const std::uint32_t flagCount = changedFlagCount;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t index = indexes[i];
            if (index >= 0 && std::uint32_t(index) < flagCount && flags[index]) *flags[index] = 0;
        }
    }
    // Sizes the changed-flag table (entries null); inline up to kInlineFlags.
    void setChangedFlagCount(std::uint32_t count);

    // The value of a parameter for the module's group and element: the
    // module's default when the storage holds no numeric values; otherwise
    // the stored value, or the storage's default for the element, or its
    // first default. A stored value is read inline (automation reads one
    // per changed value at every point); every other case goes through
    // readParamAt.
    [[gnu::always_inline]] double readParam(const CAudioParamStorage* storage, double moduleDefault) const {
        if (storage && storage->isFormatted()) {
            const CAudioParamFormat& format = storage->getFormat();
            if (!format.hasItems()) {
                const std::int32_t g = format.isSingleGroup ? 0 : std::int32_t(group);
                const std::int32_t e = format.isSingleElement ? 0 : std::int32_t(element);
                if (g >= 0 && e >= 0 && e < storage->getElementCount(g)) {
                    if (const double* values = storage->getGroupValues(g))
                        return values[std::size_t(e) * std::size_t(format.elementSize > 0 ? format.elementSize : 1)];
                }
            }
        }
        return readParamAt(storage, group, element, moduleDefault);
    }
    static double readParamAt(const CAudioParamStorage* storage, std::uint32_t group, std::uint32_t element,
                              double moduleDefault);
    // Whether a storage holds numeric values.
    static bool hasValues(const CAudioParamStorage* storage);

    // ---- Block helpers ----
    // The block of input k in the current block (null when none arrived).
    const double* inputBlock(std::int32_t k) const { return inputs[k] && *inputs[k] ? (*inputs[k])->block : nullptr; }
    // Input 0's descriptor. The terminal process always wires input 0 to a
    // holder with a descriptor (an empty one of its own when its port has no
    // channel), so the usual paths read it without checks.
    CAudioChannelDesc* input0() const { return *inputs[0]; }
    // A new block of blockLength samples from the module's pool.
    double* newBlock() const;
    // Output k takes one more reference to block (null passes nothing);
    // output 0 through output0.
    void passBlock(std::int32_t k, const double* block);
    // Output 0 carries input 0's block (null passes nothing). When the module
    // is the input's only reader, the input's reference is taken over and the
    // input left empty (the process's end of block then has nothing to
    // release there); otherwise a reference is added. Input 0 must not be
    // read after it.
    void passInput0() {
        CAudioChannelDesc* const desc = input0();
        double* const block = desc->block;
        *output0 = block;
        if (soleReader)
            desc->block = nullptr;
        else if (block)
            CAudioBlockPool::addRef(block);
    }
    // For a module that does not pass input 0 on: when it is the input's only
    // reader, the input's reference is released and the input left empty, as
    // emptiesInput0 promises. Input 0 must not be read after it.
    void dropInput0() {
        if (!soleReader) return;
        CAudioChannelDesc* const desc = input0();
        if (double* const block = desc->block) {
            CAudioBlockPool::release(block);
            desc->block = nullptr;
        }
    }

    // ---- Fields (the process wires them) ----
    CAudioProcessTerminalBase* owner;
    CAudioBlockPoolSet* poolSet;
    CAudioBlockPool* pool;
    std::uint32_t group;
    std::int32_t channelKey;
    std::uint32_t element;
    std::uint32_t changedFlagCount;
    std::uint8_t** changedFlags;
    std::uint8_t* inlineFlags[kInlineFlags];
    std::uint8_t initialUpdate;
    std::uint8_t paramsChanged;
    // Input k: the slot of the process's port that points at the channel's
    // descriptor of the current block.
    CAudioChannelDesc** inputs[kMaxInputs];
    std::int32_t inputCount;
    // No other module of the process's run list reads input 0's slot (the
    // process sets it whenever it rebuilds the run list).
    std::uint8_t soleReader;
    // Set by the module (in init) when its process, while soleReader is set,
    // always leaves input 0 empty, by passing the block on (passInput0) or
    // releasing it (dropInput0): the process's end of block then leaves that
    // input out of its release list.
    std::uint8_t emptiesInput0;
    CAudioChannelDesc outputs[kMaxOutputs];
    // Where output 0's block goes: outputs[0].block, or, while the process
    // points it there (kOutput0Through), its output link's descriptor.
    double** output0 = &outputs[0].block;
    std::int32_t outputCount;
    double sampleRate;
    std::uint32_t latency;
    std::uint32_t blockLength;
};
