#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TextBenchFont.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"

// The text wrapper over a list of 1,000 paragraphs of about 40 characters,
// wrapped in a width of 300 with a font of block glyphs (advances between 3
// and 7.6 units): one paragraph changed and laid out again, against wrapping
// everything again; a line looked up by y; and one character typed at the
// end of a wrapped paragraph of 2,000 characters.
//
// Goals: one changed paragraph under 0.1 ms; a lookup under 1 us; a typed
// character under 50 us.

namespace {

// Counts what the view would be asked to do.
class CountingOwner : public CTextWrapperOwner {
public:
    double getTextUIScale() const override { return 1.0; }
    void refreshTextHighlights() override { ++calls; }
    void invalidateTextRect(double, double, double, double) override { ++calls; }
    void invalidateTextView() override { ++calls; }
    void queueTextGeometryUpdate() override { ++calls; }
    std::int64_t calls = 0;
};

// Words of 2 to 9 letters, the same for every run.
std::string words(std::size_t length, std::uint32_t seed) {
    std::string text;
    std::uint32_t state = seed * 2654435761u + 1u;
    while (text.size() < length) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t word = 2 + state % 8;
        for (std::size_t i = 0; i < word && text.size() < length; ++i) text += char('a' + (state >> (i * 3)) % 26);
        if (text.size() < length) text += ' ';
    }
    return text;
}

struct ListWrapper {
    BenchFont font;
    CountingOwner owner;
    CTextWrapper wrapper{&owner};
    ListWrapper() {
        wrapper.setFontObject(&font.object);
        wrapper.setWrapped(true);
        wrapper.setAlignment(CTextWrapper::kAlignLeft);
        wrapper.setWidth(300.0);
        for (int i = 0; i < 1000; ++i) wrapper.addParagraph(CString(words(40, std::uint32_t(i)).c_str()));
        wrapper.ensureLayout();
    }
};

void BM_TextWrapperOneParagraphChanged(benchmark::State& state) {
    ListWrapper list;
    const CString texts[2] = {CString(words(40, 7777).c_str()), CString(words(38, 8888).c_str())};
    int flip = 0;
    for (auto _ : state) {
        list.wrapper.updateParagraphText(500, texts[flip ^= 1]);
        list.wrapper.ensureLayout();
    }
    double width = 0, height = 0;
    list.wrapper.getTextSize(width, height);
    state.counters["text_height"] = height;
}
BENCHMARK(BM_TextWrapperOneParagraphChanged)->Unit(benchmark::kMicrosecond);

void BM_TextWrapperFullRewrap(benchmark::State& state) {
    ListWrapper list;
    for (auto _ : state) {
        list.wrapper.invalidateLayout();
        list.wrapper.ensureLayout();
    }
}
BENCHMARK(BM_TextWrapperFullRewrap)->Unit(benchmark::kMicrosecond);

void BM_TextWrapperLineAt(benchmark::State& state) {
    ListWrapper list;
    double width = 0, height = 0;
    list.wrapper.getTextSize(width, height);
    std::vector<double> ys;
    for (int i = 0; i < 1024; ++i) ys.push_back(height * ((i * 617) % 1024) / 1024.0);
    std::size_t next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        const CTextLine* line = list.wrapper.lineAt(false, ys[next]);
        next = (next + 1) & 1023;
        found += line != nullptr;
        benchmark::DoNotOptimize(line);
    }
    state.counters["found_ratio"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_TextWrapperLineAt);

void BM_TextWrapperTypeAtEndOf2000(benchmark::State& state) {
    BenchFont font;
    CountingOwner owner;
    CTextWrapper wrapper(&owner);
    wrapper.setFontObject(&font.object);
    wrapper.setWrapped(true);
    wrapper.setAlignment(CTextWrapper::kAlignLeft);
    wrapper.setWidth(300.0);
    const CString text(words(2000, 42).c_str());
    const auto reset = [&] {
        wrapper.clearParagraphs();
        wrapper.addParagraph(text);
        wrapper.setPos(0, text.length(), wrapper.cursor, false, true, false);
        wrapper.collapseSelection(false);
    };
    reset();
    std::int64_t typed = 0;
    for (auto _ : state) {
        // Back to 2,000 characters every 256 keys.
        if ((++typed & 255) == 0) {
            state.PauseTiming();
            reset();
            state.ResumeTiming();
        }
        bool finish = false;
        wrapper.handleKey('x', false, false, finish);
    }
}
BENCHMARK(BM_TextWrapperTypeAtEndOf2000)->Unit(benchmark::kMicrosecond);

}  // namespace
