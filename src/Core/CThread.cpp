#include "Core/CThread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Core/CSystem.h"

namespace {

// Names of the running named threads, by system handle. Touched only when a
// named thread starts or stops and by getThreadName.
CSpinLock threadNameLock;

// Made in a pool block on first use and never destroyed, so that threads
// stopped during unload still find it after static destructors have run.
CMap<pthread_t, CString>& threadNames() {
    static CMap<pthread_t, CString>* names = new (memAlloc(sizeof(CMap<pthread_t, CString>)))
        CMap<pthread_t, CString>();
    return *names;
}

// Attributes of a thread without special scheduling: joinable, the rest at
// the system's defaults.
bool initDefaultAttributes(pthread_attr_t* attributes) {
    if (pthread_attr_init(attributes) != 0) return false;
    pthread_attr_setdetachstate(attributes, PTHREAD_CREATE_JOINABLE);
    return true;
}

}  // namespace

CThread::CThread() = default;

CThread::CThread(const CString& name) : mName(name) {}

CThread::~CThread() {
    stop();
}

CError* CThread::runThread(bool highPriority) {
    if (mRunning) return TRV_ERROR("@trvstr_CThread_runThread_AlreadyRunning Thread is already running.");
    mRunning = true;
    mStopRequested.store(false, std::memory_order_release);

    if (!initDefaultAttributes(&mAttributes)) {
        mRunning = false;
        return TRV_ERROR("@trvstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    if (highPriority) {
        // The results are not checked: what the system refuses shows up when
        // the thread is created.
        pthread_attr_setinheritsched(&mAttributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&mAttributes, SCHED_RR);
        sched_param parameters{};
        parameters.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_attr_setschedparam(&mAttributes, &parameters);
        pthread_attr_setscope(&mAttributes, PTHREAD_SCOPE_SYSTEM);
    }

    int result = pthread_create(&mThread, &mAttributes, &CThread::threadEntry, this);
    if (result != 0 && highPriority) {
        // Real-time scheduling needs privileges that a plug-in rarely has; the
        // thread then runs with the default scheduling rather than not at all.
        pthread_attr_destroy(&mAttributes);
        if (!initDefaultAttributes(&mAttributes)) {
            mRunning = false;
            return TRV_ERROR("@trvstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
        }
        result = pthread_create(&mThread, &mAttributes, &CThread::threadEntry, this);
    }
    if (result != 0) {
        mRunning = false;
        pthread_attr_destroy(&mAttributes);
        return TRV_ERROR("@trvstr_CThread_runThread_createThreadError Error creating thread.");
    }

    if (!mName.isEmpty()) {
        CScopedLock<CSpinLock> guard(threadNameLock);
        threadNames().findOrInsert(mThread)->value = mName;
    }
    return nullptr;
}

void* CThread::threadEntry(void* argument) {
    CThread* thread = static_cast<CThread*>(argument);
    CError* error = thread->run();
    CSystem::showErrorMessage(error);
    return nullptr;
}

void CThread::stop() {
    if (!mRunning) return;
    mStopRequested.store(true, std::memory_order_release);
    signal();
    pthread_join(mThread, nullptr);
    pthread_attr_destroy(&mAttributes);
    if (!mName.isEmpty()) {
        CScopedLock<CSpinLock> guard(threadNameLock);
        threadNames().erase(mThread);
    }
    mRunning = false;
}

void CThread::signal() {
    CScopedLock<CMutex> guard(mMutex);
    mSignal = true;
    mCondition.signal();
}

bool CThread::waitForSignal() {
    mMutex.lock();
    while (!mSignal) mCondition.wait(mMutex);
    mSignal = false;
    mMutex.unlock();
    return !isStopRequested();
}

CString CThread::getThreadName(pthread_t handle) {
    CScopedLock<CSpinLock> guard(threadNameLock);
    const CString* name = threadNames().findValue(handle);
    return name ? *name : CString::emptyString;
}

std::int32_t CThread::currentId() {
    return std::int32_t(syscall(SYS_gettid));
}

bool CThread::exists(std::int32_t id) {
    if (id <= 0) return false;
    // Signal 0 only checks that the thread is there, in this process.
    return syscall(SYS_tgkill, getpid(), id, 0) == 0 || errno == EPERM;
}
