#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "PoolOperations.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewAreaUpdateHandler.h"

// Propagation through the layout solver of a generated tree of 2000 areas
// (about 51000 variables): a change of the layout scale, which every scaled
// border, bound and absolute size follows, and one plain value (a leaf's
// compact width) whose change climbs through the automatic compact sizes to
// the root. After each change the geometry queue is taken and handed back,
// as the layout pass does. The counter pool_ops counts blocks taken from or
// given back to the size-class pools per change (0: nothing allocated).

namespace {

constexpr int kAreas = 2000;
constexpr int kBranching = 4;

class BenchTree {
public:
    BenchTree() {
        static const std::uint32_t kModes[] = {CViewArea::kPlaceLeft,  CViewArea::kPlaceTop,   CViewArea::kPlaceInline,
                                               CViewArea::kPlaceFull,  CViewArea::kPlaceRight, CViewArea::kPlaceBottom};
        for (int i = 0; i < kAreas; ++i) {
            CViewArea* parent = i == 0 ? nullptr : mAreas[std::size_t((i - 1) / kBranching)];
            const bool scrollable = i > 0 && i % 8 == 0;
            mHandlers.push_back(new CViewAreaUpdateHandler());
            CViewArea* a = new CViewArea(mHandlers.back(), parent, scrollable);
            mAreas.push_back(a);
            a->setPlacement(int(kModes[i % 6]));
            a->setOuterBorderLeft(2);
            a->setOuterBorderRight(2);
            a->setOuterBorderTop(1);
            a->setOuterBorderBottom(1);
            a->setInnerBorderLeft(3);
            a->setInnerBorderRight(3);
            a->setInnerBorderTop(2);
            a->setInnerBorderBottom(2);
            a->setMinWidth(8);
            a->setMinHeight(8);
            a->setScrollerWidth(12);
            a->setScrollerHeight(12);
            set(a, CViewArea::kAvailableWidth, 300);
            set(a, CViewArea::kAvailableHeight, 200);
        }
        // The last leaf and its ancestors are docked on the left, so that the
        // leaf's compact width reaches the root.
        mLeaf = mAreas.back();
        for (CViewArea* a = mLeaf; a->parent(); a = a->parent()) a->setPlacement(CViewArea::kPlaceLeft);
        // Leaves take every size kind; containers size to their content,
        // built from the deepest up.
        for (int i = kAreas - 1; i >= 0; --i) {
            CViewArea* a = mAreas[std::size_t(i)];
            if (a == mLeaf) {
                a->setCompactWidth(100);
                a->setCompactHeight(20);
                a->setWidthCompact();
                a->setHeightBalanced();
            } else if (a->children().isEmpty()) {
                sizeLeaf(a, i);
            } else {
                a->updatePlacedChildCount();
                a->buildAutoCompactWidth();
                a->buildAutoCompactHeight();
                a->setWidthCompact();
                a->setHeightCompact();
            }
        }
        mLeafCompact = int(mLeaf->propertyVariable(CViewArea::kCompactWidth));
        // The first pass: queues and lists reach their sizes.
        root()->setScales(2.0, 1.0);
        root()->setScales(1.5, 1.0);
        drain();
    }

    ~BenchTree() {
        for (std::size_t i = mAreas.size(); i-- > 0;) {
            delete mAreas[i];
            delete mHandlers[i];
        }
    }

    CViewArea* root() const { return mAreas.front(); }
    CViewAreaSolver* solver() const { return root()->solver(); }
    int leafCompact() const { return mLeafCompact; }
    CViewArea* leafArea() const { return mLeaf; }
    double rootWidth() const { return root()->property(CViewArea::kWidth); }

    // Hands the geometry queue back as a layout pass would; the number of
    // areas it held.
    int drain() const {
        CViewAreaQueue* queue = solver()->takeGeometryQueue();
        const int n = queue ? queue->count() : 0;
        solver()->releaseQueue(queue);
        return n;
    }

    int variablesInUse() const {
        int n = 0;
        for (std::uint32_t id = 0; id < solver()->capacity(); ++id)
            if (solver()->findVariable(int(id))) ++n;
        return n;
    }

private:
    static void set(CViewArea* a, int property, double v) {
        a->solver()->setValue(int(a->propertyVariable(property)), v);
    }

    static void sizeLeaf(CViewArea* a, int i) {
        a->setCompactWidth(30 + i % 40);
        a->setCompactHeight(20 + i % 30);
        switch (i % 6) {
        case 0: a->setWidth(40 + i % 50); break;
        case 1: a->setWidthBalanced(); break;
        case 2: a->setWidthPercent(0.5); break;
        case 3: a->setWidthFullSimple(); break;
        case 4: a->setWidthCompact(); break;
        default: a->setWidthCompactPercent(1.0); break;
        }
        switch ((i + 3) % 6) {
        case 0: a->setHeight(30 + i % 20); break;
        case 1: a->setHeightBalanced(); break;
        case 2: a->setHeightPercent(0.25); break;
        case 3: a->setHeightFullSimple(); break;
        case 4: a->setHeightCompact(); break;
        default: a->setHeightCompactPercent(0.5); break;
        }
    }

    std::vector<CViewAreaUpdateHandler*> mHandlers;
    std::vector<CViewArea*> mAreas;
    CViewArea* mLeaf = nullptr;
    int mLeafCompact = 0;
};

void BM_LayoutScaleChange(benchmark::State& state) {
    BenchTree tree;
    int queued = 0;
    bool high = true;
    const std::uint64_t before = poolOperations();
    for (auto _ : state) {
        tree.root()->setScales(high ? 2.0 : 1.5, 1.0);
        high = !high;
        queued = tree.drain();
    }
    const double ops = double(poolOperations() - before);
    state.counters["pool_ops"] = benchmark::Counter(ops / double(state.iterations()));
    state.counters["variables"] = tree.variablesInUse();
    state.counters["areas_queued"] = queued;
}
BENCHMARK(BM_LayoutScaleChange)->Unit(benchmark::kMicrosecond);

void BM_LayoutSingleChange(benchmark::State& state) {
    BenchTree tree;
    CViewAreaSolver* solver = tree.solver();
    int queued = 0;
    bool high = true;
    const double widthBefore = tree.rootWidth();
    solver->setValue(tree.leafCompact(), 160.0);
    if (tree.rootWidth() == widthBefore) state.SkipWithError("the leaf's change does not reach the root");
    tree.drain();
    const std::uint64_t before = poolOperations();
    for (auto _ : state) {
        solver->setValue(tree.leafCompact(), high ? 161.0 : 160.0);
        high = !high;
        queued = tree.drain();
    }
    const double ops = double(poolOperations() - before);
    state.counters["pool_ops"] = benchmark::Counter(ops / double(state.iterations()));
    state.counters["areas_queued"] = queued;
}
BENCHMARK(BM_LayoutSingleChange);

}  // namespace
