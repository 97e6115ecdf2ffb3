#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Core/CMemPool.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewAreaUpdateHandler.h"

// Helpers of the layout tests: trees of layout areas built in code, each
// with a handler that records what its area reports.

// Records every report of its area and every request to measure its content.
// Each can run a hook afterwards (an error it returns goes back to the pass);
// with a journal, both are also listed there in the order they happen across
// the tree. The base class's report (the debug log line) runs too.
class RecordingHandler : public CViewAreaUpdateHandler {
public:
    struct Report {
        CViewRect total;
        CViewRect clip;
    };
    // 'R' a report, 'C' a measurement, of an area.
    struct Event {
        char kind;
        const CViewArea* area;
        bool operator==(const Event& other) const { return kind == other.kind && area == other.area; }
    };
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override {
        reports.push_back({total, clip});
        if (journal) journal->push_back({'R', area});
        if (CError* error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip)) return error;
        return onReport ? onReport() : nullptr;
    }
    CError* updateCompactSize() override {
        ++compactSizeCalls;
        if (journal) journal->push_back({'C', area});
        return onCompactSize ? onCompactSize() : nullptr;
    }

    std::vector<Report> reports;
    int compactSizeCalls = 0;
    const CViewArea* area = nullptr;
    std::vector<Event>* journal = nullptr;
    std::function<CError*()> onReport;
    std::function<CError*()> onCompactSize;
};

// A tree of areas that it owns: areas are destroyed in reverse order of
// creation, children before their parents.
//
//   LayoutTree tree;
//   CViewArea* root = tree.root();
//   CViewArea* panel = tree.child(root);
//   tree.set(panel, CViewArea::kAvailableWidth, 300);
class LayoutTree {
public:
    LayoutTree() = default;
    ~LayoutTree() {
        for (std::size_t i = mAreas.size(); i-- > 0;) {
            delete mAreas[i];
            delete mHandlers[i];
        }
    }
    LayoutTree(const LayoutTree&) = delete;
    LayoutTree& operator=(const LayoutTree&) = delete;

    CViewArea* root(bool scrollable = false) { return add(nullptr, scrollable); }
    // A root of an absolute size.
    CViewArea* sizedRoot(double width, double height) {
        CViewArea* area = root();
        area->setWidth(width);
        area->setHeight(height);
        return area;
    }
    CViewArea* child(CViewArea* parent, bool scrollable = false) { return add(parent, scrollable); }

    // Destroys one area before the tree ends (it must have no children).
    void destroy(CViewArea* area) {
        for (std::size_t i = 0; i < mAreas.size(); ++i) {
            if (mAreas[i] != area) continue;
            delete mAreas[i];
            delete mHandlers[i];
            mAreas.erase(mAreas.begin() + std::ptrdiff_t(i));
            mHandlers.erase(mHandlers.begin() + std::ptrdiff_t(i));
            return;
        }
    }

    RecordingHandler* handlerOf(const CViewArea* area) const { return static_cast<RecordingHandler*>(area->handler()); }

    // Reports and measurements of every area of the tree, in order.
    std::vector<RecordingHandler::Event> journal;

    // Makes a property the plain value v (as the parent's rebuild would give
    // the available size).
    static void set(CViewArea* area, int property, double v) {
        area->solver()->setValue(int(area->propertyVariable(property)), v);
    }

    // The program words of a property.
    static std::vector<std::uint32_t> words(const CViewArea* area, int property) {
        const CSolverVariable* v = area->solver()->findVariable(int(area->propertyVariable(property)));
        if (!v) return {};
        return std::vector<std::uint32_t>(v->program, v->program + v->programLength);
    }

    // Empties the four queues of the tree's solver.
    static void drainQueues(CViewAreaSolver* solver) {
        solver->releaseQueue(solver->takeRebuildQueue());
        solver->releaseQueue(solver->takeCompactSizeQueue());
        solver->releaseQueue(solver->takeRedrawQueue());
        solver->releaseQueue(solver->takeGeometryQueue());
    }

private:
    CViewArea* add(CViewArea* parent, bool scrollable) {
        auto* handler = new RecordingHandler();
        auto* area = new CViewArea(handler, parent, scrollable);
        handler->area = area;
        handler->journal = &journal;
        mHandlers.push_back(handler);
        mAreas.push_back(area);
        return area;
    }

    std::vector<RecordingHandler*> mHandlers;
    std::vector<CViewArea*> mAreas;
};

// The areas of a queue in order (empty for none).
inline std::vector<CViewArea*> queued(const CViewAreaQueue* queue) {
    if (!queue) return {};
    return std::vector<CViewArea*>(queue->begin(), queue->end());
}

// Blocks taken from or given back to the size-class pools, and chunks added
// to them, since the program started: every pop and push advances the
// generation of a pool's free-list head. Single-threaded use only.
inline std::uint64_t poolOperationCount() {
    std::uint64_t n = 0;
    for (int i = 0; i < CMemPool::kClassCount; ++i) {
        n += CMemPool::headTag(memPools[i].freeList.load(std::memory_order_relaxed));
        for (void* chunk = memPools[i].chunkList; chunk; chunk = *static_cast<void**>(chunk)) ++n;
    }
    return n;
}
