#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "Core/CError.h"
#include "PoolOperations.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewAreaUpdateHandler.h"

// The layout pass over a generated tree of 100, 500 and 2000 views: docked
// panels (top, left, right, bottom, full, some of them scrollable with a
// scroller bar) holding rows of inline children, with borders, compact and
// relative sizes. Three measurements: the first complete pass after the tree
// is built; a change of the layout scale followed by a pass; one leaf's width
// changed followed by a pass. Each reports the median and the 95th
// percentile of its samples (median_us, p95_us), the areas reported per pass
// (reports), and, after the first pass, the blocks taken from or given back
// to the size-class pools per pass (pool_ops; 0: nothing allocated). The
// steps after the first pass also report the first step alone (first_us): a
// scale change right after the tree was laid out finds no order of its
// variables from an earlier one.
//
// Goals: 2000 views lay out in under 15 ms the first time, a scale change
// and its pass take under 5 ms, one change and its pass under 100 us without
// allocating.

namespace {

using Clock = std::chrono::steady_clock;

// Counts the reports, as a view that only records its rectangles would.
class CountingHandler : public CViewAreaUpdateHandler {
public:
    CError* handleViewAreaUpdate(const CViewRect&, const CViewRect&) override {
        ++*reports;
        return nullptr;
    }
    int* reports = nullptr;
};

class PassTree {
public:
    static constexpr int kBranching = 6;

    explicit PassTree(int views) {
        mHandlers.reserve(std::size_t(views));
        mAreas.reserve(std::size_t(views));
        CViewArea* root = add(nullptr, false);
        root->setWidth(1600);
        root->setHeight(1000);
        root->setInnerBorderLeft(4);
        root->setInnerBorderTop(4);
        const int containers = (views - 1) / kBranching + 1;
        for (int i = 1; i < views; ++i) {
            CViewArea* parent = mAreas[std::size_t((i - 1) / kBranching)];
            const bool container = i < containers;
            const int slot = (i - 1) % kBranching;
            CViewArea* a = add(parent, container && i % 5 == 0);
            shape(a, i, slot, container);
            // The changed leaf sits in a panel sized by its content, so that
            // the change moves the panel's siblings and what they hold.
            if (!container && slot == 4 && !mLeaf && parent->placement() == CViewArea::kPlaceLeft) mLeaf = a;
        }
        if (!mLeaf) mLeaf = mAreas.back();
    }

    ~PassTree() {
        for (std::size_t i = mAreas.size(); i-- > 0;) {
            delete mAreas[i];
            delete mHandlers[i];
        }
    }

    CViewArea* root() const { return mAreas.front(); }
    CViewArea* leaf() const { return mLeaf; }
    int takeReports() {
        const int n = mReports;
        mReports = 0;
        return n;
    }
    // The pass, then the frame's taking of the redraw queue.
    void pass() {
        if (CError* error = root()->updateLayout()) {
            CError::destroy(error);
            mFailed = true;
        }
        root()->solver()->releaseQueue(root()->solver()->takeRedrawQueue());
    }
    bool failed() const { return mFailed; }

private:
    CViewArea* add(CViewArea* parent, bool scrollable) {
        auto* handler = new CountingHandler();
        handler->reports = &mReports;
        mHandlers.push_back(handler);
        mAreas.push_back(new CViewArea(handler, parent, scrollable));
        return mAreas.back();
    }

