/*
 * Compares CString with std::string on growing a string by appends and on comparing two texts.
 * Each append benchmark starts every iteration from an empty string and counts one item per
 * append, so growth from empty and the string's destruction fall inside every timed iteration. The
 * compare benchmarks use equal-length texts that differ only in the last character, so each
 * compare must walk the whole length. CString is built three ways: both sides from char text, one
 * from char and one from char32_t, and both from char32_t. These are set against std::string and
 * std::u32string.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "Core/CString.h"

// Appends of a 4-character piece, state.range(0) per string, starting empty.
static void BM_CStringAppendShort(benchmark::State& state) {
    const int appends = static_cast<int>(state.range(0));
    const CString piece("abcd");
    for (auto _ : state) {
        CString s;
        // Arg 1024 gives 1024 appends of four characters, 4096 characters in all.
        for (int i = 0; i < appends; ++i) s.append(piece);
        // Keeps the built string's data observable, so the appends cannot be dropped.
        benchmark::DoNotOptimize(s.narrowData());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(BM_CStringAppendShort)->Arg(4)->Arg(64)->Arg(1024);

static void BM_StdStringAppendShort(benchmark::State& state) {
    const int appends = static_cast<int>(state.range(0));
    const std::string piece("abcd");
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < appends; ++i) s += piece;
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(BM_StdStringAppendShort)->Arg(4)->Arg(64)->Arg(1024);

// Single characters, the pattern of text builders.
static void BM_CStringAppendChar(benchmark::State& state) {
    const int appends = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CString s;
        for (int i = 0; i < appends; ++i) s.appendChar('x');
        benchmark::DoNotOptimize(s.narrowData());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(BM_CStringAppendChar)->Arg(1024);

static void BM_StdStringAppendChar(benchmark::State& state) {
    const int appends = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < appends; ++i) s.push_back('x');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}
BENCHMARK(BM_StdStringAppendChar)->Arg(1024);

namespace {

// Two texts of state.range(0) characters that differ in the last one.
std::string benchText(int length, char last) {
    // For length 8 this gives abcdefg plus last, so x and y give abcdefgx and abcdefgy. Letters
    // repeat after 26, and a length below 1 still yields the single last character.
    std::string s;
    for (int i = 0; i + 1 < length; ++i) s.push_back(static_cast<char>('a' + i % 26));
    s.push_back(last);
    return s;
}

// Each char becomes one char32_t of the same value; the texts here are all ASCII letters, so their
// code points are unchanged.
std::u32string widened(const std::string& s) { return std::u32string(s.begin(), s.end()); }

}  // namespace

static void BM_CStringCompareNarrow(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const CString a(benchText(length, 'x').c_str());
    const CString b(benchText(length, 'y').c_str());
    for (auto _ : state) {
        // The compare benchmarks set no items, so the reported time is per single compare.
        benchmark::DoNotOptimize(CString::compare(a, b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CStringCompareNarrow)->Arg(8)->Arg(32)->Arg(256);

static void BM_CStringCompareMixed(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const CString a(benchText(length, 'x').c_str());
    // Left side from char text, right side from char32_t text, so the two sides of the compare
    // start from different character widths.
    const CString b(widened(benchText(length, 'y')).c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CString::compare(a, b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CStringCompareMixed)->Arg(8)->Arg(32)->Arg(256);

static void BM_CStringCompareWide(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const CString a(widened(benchText(length, 'x')).c_str());
    const CString b(widened(benchText(length, 'y')).c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CString::compare(a, b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CStringCompareWide)->Arg(8)->Arg(32)->Arg(256);

static void BM_StdStringCompare(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const std::string a = benchText(length, 'x');
    const std::string b = benchText(length, 'y');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdStringCompare)->Arg(8)->Arg(32)->Arg(256);

static void BM_StdU32StringCompare(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const std::u32string a = widened(benchText(length, 'x'));
    const std::u32string b = widened(benchText(length, 'y'));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdU32StringCompare)->Arg(8)->Arg(32)->Arg(256);
