/*
 * Implements the base module's allocation, changed-flag table, parameter binding and block
 * hand-off. Modules come from zero-filled pool memory, and the flag table is the inline array for
 * small counts and a pool block beyond that. regParam fills both the module's own flag entry and
 * the owner's storage binding.
 */
#include "Audio/CAudioModule.h"

#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminalBase.h"

// A zero size still allocates one byte so a distinct block comes back; zeroing gives every field
// its start value of 0 or null.
void* CAudioModule::operator new(std::size_t size) {
    void* block = memAlloc(size ? size : 1);
    std::memset(block, 0, size);
    return block;
}

CAudioModule::~CAudioModule() {
    // Only a table allocated separately is freed; the inline array is part of the object.
    if (changedFlags && changedFlags != inlineFlags) memFree(changedFlags);
    changedFlags = nullptr;
}

void CAudioModule::init() {}
void CAudioModule::reset() {}
void CAudioModule::updateParams() {}
void CAudioModule::registerParams() {}

void CAudioModule::setChangedFlagCount(std::uint32_t count) {
    if (changedFlags && changedFlags != inlineFlags) memFree(changedFlags);
    changedFlags = count <= kInlineFlags ? inlineFlags
                                         : static_cast<std::uint8_t**>(memAlloc(count * sizeof(std::uint8_t*)));
    // A count of 0 still zeroes one entry, the first of the inline array.
    std::memset(static_cast<void*>(changedFlags), 0, (count ? count : 1) * sizeof(std::uint8_t*));
    changedFlagCount = count;
}

void CAudioModule::regParam(std::int32_t index, const CAudioParamStorage** storage, std::uint8_t* flag) {
    // The owner is asked for the storage even when the index lies outside the flag table.
    if (index >= 0 && std::uint32_t(index) < changedFlagCount) changedFlags[index] = flag;
    if (owner) owner->regModuleParam(index, storage);
}

// The table and its size are read once: a store through a flag pointer
// could otherwise be taken to change them.
void CAudioModule::markAllChanged() {
    std::uint8_t* const* const flags = changedFlags;
    const std::uint32_t count = changedFlagCount;
    for (std::uint32_t i = 0; i < count; ++i)
        if (flags[i]) *flags[i] = 1;
    paramsChanged = 1;
}

void CAudioModule::clearChangedFlags() {
    std::uint8_t* const* const flags = changedFlags;
    const std::uint32_t count = changedFlagCount;
    for (std::uint32_t i = 0; i < count; ++i)
        if (flags[i]) *flags[i] = 0;
}

bool CAudioModule::hasValues(const CAudioParamStorage* storage) {
    // A storage whose format has items counts as holding no numeric values.
    return storage && storage->isFormatted() && !storage->getFormat().hasItems();
}

double CAudioModule::readParamAt(const CAudioParamStorage* storage, std::uint32_t group, std::uint32_t element,
                                 double moduleDefault) {
    if (!hasValues(storage)) return moduleDefault;
    return CAudioProcessBase::readParamValue(storage, group, element, moduleDefault);
}

double* CAudioModule::newBlock() const { return pool->allocSamples(blockLength); }

void CAudioModule::passBlock(std::int32_t k, const double* block) {
    double* shared = const_cast<double*>(block);
    // The output takes its own reference to the block; output 0 goes through output0 so the block
    // lands wherever the process points it.
    if (shared) CAudioBlockPool::addRef(shared);
    (k == 0 ? *output0 : outputs[k].block) = shared;
}
