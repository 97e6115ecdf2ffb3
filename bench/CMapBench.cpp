/*
 * Times CMap<CString, int> against std::map<std::string, int> on the same 100,000 keys, inserting,
 * looking up and erasing all of them. stdKeys builds the key text once, and frameworkKeys copies
 * it into CStrings in the same order, so index i names one key in both maps. Insert and erase time
 * only the work on the keys, because building, clearing or filling the map around it runs with the
 * timer paused. Find runs against a map filled once before its loop.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Core/CMap.h"
#include "Core/CString.h"

namespace {

constexpr int kKeyCount = 100000;

// 100k distinct keys in random order, like dotted parameter names.
const std::vector<std::string>& stdKeys() {
    // Filled once, on the first call, as a function-local static. The trailing index keeps keys
    // distinct even when two random module numbers repeat: with i 42 and a draw of 315 the key is
    // plugin.module-00315.param-42.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        k.reserve(kKeyCount);
        std::mt19937 rng(7);
        char text[64];
        for (int i = 0; i < kKeyCount; ++i) {
            std::snprintf(text, sizeof text, "plugin.module-%05u.param-%d", unsigned(rng() % 100000), i);
            k.emplace_back(text);
        }
        return k;
    }();
    return keys;
}

// Built on first use, after the benchmark main has set up the pools.
const std::vector<CString>& frameworkKeys() {
    static const std::vector<CString> keys = [] {
        std::vector<CString> k;
        k.reserve(kKeyCount);
        for (const std::string& s : stdKeys()) k.emplace_back(s.c_str());
        return k;
    }();
    return keys;
}

using FrameworkMap = CMap<CString, int>;
using StdMap = std::map<std::string, int>;

void BM_CMapInsert(benchmark::State& state) {
    const auto& keys = frameworkKeys();
    for (auto _ : state) {
        FrameworkMap map;
        // No key repeats, so none of these calls finds an existing entry; the returned node's
        // value is set to i.
        for (int i = 0; i < kKeyCount; ++i) map.findOrInsert(keys[i])->value = i;
        benchmark::DoNotOptimize(map.rootNode());
        // The map is emptied with the timer paused; the destructor at the end of the iteration
        // then runs timed, on an empty map.
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_StdMapInsert(benchmark::State& state) {
    const auto& keys = stdKeys();
    for (auto _ : state) {
        StdMap map;
        for (int i = 0; i < kKeyCount; ++i) map[keys[i]] = i;
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_CMapFind(benchmark::State& state) {
    const auto& keys = frameworkKeys();
    FrameworkMap map;
    for (int i = 0; i < kKeyCount; ++i) map.findOrInsert(keys[i])->value = i;
    for (auto _ : state) {
        long sum = 0;
        // Every key was inserted above, so the result is dereferenced without a check. Summing the
        // values keeps the lookups from being optimised away.
        for (int i = 0; i < kKeyCount; ++i) sum += map.find(keys[i])->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_StdMapFind(benchmark::State& state) {
    const auto& keys = stdKeys();
    StdMap map;
    for (int i = 0; i < kKeyCount; ++i) map[keys[i]] = i;
    for (auto _ : state) {
        long sum = 0;
        for (int i = 0; i < kKeyCount; ++i) sum += map.find(keys[i])->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_CMapErase(benchmark::State& state) {
    const auto& keys = frameworkKeys();
    for (auto _ : state) {
        state.PauseTiming();
        FrameworkMap map;
        for (int i = 0; i < kKeyCount; ++i) map.findOrInsert(keys[i])->value = i;
        state.ResumeTiming();
        // Erased in reverse insertion order. Since the keys were generated in random order, this
        // is unrelated to their sorted order.
        for (int i = kKeyCount - 1; i >= 0; --i) map.erase(keys[i]);
        benchmark::DoNotOptimize(map.rootNode());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

void BM_StdMapErase(benchmark::State& state) {
    const auto& keys = stdKeys();
    for (auto _ : state) {
        state.PauseTiming();
        StdMap map;
        for (int i = 0; i < kKeyCount; ++i) map[keys[i]] = i;
        state.ResumeTiming();
        for (int i = kKeyCount - 1; i >= 0; --i) map.erase(keys[i]);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}

}  // namespace

BENCHMARK(BM_CMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMapErase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapErase)->Unit(benchmark::kMillisecond);
