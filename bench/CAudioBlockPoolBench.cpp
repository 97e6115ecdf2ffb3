#include <benchmark/benchmark.h>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CDSPModDelay.h"

// One block cycle of a three-process chain at 512 samples per block: each
// process takes its output block from the pool and hands it to the next over
// a link (one further reference for a pass-through route on the first), reads
// its input, and at the end of the block every reference is released.
static void BM_AudioBlockCycleThreeProcesses(benchmark::State& state) {
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    const std::int32_t samples = 512;
    for (auto _ : state) {
        double* a = pool->alloc(samples * 8);
        for (int i = 0; i < samples; ++i) a[i] = i;
        CAudioBlockPool::addRef(a);
        double* b = pool->alloc(samples * 8);
        for (int i = 0; i < samples; ++i) b[i] = a[i] * 0.5;
        double* c = pool->alloc(samples * 8);
        for (int i = 0; i < samples; ++i) c[i] = b[i] + a[i];
        benchmark::DoNotOptimize(c);
        CAudioBlockPool::release(a);
        CAudioBlockPool::release(a);
        CAudioBlockPool::release(b);
        CAudioBlockPool::release(c);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_AudioBlockCycleThreeProcesses);

// The pool operations alone: take, share, give up.
static void BM_AudioBlockAllocRelease(benchmark::State& state) {
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    for (auto _ : state) {
        double* a = pool->alloc(4096);
        CAudioBlockPool::addRef(a);
        benchmark::DoNotOptimize(a);
        CAudioBlockPool::release(a);
        CAudioBlockPool::release(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AudioBlockAllocRelease);

// A link compensation delay over blocks of 512 samples, unshared (in place)
// and steady or crossfading between two delays.
static void BM_LinkDelayLine(benchmark::State& state) {
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    const bool fading = state.range(0) != 0;
    const std::int32_t n = CDSPModDelayBase::fadeLengthFor(48000.0);
    CDSPModDelay line(pool, CDSPModDelayBase::kLinkBlockSize, n, 0.0, false, n);
    line.setDelay(300);
    const std::int32_t samples = 512;
    int round = 0;
    for (auto _ : state) {
        if (fading && !line.tapA().fading) line.setDelay(++round % 2 ? 1300 : 300);
        double* block = pool->alloc(samples * 8);
        for (int i = 0; i < samples; ++i) block[i] = i;
        line.run(block, samples);
        benchmark::DoNotOptimize(block);
        CAudioBlockPool::release(block);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_LinkDelayLine)->Arg(0)->Arg(1);
