#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioProcessBase.h"

// Block cycles of small graphs of real processes at 512 samples per block:
// each process runs beginBlock, its work and endBlock; blocks travel over the
// links by reference and go back to the pool at the readers' block ends.

namespace {

constexpr std::uint32_t kSamples = 512;

class BenchProcess : public CAudioProcessBase {
public:
    explicit BenchProcess(CAudioBlockPoolSet* set) { setPools(set, set->getPool(0)); }

    void setOutputs(std::uint32_t channels, std::uint32_t latency) {
        OutputLayout& layout = editOutputLayout();
        layout.count = channels;
        for (std::uint32_t k = 0; k < channels; ++k) {
            std::memset(static_cast<void*>(&layout.chanDescs[k]), 0, sizeof layout.chanDescs[k]);
            layout.chanDescs[k].id = std::int32_t(k);
            layout.chanDescs[k].latency = latency;
        }
        assignOutputLayout();
    }

    // Output layout := the main port's channels.
    void reconfigure() override {
        if (!inputsChanged()) return;
        const CAudioProcessPort* port = mainPort();
        OutputLayout& layout = editOutputLayout();
        layout.sampleRate = inputSampleRate();
        layout.count = port->channelCount;
        for (std::uint32_t j = 0; j < port->channelCount; ++j) layout.chanDescs[j] = port->records[j];
        assignOutputLayout();
    }
};

// Allocates and fills one block per output channel.
class BenchSource : public BenchProcess {
public:
    explicit BenchSource(CAudioBlockPoolSet* set, std::uint32_t length = kSamples) : BenchProcess(set) {
        setBlockLength(length);
    }
    void process() override {
        beginBlock();
        const std::uint32_t n = blockLength();
        for (std::uint32_t k = 0; k < outputLayout().count; ++k) {
            double* block = pool()->alloc(std::int32_t(n * sizeof(double)));
            for (std::uint32_t s = 0; s < n; ++s) block[s] = double(s);
            handOutBlock(k, block);
        }
        endBlock();
    }
};

// Makes a new block per channel: input x 0.5.
class BenchGain : public BenchProcess {
public:
    using BenchProcess::BenchProcess;
    void process() override {
        beginBlock();
        const CAudioProcessPort* port = mainPort();
        const std::uint32_t n = blockLength();
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            const double* in = port->channels[j]->block;
            double* out = pool()->alloc(std::int32_t(n * sizeof(double)));
            for (std::uint32_t s = 0; s < n; ++s) out[s] = in[s] * 0.5;
            handOutBlock(j, out);
        }
        endBlock();
    }
};

// Reads its inputs.
class BenchSink : public BenchProcess {
public:
    using BenchProcess::BenchProcess;
    void process() override {
        beginBlock();
        const CAudioProcessPort* port = mainPort();
        double sum = 0.0;
        for (std::uint32_t j = 0; j < port->channelCount; ++j) sum += port->channels[j]->block[blockLength() - 1];
        benchmark::DoNotOptimize(sum);
        endBlock();
    }
};

// Delegates its output: input port 0 is routed on to its readers.
class BenchDelegate : public BenchProcess {
public:
    explicit BenchDelegate(CAudioBlockPoolSet* set) : BenchProcess(set) { setLeaf(false); }
    void process() override {
        beginBlock();
        endBlock();
    }
};

}  // namespace

// Source -> gain -> sink, state.range(0) channels.
static void BM_ProcessChainBlockCycle(benchmark::State& state) {
    CAudioBlockPoolSet set;
    BenchSource src(&set);
    BenchGain gain(&set);
    BenchSink sink(&set);
    src.setOutputs(std::uint32_t(state.range(0)), 0);
    src.addOutputLink(&gain, 0, 0);
    gain.addOutputLink(&sink, 0, 0);
    for (auto _ : state) {
        src.process();
        gain.process();
        sink.process();
    }
    state.SetItemsProcessed(state.iterations() * kSamples * state.range(0));
}
BENCHMARK(BM_ProcessChainBlockCycle)->Arg(1)->Arg(2);

// Two sources into the gain's channels (summed), one of them 64 samples
// early and delayed by a compensation line; stereo.
static void BM_ProcessChainWithCompensationAndSum(benchmark::State& state) {
    CAudioBlockPoolSet set;
    BenchSource srcA(&set), srcB(&set);
    BenchGain gain(&set);
    BenchSink sink(&set);
    srcA.setOutputs(2, 0);
    srcB.setOutputs(2, 64);
    srcA.addOutputLink(&gain, 0, 0);
    srcB.addOutputLink(&gain, 0, 0);
    gain.addOutputLink(&sink, 0, 0);
    for (auto _ : state) {
        srcA.process();
        srcB.process();
        gain.process();
        sink.process();
    }
    state.SetItemsProcessed(state.iterations() * kSamples * 2);
}
BENCHMARK(BM_ProcessChainWithCompensationAndSum);

// The fixed cost of the block cycle at small blocks (state.range(0) samples),
// stereo: source -> delegating process, routed on to a gain (-> sink) and to
// a second sink, as a composite hands its input to its children.
static void BM_DelegatedBlockCycleSmallBlocks(benchmark::State& state) {
    CAudioBlockPoolSet set;
    BenchSource src(&set, std::uint32_t(state.range(0)));
    BenchDelegate outer(&set);
    BenchGain gain(&set);
    BenchSink sinkA(&set), sinkB(&set);
    src.setOutputs(2, 0);
    src.addOutputLink(&outer, 0, 0);
    outer.routePort(0, &gain, 0);
    outer.routePort(0, &sinkB, 0);
    gain.addOutputLink(&sinkA, 0, 0);
    for (auto _ : state) {
        src.process();
        outer.process();
        gain.process();
        sinkA.process();
        sinkB.process();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DelegatedBlockCycleSmallBlocks)->Arg(1)->Arg(32);
