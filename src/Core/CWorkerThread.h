#pragma once

#include "Core/CCheckedObject.h"

class CError;
class CPersistentThread;

// One task of a CWorkerThreadPool: run() does the work on a persistent
// worker thread. The pool owns the task once it has been added and reads its
// result when the worker is idle again.
class CWorkerThread : public CCheckedObject {
public:
    CWorkerThread() = default;
    // Frees a result error that nobody has taken.
    ~CWorkerThread() override;

    // The work; the error chain it returns (null on success) becomes result.
    virtual CError* run() = 0;

    // Error of the last run, null before the task ran and after success; the
    // pool takes it out when it reports it.
    CError* result = nullptr;
    // The thread that runs the task, set by CWorkerThreadPool::addTask.
    CPersistentThread* worker = nullptr;
};