    // Containers are docked panels sized by their content or their room;
    // leaves are inline items, two of the six in a row of their own, with a
    // scroller bar in each scrollable parent.
    static void shape(CViewArea* a, int i, int slot, bool container) {
        a->setOuterBorderLeft(1);
        a->setOuterBorderRight(1);
        a->setOuterBorderTop(1);
        a->setOuterBorderBottom(1);
        if (a->parent()->isScrollable() && slot == 5) {
            a->setPlacement(CViewArea::kPlaceScrollerV);
            a->setWidth(8);
            a->setHeightFullSimple();
            return;
        }
        if (container) {
            a->setInnerBorderLeft(2);
            a->setInnerBorderRight(2);
            a->setInnerBorderTop(2);
            a->setInnerBorderBottom(2);
            if (a->isScrollable()) {
                a->setScrollerWidth(8);
                a->setRatioY(0.5);
                a->setOffsetY(0.25);
            }
            switch (slot) {
            case 0:
                a->setPlacement(CViewArea::kPlaceTop);
                a->setWidthFullSimple();
                a->setHeightCompact();
                break;
            case 1:
                a->setPlacement(CViewArea::kPlaceLeft);
                a->setWidthCompact();
                a->setHeightFullSimple();
                break;
            case 2:
                a->setPlacement(CViewArea::kPlaceRight);
                a->setWidthPercent(0.3);
                a->setHeightFullSimple();
                break;
            case 3:
                a->setPlacement(CViewArea::kPlaceBottom);
                a->setWidthFullSimple();
                a->setHeightCompact();
                break;
            default:
                a->setPlacement(CViewArea::kPlaceFull);
                a->setAlignmentH(0);
                a->setWidthFullSimple();
                a->setHeightFullSimple();
                break;
            }
            return;
        }
        a->setPlacement(CViewArea::kPlaceInline);
        a->setNewInlineRow(slot == 3);
        a->setAlignmentV(slot % 3 - 1);
        if (slot == 2) a->setWidthPercent(0.2);
        else a->setWidth(30 + i % 20);
        a->setHeight(20 + i % 10);
    }

    std::vector<CountingHandler*> mHandlers;
    std::vector<CViewArea*> mAreas;
    CViewArea* mLeaf = nullptr;
    int mReports = 0;
    bool mFailed = false;
};

void report(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[std::size_t(0.95 * double(samples.size() - 1))];
}

double microseconds(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::micro>(end - start).count();
}

void BM_LayoutPassFirst(benchmark::State& state) {
    std::vector<double> samples;
    int reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* tree = new PassTree(int(state.range(0)));
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        tree->pass();
        const Clock::time_point end = Clock::now();
        state.PauseTiming();
        samples.push_back(microseconds(start, end));
        state.SetIterationTime(samples.back() * 1e-6);
        reports = tree->takeReports();
        if (tree->failed()) state.SkipWithError("the pass failed");
        delete tree;
        state.ResumeTiming();
    }
    report(state, samples);
    state.counters["reports"] = reports;
}
BENCHMARK(BM_LayoutPassFirst)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(100)->Arg(500)->Arg(2000);

// Runs change-and-pass steps on one tree after its first pass.
template <typename Change>
void runSteps(benchmark::State& state, Change change) {
    PassTree tree(int(state.range(0)));
    tree.pass();
    // One round of both values, so that every list and queue has its size;
    // the first change after the first pass is reported on its own (first_us).
    const Clock::time_point firstStart = Clock::now();
    change(tree, 0);
    tree.pass();
    state.counters["first_us"] = microseconds(firstStart, Clock::now());
    change(tree, 1);
    tree.pass();
    tree.takeReports();
    std::vector<double> samples;
    samples.reserve(std::size_t(state.max_iterations) < 100000 ? std::size_t(state.max_iterations) : 100000);
    std::uint64_t step = 0;
    const std::uint64_t before = poolOperations();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        change(tree, step++ & 1);
        tree.pass();
        const Clock::time_point end = Clock::now();
        const double us = microseconds(start, end);
        if (samples.size() < samples.capacity()) samples.push_back(us);
        state.SetIterationTime(us * 1e-6);
    }
    const double ops = double(poolOperations() - before);
    if (tree.failed()) state.SkipWithError("a pass failed");
    state.counters["pool_ops"] = ops / double(state.iterations());
    state.counters["reports"] = double(tree.takeReports()) / double(state.iterations());
    report(state, samples);
}

void BM_LayoutPassScaleChange(benchmark::State& state) {
    runSteps(state, [](PassTree& tree, std::uint64_t odd) { tree.root()->setScales(odd ? 2.0 : 1.5, 1.0); });
}
BENCHMARK(BM_LayoutPassScaleChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(100)->Arg(500)->Arg(2000);

void BM_LayoutPassOneWidthChange(benchmark::State& state) {
    runSteps(state, [](PassTree& tree, std::uint64_t odd) { tree.leaf()->setWidth(odd ? 44.0 : 47.0); });
}
BENCHMARK(BM_LayoutPassOneWidthChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Arg(100)->Arg(500)->Arg(2000);

}  // namespace
