// The threads of a frame: how many workers the machine and the work allow,
// a job shared by the calling thread and its workers, threads reused from
// run to run, and errors that come back only after every worker finished.

#include "UI/CRenderWorkerPool.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/CError.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/ObjectTestSupport.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"

namespace {

TEST(RenderWorkerPool, WorkerCountsFollowProcessorsAndWork) {
    CHeadlessPlatform platform;
    struct Machine {
        int processors, maxWorkers;
    };
    for (const Machine m : {Machine{1, 0}, {2, 0}, {8, 2}, {16, 5}, {32, 8}, {64, 8}}) {
        platform.setProcessorCount(m.processors);
        EXPECT_EQ(CRenderWorkerPool::maxFrameWorkers(), m.maxWorkers) << m.processors;
    }
    struct Work {
        int paints;
        std::uint64_t pixels;
        int maxWorkers, workers;
    };
    const Work cases[] = {
        {10, 100000, 8, 0},   // ten views of 100 x 100: 104000
        {60, 2400000, 5, 4},  // sixty of 200 x 200: 2424000 on 16 processors
        {60, 2400000, 2, 2},  // ... on 8
        {60, 2400000, 0, 0},
        {0, 899999, 8, 1},    // 1.4999...
        {0, 900000, 8, 2},    // halves round up
        {1, 0, 8, 0},
        {0, 60000000, 8, 8},
    };
    for (const Work& w : cases) {
        EXPECT_EQ(CRenderWorkerPool::frameWorkers(w.paints, w.pixels, w.maxWorkers), w.workers)
            << w.paints << " paints, " << w.pixels << " pixels, max " << w.maxWorkers;
    }
}

// Pieces handed out under an atomic counter; each call of work notes its
// thread and how many pieces it did.
class CountingJob : public CRenderWorkerPool::Job {
public:
    explicit CountingJob(int pieces) : mPieces(pieces), done(std::size_t(pieces)) {}
    CError* work() override {
        int mine = 0;
        for (int i; (i = next.fetch_add(1)) < mPieces; ++mine) done[std::size_t(i)].fetch_add(1);
        calls.fetch_add(1);
        if (mine > 0) busyThreads.fetch_add(1);
        return nullptr;
    }

    const int mPieces;
    std::atomic<int> next{0};
    std::atomic<int> calls{0};
    std::atomic<int> busyThreads{0};
    std::vector<std::atomic<int>> done;
};

TEST(RenderWorkerPool, JobRunsOnTheCallerAndItsWorkersWhoseThreadsAreReused) {
    // Workers asked for -> workers used (eight at most).
    for (auto [asked, used] : {std::pair{0, 0}, {1, 1}, {3, 3}, {8, 8}, {12, 8}}) {
        SCOPED_TRACE(asked);
        CountingJob job(5000);
        const std::uint64_t starts = CRenderWorkerPool::getStats().workerStarts;
        EXPECT_EQ(takeErrorText(CRenderWorkerPool::run(job, asked)), "");
        EXPECT_EQ(job.calls.load(), used + 1);
        for (std::size_t i = 0; i < job.done.size(); ++i) ASSERT_EQ(job.done[i].load(), 1) << i;
        EXPECT_EQ(CRenderWorkerPool::getStats().lastWorkers, used);
        EXPECT_EQ(CRenderWorkerPool::getStats().workerStarts - starts, std::uint64_t(used));
        // Every worker is back on the list, ready for the next run.
        EXPECT_GE(CWorkerThreadPool::freeThreadCount(), used);
    }
    // Threads made once serve the later runs.
    const int idle = CWorkerThreadPool::freeThreadCount();
    CountingJob again(100);
    EXPECT_EQ(takeErrorText(CRenderWorkerPool::run(again, 8)), "");
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), idle);
}

// The first worker to run fails at once; the other workers and the caller
// wait until it has, then take their time before they finish.
class FailingJob : public CRenderWorkerPool::Job {
public:
    FailingJob(bool callerFails, bool workerFails) : mCallerFails(callerFails), mWorkerFails(workerFails) {}
    CError* work() override {
        const bool caller = std::this_thread::get_id() == mCaller;
        if (!caller && mWorkerFails && !claimed.exchange(true)) {
            failed.store(true);
            finished.fetch_add(1);
            return TRV_ERROR("worker failed");
        }
        while (mWorkerFails && !failed.load()) {
        }
        volatile std::uint64_t sink = 0;
        for (int i = 0; i < 200000; ++i) sink = sink + std::uint64_t(i);
        finished.fetch_add(1);
        return caller && mCallerFails ? TRV_ERROR("caller failed") : nullptr;
    }

    const std::thread::id mCaller = std::this_thread::get_id();
    const bool mCallerFails, mWorkerFails;
    std::atomic<bool> claimed{false};
    std::atomic<bool> failed{false};
    std::atomic<int> finished{0};
};

TEST(RenderWorkerPool, ErrorsComeBackAfterEveryWorkerFinished) {
    struct Case {
        bool callerFails, workerFails;
        const char* firstLine;
    };
    const Case cases[] = {
        {false, true, "worker failed"},
        {true, false, "caller failed"},
        // The caller's own error first; the worker's goes to the log.
        {true, true, "caller failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        FailingJob job(c.callerFails, c.workerFails);
        LogCapture log;
        const std::string text = takeErrorText(CRenderWorkerPool::run(job, 4));
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
        EXPECT_EQ(job.finished.load(), 5);
        EXPECT_GE(CWorkerThreadPool::freeThreadCount(), 4);
        EXPECT_EQ(log.contains("worker failed"), c.callerFails && c.workerFails);
    }
}

}  // namespace
