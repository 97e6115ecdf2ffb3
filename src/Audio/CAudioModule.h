#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioChannelDesc.h"
#include "Core/CCheckedObject.h"

class CAudioBlockPool;
class CAudioBlockPoolSet;
class CAudioParamStorage;
class CAudioProcessTerminalBase;

// A per-channel DSP unit of a terminal process (or, in whole mode, one unit
// that sees every channel of the process). The process creates it, wires its
// inputs and outputs, tells it which parameters changed and runs it once per
// block; each output record then holds one reference to a new or passed-on
// block of blockLength samples.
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

    // ---- Parameter helpers ----
    // Points changed-flag entry index at flag and asks the owner for the
    // storage of that index. An index outside the table is ignored.
    void regParam(std::int32_t index, const CAudioParamStorage** storage, std::uint8_t* flag);
    // Sets the changed flag of index (when the module has one) and marks the
    // module as changed.
    void markChanged(std::int32_t index);
    void markAllChanged();
    void clearChangedFlags();
    // Sizes the changed-flag table (entries null); inline up to kInlineFlags.
    void setChangedFlagCount(std::uint32_t count);

    // The value of a parameter for the module's group and element: the
    // module's default when the storage holds no numeric values; otherwise
    // the stored value, or the storage's default for the element, or its
    // first default.
    double readParam(const CAudioParamStorage* storage, double moduleDefault) const;
    static double readParamAt(const CAudioParamStorage* storage, std::uint32_t group, std::uint32_t element,
                              double moduleDefault);
    // Whether a storage holds numeric values.
    static bool hasValues(const CAudioParamStorage* storage);

    // ---- Block helpers ----
    // The block of input k in the current block (null when none arrived).
    const double* inputBlock(std::int32_t k) const { return inputs[k] && *inputs[k] ? (*inputs[k])->block : nullptr; }
    // A new block of blockLength samples from the module's pool.
    double* newBlock() const;
    // Output k takes one more reference to block (null passes nothing).
    void passBlock(std::int32_t k, const double* block);
    // Output 0 carries input 0's block (null passes nothing). When the module
    // is the input's only reader, the input's reference is taken over and the
    // input left empty (the process's end of block then has nothing to
    // release there); otherwise a reference is added. Input 0 must not be
    // read after it.
    void passInput0() {
        CAudioChannelDesc* const desc = inputs[0] ? *inputs[0] : nullptr;
        if (!desc) {
            outputs[0].block = nullptr;
            return;
        }
        if (soleReader) {
            outputs[0].block = desc->block;
            desc->block = nullptr;
            return;
        }
        passBlock(0, desc->block);
    }
    // Input 0's block for the module to write its output into, when nothing
    // else holds it (the module is the input's only reader and the block has
    // a single reference): the reference is taken over, the input left empty
    // and the block returned. Null otherwise. The caller reads the input
    // through its own pointer from then on.
    double* takeInput0Block() {
        if (!soleReader) return nullptr;
        CAudioChannelDesc* const desc = *inputs[0];
        double* const block = desc ? desc->block : nullptr;
        if (!block || CAudioBlockPool::refCount(block) != 1) return nullptr;
        desc->block = nullptr;
        return block;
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
    CAudioChannelDesc outputs[kMaxOutputs];
    std::int32_t outputCount;
    double sampleRate;
    std::uint32_t latency;
    std::uint32_t blockLength;
};
