#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/Processes/CModChorus.h"

// The chorus as the graph runs it: a terminal process with one chorus module
// on one channel, fed 512-sample blocks by reference, its output going back
// to the pool (no reader). Items are samples, so the time per item is the
// time per sample and channel, module and process overhead included.

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr double kRate = 44100.0;

// Hands the same prepared block to its output every block.
class BlockSource : public CAudioProcessBase {
public:
    explicit BlockSource(CAudioBlockPoolSet* set) {
        setPools(set, set->getPool(0));
        setBlockLength(kBlock);
        mBlock = pool()->alloc(std::int32_t(kBlock * sizeof(double)));
        for (std::uint32_t i = 0; i < kBlock; ++i) mBlock[i] = 0.7 * std::sin(0.0627 * i) + 0.2 * std::sin(0.71 * i);
        OutputLayout& layout = editOutputLayout();
        layout.sampleRate = kRate;
        layout.count = 1;
        std::memset(static_cast<void*>(&layout.chanDescs[0]), 0, sizeof layout.chanDescs[0]);
        assignOutputLayout();
    }
    ~BlockSource() override { CAudioBlockPool::release(mBlock); }
    void process() override {
        beginBlock();
        CAudioBlockPool::addRef(mBlock);
        handOutBlock(0, mBlock);
        endBlock();
    }

private:
    double* mBlock;
};

void store(CAudioParamStorage& storage, double value) {
    CAudioParamFormat format;
    storage.setFormat(format);
    CAudioParamValueBlock block;
    block.count = 1;
    block.format = format;
    block.values = &value;
    storage.applyValues(block);
}

struct Setting {
    double freq, depth, delay, feedback;
};
const Setting kSettings[] = {
    {1.0, 0.01, 0.0, 0.0},   // 0: the defaults
    {2.5, 0.02, 0.01, 0.5},  // 1: feedback on
};

void BM_ChorusModule(benchmark::State& state) {
    const Setting& s = kSettings[state.range(0)];
    CAudioBlockPoolSet pools;
    CAudioParamStorage storages[4];
    const double values[4] = {s.freq, s.depth, s.delay, s.feedback};
    {
        BlockSource source(&pools);
        CModChorus* chorus = new CModChorus();
        chorus->setPools(&pools, pools.getPool(0));
        for (int i = 0; i < 4; ++i) {
            store(storages[i], values[i]);
            chorus->addParam(i, false, false)->storage = &storages[i];
        }
        chorus->init();
        source.addOutputLink(chorus, 0, 0);
        source.process();
        chorus->process();  // the first block builds the module
        for (auto _ : state) {
            source.process();
            chorus->process();
            benchmark::ClobberMemory();
        }
        source.unlink();
        delete chorus;
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/sample"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChorusModule)->Arg(0)->Arg(1)->ArgName("setting")->Unit(benchmark::kMicrosecond);

}  // namespace
