/*
 * Builds the filter-IIR module together with the generator objects it draws from, then times its
 * per-block processing on one channel. Generators registers the five generator classes and
 * assembles an object tree whose array maps an index to a generator. setValue feeds single values
 * into parameter storages. The benchmark wires both into the module, runs its initial parameter
 * update, then calls process once per block and releases each output block back to its pool.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioChannelDesc.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectTree.h"

namespace {

constexpr int kBlock = 512;
constexpr double kRate = 44100.0;

// Looks the tag up first, so building Generators again for each benchmark run does not register a
// creator twice; any registration error is dropped.
void registerOnce(const CCreatorTableEntry& row) {
    if (CClassRegistry::findCreator(CString(row.tag))) return;
    const CCreatorTableEntry table[] = {row, TRV_CREATOR_END};
    CError::destroy(CClassRegistry::registerCreators(table));
}

// Adds the child, then applies the attributes in order, then init and initAttrs, stopping at the
// first error and dropping it; initChilds is left to the caller, once the child's own children
// exist.
CObject* addObject(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CObject* child = nullptr;
    CError* error = parent->addChild(&child, CString(tag), CString(name), false);
    for (const auto& [key, value] : attrs)
        if (!error) error = child->setAttribute(CString(key), CString(value), false);
    if (!error) error = child->init();
    if (!error) error = child->initAttrs();
    CError::destroy(error);
    return child;
}

// The generators of the wet low-pass (0 none, 1 LP-6dB, 2 LP-12dB), built
// in code as the shared data set declares them.
struct Generators {
    Generators() {
        CObject::initClassInfo(&CClassRegistry::plainClassInfo());
        registerOnce(creatorRow<CAudioFilterLPHP1Gen, CObject>("audio:fltgen-lphp1"));
        registerOnce(creatorRow<CAudioFilterSerialGen, CObject>("audio:fltgen-serial"));
        registerOnce(creatorRow<CAudioFilterSerialGenItem, CObject>("audio:fltgen-serial-item"));
        registerOnce(creatorRow<CAudioFilterGenArray, CObject>("audio:fltgen-array"));
        registerOnce(creatorRow<CAudioFilterGenArrayItem, CObject>("audio:fltgen-array-item"));
        root = new CObject();
        root->initRootLinks(new CObjectTree());
        // Each child is finished with initChilds before its parent's initChilds is called.
        CError::destroy(addObject(root, "audio:fltgen-lphp1", "lp1", {{"type", "0"}})->initChilds());
        CObject* lp1b = addObject(root, "audio:fltgen-serial", "lp1b", {});
        // Two identical serial items both refer to lp1 through "^^lp1", so this chain runs the
        // first-order stage twice.
        for (int i = 0; i < 2; ++i)
            CError::destroy(addObject(lp1b, "audio:fltgen-serial-item", "item",
                                      {{"fltgen", "^^lp1"}, {"adjust", "1.55380476"}})->initChilds());
        CError::destroy(lp1b->initChilds());
        // Array items map index 1 to lp1 and index 2 to lp1b; the module's index parameter selects
        // between them.
        array = addObject(root, "audio:fltgen-array", "array", {});
        CError::destroy(addObject(array, "audio:fltgen-array-item", "item", {{"index", "1"}, {"fltgen", "lp1"}})
                            ->initChilds());
        CError::destroy(addObject(array, "audio:fltgen-array-item", "item", {{"index", "2"}, {"fltgen", "lp1b"}})
                            ->initChilds());
        CError::destroy(array->initChilds());
    }
    ~Generators() { CObject::destroy(root); }
    CObject* root;
    CObject* array;
};

// Gives the storage a default format on first use, then applies one value at group 0, slot 0; the
// block points at the local argument only for the length of this call.
void setValue(CAudioParamStorage& storage, double value) {
    if (!storage.isFormatted()) storage.setFormat(CAudioParamFormat());
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    block.count = 1;
    block.format = storage.getFormat();
    block.values = &value;
    storage.applyValues(block);
}

// The wet low-pass module on one channel, driven as its terminal process
// drives it: one process call per 512-sample block, the output block
// released by the next stage. Arguments: the index (1 LP-6dB, 2 LP-12dB)
// and whether "freq" moves every fourth block (coefficient glides running).
void BM_FilterIIRModule(benchmark::State& state) {
    Generators generators;
    CAudioBlockPoolSet pools;
    CAudioParamStorage index, freq;
    setValue(index, double(state.range(0)));
    setValue(freq, 1000.0);

    auto* module = new CModFilterIIRModule();
    module->poolSet = &pools;
    module->pool = pools.getPool(0);
    module->sampleRate = kRate;
    module->blockLength = kBlock;
    module->firstInit = 0;
    module->generatorArray = dynamic_cast<CAudioFilterGenArray*>(generators.array);
    // "freq" gets name slot 0, matching the one storage added to generatorParams just below.
    module->nameMap.findOrInsert(CString("freq"))->value = 0;
    module->generatorParams.add(&freq);
    module->indexParam = &index;
    CAudioChannelDesc input;
    // Zeroes every field of the descriptor, since only its block is set afterwards.
    std::memset(static_cast<void*>(&input), 0, sizeof input);
    input.block = module->pool->alloc(kBlock * int(sizeof(double)));
    for (int i = 0; i < kBlock; ++i) input.block[i] = 0.7 * std::sin(0.0627 * i) + 0.2 * std::sin(0.71 * i);
    CAudioChannelDesc* inputSlot = &input;
    // inputs[0] holds a pointer to inputSlot, which points to input, so both must outlive the
    // module's process calls.
    module->inputs[0] = &inputSlot;
    module->inputCount = 1;
    module->outputCount = 1;
    module->init();
    // Only the first parameter update runs with initialUpdate set to 1; the updates inside the
    // loop run with 0.
    module->initialUpdate = 1;
    module->updateParams();
    module->initialUpdate = 0;

    const bool glide = state.range(1) != 0;
    int blocks = 0;
    for (auto _ : state) {
        // blocks is 0, 4, 8, 12 when tested here and then becomes 1, 5, 9, 13; bit 4 of those
        // picks 900, 1500, 900, 1500, so the cutoff alternates every fourth block.
        if (glide && (blocks++ & 3) == 0) {
            setValue(freq, (blocks & 4) ? 1500.0 : 900.0);
            module->updateParams();
        }
        module->process();
        benchmark::DoNotOptimize(module->outputs[0].block);
        // Each process call leaves a new output block; releasing it returns it to the pool, and
        // clearing the pointer gives the next call an empty slot.
        CAudioBlockPool::release(module->outputs[0].block);
        module->outputs[0].block = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // kIsRate turns the sample count into samples per second, and kInvert flips that into time per
    // sample.
    state.counters["ns/sample"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The module is deleted before the input block it reads from is released.
    delete module;
    CAudioBlockPool::release(input.block);
}
BENCHMARK(BM_FilterIIRModule)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"index", "glide"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
