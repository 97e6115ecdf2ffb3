// The layout pass: the deferred work of a whole tree (rebuilding children's
// programs, turning values into rectangles, measuring content) is taken from
// the solver's queues and done phase by phase. A phase detaches its queue as
// a batch, so that work queued meanwhile lands in a new queue; an area
// waiting in a batch carries a membership pointing to it, which keeps setters
// from queueing a rebuild the running phase does anyway and lets the
// geometry update find waiting ancestors.

#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CViewArea.h"

struct CViewArea::BatchKind {
    CViewAreaQueue* (CViewAreaSolver::*take)();
    void (CViewAreaSolver::*queue)(CViewArea*);
    CViewAreaQueue* CViewArea::*membership;
};

namespace {

const CViewArea* firstQueued(const CViewAreaQueue* queue) {
    if (!queue) return nullptr;
    for (const CViewArea* area : *queue)
        if (area) return area;
    return nullptr;
}

bool holdsAreas(const CViewAreaQueue* queue) { return queue && !queue->isEmpty(); }

}  // namespace

CError* CViewArea::updateLayout() {
    if (CError* error = runLayoutPass()) return TRV_FRAME(error);
    return nullptr;
}

// Each pass runs the rebuilds (last queued first), then the geometry updates
// (first queued first, parents before the children that need them), then the
// measurements (last queued first). A pass is followed by another when its
// geometry phase left new updates queued or when it measured anything, so
// that what depends on the new values and compact sizes is brought up to
// date within the call. After kMaxLayoutPasses passes the rest stays queued
// for the next call.
CError* CViewArea::runLayoutPass() {
    static const BatchKind kGeometry = {&CViewAreaSolver::takeGeometryQueue, &CViewAreaSolver::queueGeometryUpdate,
                                        &CViewArea::mGeometryBatch};
    static const BatchKind kCompactSize = {&CViewAreaSolver::takeCompactSizeQueue,
                                           &CViewAreaSolver::queueCompactSizeUpdate, &CViewArea::mCompactSizeBatch};
    CViewAreaSolver* solver = mSolver;
    for (int pass = 0;; ++pass) {
        if (pass == kMaxLayoutPasses) {
            reportUnsettled();
            return nullptr;
        }

        // Rebuilds; an area queued meanwhile waits for the next pass.
        if (CViewAreaQueue* batch = solver->takeRebuildQueue()) {
            for (CViewArea* area : *batch) area->joinBatch(area->mRebuildBatch, batch);
            while (!batch->isEmpty()) {
                CViewArea* area = batch->last();
                batch->removeLast();
                area->mRebuildBatch = nullptr;
                area->rebuildChildLayout();
            }
            solver->releaseQueue(batch);
        }

        // Geometry updates. An update clears its area's slot, and may clear
        // the slots of waiting ancestors it brings up to date first.
        if (CViewAreaQueue* batch = solver->takeGeometryQueue()) {
            const int count = batch->count();
            for (int i = 0; i < count; ++i) {
                CViewArea* area = (*batch)[i];
                area->leaveGeometryBatch();
                area->mGeometryBatch = batch;
                area->mGeometryBatchIndex = i;
            }
            for (int i = 0; i < count; ++i) {
                CViewArea* area = (*batch)[i];
                if (!area) continue;
                if (CError* error = updateGeometry(area)) {
                    returnToQueue(kGeometry, batch, i + 1, count);
                    solver->releaseQueue(batch);
                    return TRV_FRAME(error);
                }
            }
            solver->releaseQueue(batch);
        }
        if (holdsAreas(solver->geometryQueue())) continue;

        // Measurements; any is followed by a complete pass.
        CViewAreaQueue* batch = solver->takeCompactSizeQueue();
        if (!holdsAreas(batch)) {
            solver->releaseQueue(batch);
            return nullptr;
        }
        for (CViewArea* area : *batch) area->joinBatch(area->mCompactSizeBatch, batch);
        while (!batch->isEmpty()) {
            CViewArea* area = batch->last();
            batch->removeLast();
            area->mCompactSizeBatch = nullptr;
            if (!area->mHandler) continue;
            if (CError* error = area->mHandler->updateCompactSize()) {
                returnToQueue(kCompactSize, batch, 0, batch->count());
                solver->releaseQueue(batch);
                return TRV_FRAME(error);
            }
        }
        solver->releaseQueue(batch);
    }
}

// An area queued again while it waits in the batch of a running phase (a
// view ran a pass of its own from that phase) leaves that batch for the new
// one: it is handled once, and an area destroyed meanwhile is in no batch.
void CViewArea::joinBatch(CViewAreaQueue*& membership, CViewAreaQueue* batch) {
    if (membership) removeFromBatch(membership);
    membership = batch;
}

// The areas that a phase ending on an error leaves in its batch lose their
// membership (the batch is released) and wait in the solver's queue again,
// in their order and ahead of the areas queued while the phase ran, so that
// the next pass does them.
void CViewArea::returnToQueue(const BatchKind& kind, CViewAreaQueue* batch, int begin, int end) {
    CViewAreaSolver* solver = mSolver;
    CViewAreaQueue* newer = (solver->*kind.take)();
    for (int i = begin; i < end; ++i) {
        CViewArea* area = (*batch)[i];
        if (!area || area->*kind.membership != batch) continue;
        area->*kind.membership = nullptr;
        if (kind.membership == &CViewArea::mGeometryBatch) area->mGeometryBatchIndex = -1;
        (solver->*kind.queue)(area);
    }
    if (newer)
        for (CViewArea* area : *newer) (solver->*kind.queue)(area);
    solver->releaseQueue(newer);
}

// Names the first area that still waits: a measurement first (the usual
// cause: a view that asks for a new one at every measurement), then a
// geometry update, then a rebuild.
void CViewArea::reportUnsettled() const {
    const CViewArea* area = firstQueued(mSolver->compactSizeQueue());
    if (!area) area = firstQueued(mSolver->geometryQueue());
    if (!area) area = firstQueued(mSolver->rebuildQueue());
    if (!area) return;
    logFormat(area->mHandler ? area->mHandler->name : CString::emptyString,
              "Layout did not settle after %i passes; the rest stays queued", kMaxLayoutPasses);
}
