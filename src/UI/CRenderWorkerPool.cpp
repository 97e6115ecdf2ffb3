#include "UI/CRenderWorkerPool.h"

#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/GraphicsRound.h"
#include "UI/CImagePreparer.h"

namespace {

CRenderWorkerPool::Stats gStats;

// One worker's share of a run: the job's work on a pool thread.
class CRenderTask : public CWorkerThread {
public:
    explicit CRenderTask(CRenderWorkerPool::Job& job) : mJob(job) {}
    CError* run() override { return mJob.work(); }

private:
    CRenderWorkerPool::Job& mJob;
};

}  // namespace

std::int32_t CRenderWorkerPool::maxFrameWorkers() { return CImagePreparer::maxFrameWorkers(); }

std::int32_t CRenderWorkerPool::frameWorkers(std::int32_t paints, std::uint64_t pixels, std::int32_t maxWorkers) {
    // One worker per 600000 units: a view paint counts 400, a pixel one.
    const double work = 400.0 * double(paints > 0 ? paints : 0) + double(pixels);
    const double byWork = roundHalfAway(work * 1.6666666666666667e-6);
    if (maxWorkers < 1 || byWork < 1.0) return 0;
    return byWork < double(maxWorkers) ? std::int32_t(byWork) : maxWorkers;
}

const CRenderWorkerPool::Stats& CRenderWorkerPool::getStats() { return gStats; }

CError* CRenderWorkerPool::run(Job& job, std::int32_t workers) {
    if (workers > kMaxWorkers) workers = kMaxWorkers;
    ++gStats.runs;
    if (workers < 1) {
        gStats.lastWorkers = 0;
        CError* error = job.work();
        return error ? TRV_FRAME(error) : nullptr;
    }

    CWorkerThreadPool pool;
    CError* addError = nullptr;
    for (std::int32_t i = 0; i < workers; ++i) {
        auto* task = new CRenderTask(job);
        if (CError* error = pool.addTask(task)) {
            // The job still runs to its end on the threads there are.
            delete task;
            addError = error;
            break;
        }
    }
    // All at once: every worker is bound before the first one starts.
    for (CPersistentThread* worker : pool.workers) worker->startTask();
    gStats.lastWorkers = pool.workers.count();
    gStats.workerStarts += std::uint64_t(pool.workers.count());

    CError* ownError = job.work();
    // Returns the first worker error it finds; finish waits for the rest
    // (logging any further error) and gives the threads back.
    CError* workerError = pool.wait(true);
    pool.finish();

    CError* first = ownError ? ownError : (workerError ? workerError : addError);
    for (CError* other : {ownError, workerError, addError}) {
        if (!other || other == first) continue;
        CError::log(other);
        CError::destroy(other);
    }
    return first ? TRV_FRAME(first) : nullptr;
}
