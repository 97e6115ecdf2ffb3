#include <benchmark/benchmark.h>

#include <cstdlib>

#include "Core/CMemPool.h"

// Allocation and release of one block per step; with several threads every
// thread works on the same size class.
static void BM_MemPoolAllocFree(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = memAlloc(size);
        benchmark::DoNotOptimize(block);
        memFree(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemPoolAllocFree)->Arg(16)->Arg(256)->Arg(4000)->Threads(1)->Threads(4)->UseRealTime();

static void BM_MallocFree(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4000)->Threads(1)->Threads(4)->UseRealTime();

// 64 blocks taken, then released in the same order: the free list is walked
// rather than one block bouncing on its head.
constexpr int kBatch = 64;

static void BM_MemPoolBatch64(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) blocks[i] = memAlloc(size);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) memFree(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MemPoolBatch64)->Arg(16)->Arg(256)->Arg(4000)->Threads(1)->Threads(4)->UseRealTime();

static void BM_MallocBatch64(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocBatch64)->Arg(16)->Arg(256)->Arg(4000)->Threads(1)->Threads(4)->UseRealTime();
