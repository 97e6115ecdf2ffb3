#pragma once

#include "Core/CThread.h"

// A thread that stays alive between batches of work and is started once per
// task by the owner of a worker pool.
class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;

    // Starts the bound task on the thread.
    virtual void startTask() = 0;
};
