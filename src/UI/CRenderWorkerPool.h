#pragma once

#include <cstdint>

class CError;

// The threads that paint a window's frame: the painting thread and up to
// eight worker threads taken from the process-wide list of idle worker
// threads (CWorkerThreadPool), which are made once and reused by every frame
// of every window afterwards. The painting thread and each worker run the
// same job at the same time; the job hands out its pieces of work itself
// (the sectors of a render queue) and every call returns once no piece is
// left.
//
// Errors: a worker that cannot be had stops the adding of further workers;
// the job still runs to its end on the threads there are, and the error is
// returned afterwards. Every error comes back only once every worker has
// finished, and the workers are given back to the list on every way out.
// Called on one thread at a time (the user-interface thread).
class CRenderWorkerPool {
public:
    // At most this many workers beside the calling thread.
    static constexpr std::int32_t kMaxWorkers = 8;

    // The shared work of one run.
    class Job {
    public:
        // Takes pieces of the work until none is left; runs on the calling
        // thread and on every worker at once. An error ends this thread's
        // share (the other threads take what is left).
        virtual CError* work() = 0;

    protected:
        ~Job() = default;
    };

    // What the runs so far did (user-interface thread only).
    struct Stats {
        // Workers that the last run had beside the calling thread.
        std::int32_t lastWorkers = 0;
        // Runs and the workers they started in all.
        std::uint64_t runs = 0;
        std::uint64_t workerStarts = 0;
    };

    // The extra threads a frame may use on a machine: min(ceil(processors x
    // 0.37), 9) - 1, for the processor count of the platform in use.
    static std::int32_t maxFrameWorkers();
    // Workers for a frame of paints view paints over pixels painted pixels:
    // min(maxWorkers, round((400 x paints + pixels) / 600000)), never below 0.
    static std::int32_t frameWorkers(std::int32_t paints, std::uint64_t pixels, std::int32_t maxWorkers);

    // Runs job.work() on the calling thread and on workers worker threads
    // (clamped to 0 .. kMaxWorkers) at once, and returns when all have
    // finished: the first error of the calling thread, else the first error
    // of a worker (including one of getting a worker), with a frame added;
    // null when every call succeeded. With no worker the job runs on the
    // calling thread alone.
    static CError* run(Job& job, std::int32_t workers);

    static const Stats& getStats();
};
